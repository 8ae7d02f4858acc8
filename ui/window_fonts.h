// The window's fonts. Sizes are character heights in pixels, without the internal leading.
#pragma once

#include <QFont>
#include <QStringList>

class QGroupBox;
class QLabel;

namespace corvand {

// The family every font of the window names. Where it is not installed the substitutes that
// RegisterFontSubstitutes() names stand in, so the Chinese texts still render.
QString WindowFontFamily();
void RegisterFontSubstitutes();

// The families that stand in for the window's family, most wanted first.
QStringList SubstituteFamilies();
// Tries `family` before the other substitutes; an empty family restores their usual order.
void PreferSubstitute(const QString& family);

QFont WindowFont();       // 15 px; the window and every control without a font of its own
QFont Label1Font();       // 13 px, red
QFont SmallLabelFont();   // 12 px; Label2, Label3
QFont SmallButtonFont();  // 12 px; Button2, Button3
QFont Label5Font();       // 24 px

// The system's font for a widget class, marked as set so it does not take the window's font.
QFont SystemFontFor(const char* className);

// The layout's rooms were measured for the window's own family, whose line is one em tall.
// The lines of its substitutes are taller (the Noto CJK faces' nearly one and a half em), and
// their ink is often taller than an em too, so as drawn by default they lose their tops or
// bottoms to the room's edge or to the control beneath. These place a text by the ink of the font
// that is really drawn: the baseline moves first, and the font is made smaller only where no
// placement keeps all of its ink inside the room.

// The label's text inside the label's own rectangle.
void FitTextToLabel(QLabel& label);
// A group box's caption inside the band of `band` pixels above the box's contents; `captions`
// are all the texts the caption shows, so the fit holds as it changes.
void FitCaptionToBand(QGroupBox& box, int band, const QStringList& captions);

}  // namespace corvand
