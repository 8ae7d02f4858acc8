// The window's fonts. Sizes are character heights in pixels, without the internal leading.
#pragma once

#include <QFont>

namespace corvand {

// The family every font of the window names. Where it is not installed the substitutes that
// RegisterFontSubstitutes() names stand in, so the Chinese texts still render.
QString WindowFontFamily();
void RegisterFontSubstitutes();

QFont WindowFont();       // 15 px; the window and every control without a font of its own
QFont Label1Font();       // 13 px, red
QFont SmallLabelFont();   // 12 px; Label2, Label3
QFont SmallButtonFont();  // 12 px; Button2, Button3
QFont Label5Font();       // 24 px

// The system's font for a widget class, marked as set so it does not take the window's font.
QFont SystemFontFor(const char* className);

}  // namespace corvand
