/*
 * Compares a settings file's lines with kKnownSettings and turns those it does not cover into
 * warnings. SettingsFileWarnings reads at most the first MiB and hands the bytes to
 * FindUnknownSettings, which walks the lines keeping the current section and whether it is known,
 * naming keys as Qt's INI reader would through IniNameAsRead before matching them. It only
 * reports; nothing here stops a read.
 */
#include "sites/settings_keys.h"

#include "text/quoted_text.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// A settings file is a few lines; the warnings look at no more than this of one.
constexpr qint64 kMostBytesChecked = 1024 * 1024;

bool IsGeneral(QStringView section) {
  return section.isEmpty() || section.compare(kGeneralSection, Qt::CaseInsensitive) == 0;
}

// A "site.*" pattern matches, case-sensitively, a section that begins with "site." and has at
// least one more character: "site.a" matches, "site." and "Site.a" do not. Only the general
// section ignores case, taking "" and "general" alike.
bool SectionMatches(QStringView pattern, QStringView section) {
  if (pattern == kGeneralSection) return IsGeneral(section);
  if (pattern.endsWith(u".*")) {
    const QStringView prefix = pattern.chopped(1);  // "site."
    return section.size() > prefix.size() && section.startsWith(prefix);
  }
  return section == pattern;
}

bool KnownSection(QStringView section) {
  for (const KnownSetting& known : kKnownSettings) {
    if (SectionMatches(known.section, section)) return true;
  }
  return false;
}

bool KnownKey(QStringView section, QStringView key) {
  for (const KnownSetting& known : kKnownSettings) {
    if (SectionMatches(known.section, section) && KeyMatches(known.key, key)) return true;
  }
  return false;
}

// Only a match ignoring letter case counts as near, so "lookupbaseurl" suggests "LookupBaseUrl"
// while a misspelling suggests nothing.
QString NearestKey(QStringView section, QStringView key) {
  for (const KnownSetting& known : kKnownSettings) {
    if (SectionMatches(known.section, section) && key.compare(known.key, Qt::CaseInsensitive) == 0)
      return known.key.toString();
  }
  return {};
}

int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Any non-hex digit gives nullopt; four digits at most still fit char16_t, so "0041" gives 0x41.
std::optional<char16_t> HexValue(QStringView digits) {
  int value = 0;
  for (QChar c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<char16_t>(value);
}

}  // namespace

// "Header.*" drops its "*" and needs the key to be longer than "Header.", so "Header.Accept"
// matches and "Header." does not; other known keys match exactly, letter case included.
bool KeyMatches(QStringView known, QStringView key) {
  if (known.endsWith(u'*')) {
    const QStringView prefix = known.chopped(1);
    return key.size() > prefix.size() && key.startsWith(prefix);
  }
  return key == known;
}

// "%XX" takes two hex digits and "%UXXXX" four; when they are missing or not hex the "%" is copied
// as it is. So "a%20b" reads "a b", "%U0041" reads "A", "%zz" stays "%zz" and "x\y" becomes "x/y".
QString IniNameAsRead(QStringView raw) {
  QString key;
  key.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw.at(i);
    if (c == u'%') {
      const bool wide = i + 1 < raw.size() && raw.at(i + 1) == u'U';
      const qsizetype digits = wide ? 4 : 2;
      const qsizetype start = i + (wide ? 2 : 1);
      if (start + digits <= raw.size()) {
        if (const std::optional<char16_t> value = HexValue(raw.mid(start, digits))) {
          key.append(QChar(*value));
          i = start + digits - 1;
          continue;
        }
      }
    }
    key.append(c == u'\\' ? u'/' : c);
  }
  return key;
}

namespace {

// A value ends in a backslash that is not itself escaped: the next line goes on with it.
bool GoesOn(QStringView line) {
  // "v\\" ends in an escaped backslash and does not go on; "v\" and "v\\\" do.
  qsizetype backslashes = 0;
  for (qsizetype i = line.size(); i > 0 && line.at(i - 1) == u'\\'; --i) ++backslashes;
  return backslashes % 2 == 1;
}

QString Quoted(const QString& text) {
  return QuotedText(text);
}

}  // namespace

QList<UnknownSetting> FindUnknownSettings(QByteArrayView ini) {
  using Kind = UnknownSetting::Kind;
  QList<UnknownSetting> unknown;
  const QString text = QString::fromUtf8(ini);
  const QList<QStringView> lines = QStringView(text).split(u'\n');
  QString section;  // empty: the keys before any header
  bool sectionKnown = true;
  bool continued = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    QStringView line = lines.at(i);
    if (line.endsWith(u'\r')) line.chop(1);
    // A continuation line belongs to the value above, so it is never read as a key or a header,
    // only checked for going on further.
    if (continued) {
      continued = GoesOn(line);
      continue;
    }
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.lastIndexOf(u']');
      // Without "]" the rest of the line is the name. An unknown section is reported once, and its
      // keys are not named one by one.
      section = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed().toString();
      sectionKnown = KnownSection(section);
      if (!sectionKnown) unknown.append({Kind::Section, number, section, {}, {}});
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // A line without "=" makes the whole file unreadable to the reader, which says so.
    if (equals <= 0) continue;
    // Decided before the key is judged, so a continued value's lines are skipped even when its key
    // is reported.
    continued = GoesOn(line);
    const QString key = IniNameAsRead(line.left(equals).trimmed());
    const QString shownSection = IsGeneral(section) ? kGeneralSection.toString() : section;
    // Under an unknown section only a general key is worth naming, as one written under the wrong
    // header.
    if (!sectionKnown) {
      if (KnownKey(kGeneralSection, key)) {
        unknown.append({Kind::KeyOfGeneral, number, shownSection, key, {}});
      }
      continue;
    }
    if (KnownKey(section, key)) continue;
    unknown.append({Kind::Key, number, shownSection, key, NearestKey(section, key)});
  }
  return unknown;
}

QStringList SettingsFileWarnings(const QString& path) {
  // A missing or unreadable file gives an empty list; reporting it is left to the settings reader.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.read(kMostBytesChecked);
  QStringList warnings;
  for (const UnknownSetting& setting : FindUnknownSettings(bytes)) {
    const QString where = EscapedControls(path) + u':' + QString::number(setting.line) + u": "_s;
    switch (setting.kind) {
      case UnknownSetting::Kind::Section:
        warnings.append(where + u"unknown section ["_s + ShownText(setting.section) +
                        u"]; the keys under it are ignored"_s);
        break;
      case UnknownSetting::Kind::KeyOfGeneral:
        warnings.append(where + ShownText(setting.key) + u" under ["_s +
                        ShownText(setting.section) +
                        u"] is ignored; it belongs before any section header or under [General]"_s);
        break;
      case UnknownSetting::Kind::Key: {
        QString warning = where + u"unknown key "_s + Quoted(setting.key);
        if (setting.section != kGeneralSection) {
          warning += u" in ["_s + ShownText(setting.section) + u']';
        }
        if (!setting.nearest.isEmpty()) {
          warning += u" (did you mean "_s + Quoted(setting.nearest) + u"?)"_s;
        } else if (setting.key.startsWith(u'#')) {
          warning += u" (a comment begins with \";\")"_s;
        }
        warnings.append(warning + u"; it is ignored"_s);
        break;
      }
    }
  }
  return warnings;
}

}  // namespace corvand
