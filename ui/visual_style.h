// The named dark visual style: a Qt style sheet and the palette it is drawn with, carried in
// the application's resources and applied before the window is built. The palette's light text
// takes the place of the layout's black font colour on purpose: black on the style's dark
// surfaces could not be read. Colours a control sets for itself (Label1's red) still stand.
#pragma once

#include <QPalette>
#include <QString>
#include <QStringView>
#include <optional>

class QApplication;

namespace corvand {

class MessageBoxes;

inline constexpr QStringView kVisualStyleName = u"Obsidian";

struct VisualStyle {
  QString name;  // as the catalogue spells it
  QString styleSheet;
  QPalette palette;
};

// Where the application's own styles live: "<name>.qss" with "<name>.palette" beside it.
QString BuiltInStyleDirectory();

// The style called `name` in `directory`, letter case ignored; nullopt when there is none or
// its files cannot be read.
std::optional<VisualStyle> FindStyle(const QString& directory, QStringView name);

// Lines "Role = colour" set a role in every colour group, "Disabled.Role = colour" in one group;
// blank lines and lines starting with ';' are skipped. Nullopt on any other line, an unknown
// role or group, or a colour Qt cannot read.
std::optional<QPalette> ParsePalette(QStringView text, const QPalette& base);

// "Style '<name>' not found"
QString StyleNotFoundMessage(QStringView name);

void ApplyStyle(QApplication& application, const VisualStyle& style);

// Applies the style or, when it is missing, shows the start-up error box and leaves the
// system's plain look. True when the style was applied.
bool ApplyNamedStyle(QApplication& application, const QString& directory, QStringView name,
                     MessageBoxes& boxes);

}  // namespace corvand
