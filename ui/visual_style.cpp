/*
 * Loads and applies a named look made of a style sheet and an optional palette file beside it.
 * FindStyle picks the sheet by name from a directory, reads it, and layers the parsed palette over
 * the application's current one. ApplyNamedStyle applies the result or shows a start-up error.
 * ApplyStyle sets Fusion, then the palette, then the sheet.
 */
#include "visual_style.h"

#include "message_boxes.h"
#include "run/messages.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QStyleFactory>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

std::optional<QString> ReadText(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives nullopt, unlike an empty one, which gives an empty string;
  // the bytes are taken as UTF-8.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

std::optional<int> EnumValue(const QMetaEnum& meta, QStringView key) {
  bool ok = false;
  // Key names are ASCII enum identifiers, so the Latin-1 conversion keeps any real key intact.
  const int value = meta.keyToValue(key.toLatin1().constData(), &ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

QString BuiltInStyleDirectory() {
  return u":/corvand/styles"_s;
}

std::optional<QPalette> ParsePalette(QStringView text, const QPalette& base) {
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
  QPalette palette = base;
  for (QStringView line : text.split(u'\n')) {
    // Trimming also strips a "\r", so files with CRLF line ends parse the same.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) return std::nullopt;
    const QStringView key = line.first(equals).trimmed();
    const QColor colour = QColor::fromString(line.sliced(equals + 1).trimmed());
    if (!colour.isValid()) return std::nullopt;
    const qsizetype dot = key.indexOf(u'.');
    const std::optional<int> role = EnumValue(roles, dot < 0 ? key : key.sliced(dot + 1));
    // NColorRoles and NoRole are keys of the enum but not colours one can set, so they are refused
    // like unknown names.
    if (!role || *role == QPalette::NColorRoles || *role == QPalette::NoRole) return std::nullopt;
    if (dot < 0) {
      palette.setColor(static_cast<QPalette::ColorRole>(*role), colour);
      continue;
    }
    const std::optional<int> group = EnumValue(groups, key.first(dot));
    // Anything from NColorGroups up, Current and All among them, is no single group to set, so it
    // is refused.
    if (!group || *group >= QPalette::NColorGroups) return std::nullopt;
    palette.setColor(static_cast<QPalette::ColorGroup>(*group),
                     static_cast<QPalette::ColorRole>(*role), colour);
  }
  return palette;
}

std::optional<VisualStyle> FindStyle(const QString& directory, QStringView name) {
  const QFileInfoList sheets =
      QDir(directory).entryInfoList({u"*.qss"_s}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& sheet : sheets) {
    // The first readable sheet in name order whose base name matches, letter case ignored,
    // decides. If its sheet or palette fails, nullopt comes back without trying a later match,
    // such as another spelling of the same name.
    if (sheet.completeBaseName().compare(name, Qt::CaseInsensitive) != 0) continue;
    const std::optional<QString> styleSheet = ReadText(sheet.filePath());
    if (!styleSheet) return std::nullopt;
    QPalette palette = QApplication::palette();
    const QString palettePath = sheet.path() + u'/' + sheet.completeBaseName() + u".palette"_s;
    if (QFileInfo::exists(palettePath)) {
      const std::optional<QString> paletteText = ReadText(palettePath);
      if (!paletteText) return std::nullopt;
      std::optional<QPalette> parsed = ParsePalette(*paletteText, palette);
      if (!parsed) return std::nullopt;
      palette = *parsed;
    }
    return VisualStyle{sheet.completeBaseName(), *styleSheet, palette};
  }
  return std::nullopt;
}

QString StyleNotFoundMessage(QStringView name) {
  return u"Style '%1' not found"_s.arg(name);
}

void ApplyStyle(QApplication& application, const VisualStyle& style) {
  // Fusion draws everything from the palette, which is what lets a palette make it dark; the
  // sheet then settles the details.
  if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s)) QApplication::setStyle(fusion);
  QApplication::setPalette(style.palette);
  application.setStyleSheet(style.styleSheet);
}

bool ApplyNamedStyle(QApplication& application, const QString& directory, QStringView name,
                     MessageBoxes& boxes) {
  if (const std::optional<VisualStyle> style = FindStyle(directory, name)) {
    ApplyStyle(application, *style);
    return true;
  }
  boxes.StartupError(kApplicationTitle.toString(), StyleNotFoundMessage(name));
  return false;
}

}  // namespace corvand
