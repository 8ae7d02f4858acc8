/*
 * Reads the [site.NAME] groups and the Sites= order of a settings file into a SiteDescriptions,
 * stopping at the first problem with an error that names the group, key and file.
 * ReadSiteDescriptions bounds the file's size, scans its raw bytes with FindRawLineProblem for
 * what Qt's reader would quietly merge or split, opens it with QSettings, checks the written
 * values of site groups and Sites= with CheckRawLines, then reads each site group with ReadGroup
 * before ReadOrder checks Sites= against the sites read. Each step returns at the first error, so
 * `error` holds one message and later steps see only a file that passed the earlier ones.
 */
#include "sites/site_descriptions.h"

#include "sites/described_kind.h"
#include "text/charsets.h"
#include "text/quoted_text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QVariant>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

constexpr qsizetype kMaxSiteNameLength = 64;

// Group and path go through EscapedControls, so control characters in them cannot break the
// message.
QString GroupOrigin(const QString& group, const QString& path) {
  return u"[%1] in %2"_s.arg(EscapedControls(group), EscapedControls(path));
}

// An empty group means a top-level key, as in "Sites in PATH"; otherwise "Body of [site.x] in
// PATH".
QString KeyOrigin(QStringView key, const QString& group, const QString& path) {
  if (group.isEmpty()) return u"%1 in %2"_s.arg(ShownText(key), EscapedControls(path));
  return u"%1 of [%2] in %3"_s.arg(ShownText(key), EscapedControls(group), EscapedControls(path));
}

// Shown after an unknown key: every described key, then "Header.NAME" for the family of header
// keys.
QString KeyList() {
  QStringList keys;
  for (const QStringView key : DescribedSiteKeys()) keys.append(key.toString());
  keys.append(kSiteHeaderPrefix.toString() + u"NAME"_s);
  return keys.join(u", "_s);
}

// Exact, case-sensitive names, plus any "Header." key with a name after it.
bool IsSiteKey(const QString& key) {
  const QList<QStringView> keys = DescribedSiteKeys();
  return keys.contains(QStringView(key)) || KeyMatches(kSiteHeaderKeys, key);
}

// What Qt's settings reader would quietly make of a value as written on its line, in words;
// empty when it reads the value as written. Unquoted, a double quote is dropped, a ";" ends
// the value as a comment begins, and a final backslash joins the next line on. Quoted, the
// value must close on its own line: an unclosed quote swallows the lines below it.
QString RawValueProblem(QStringView value) {
  // Inside quotes a backslash skips the character after it, so an escaped quote does not close the
  // value; running past the end counts as unclosed.
  if (value.startsWith(u'"')) {
    qsizetype at = 1;
    while (at < value.size() && value[at] != u'"') at += value[at] == u'\\' ? 2 : 1;
    if (at >= value.size()) {
      return u"opens a double quote that its line does not close (write a double quote inside "
             "the value as \\\")"_s;
    }
    const QStringView rest = value.sliced(at + 1).trimmed();
    // Only a comment may follow the closing quote; "\"a\" b" would not be read as written.
    if (!rest.isEmpty() && !rest.startsWith(u';')) {
      return u"has text after its closing double quote; write the whole value in one pair of "
             "double quotes, and each double quote inside it as \\\""_s;
    }
    return {};
  }
  if (value.contains(u'"')) {
    return u"holds a double quote outside double quotes, which the settings file drops; write "
           "the whole value in double quotes, and each double quote inside it as \\\""_s;
  }
  if (value.contains(u';')) {
    return u"holds a \";\", which starts a comment in a settings file; write the whole value in "
           "double quotes"_s;
  }
  if (value.endsWith(u'\\')) {
    return u"ends in a backslash, which joins the next line to the value; write it as \\\\"_s;
  }
  return {};
}

// Qt's reader has no way to say a value was not read as written, so the file's own lines are
// checked: the values of the [site.NAME] groups and the Sites= line.
QString CheckRawLines(QByteArrayView bytes, const QString& path) {
  // Headers and key lines are taken as written, skipping comments ("#" too); the first value whose
  // text the reader would change is reported.
  const QString text = QString::fromUtf8(bytes);
  QString section;
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      section = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).toString();
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QStringView key = line.left(equals).trimmed();
    // Site groups are matched ignoring case here, so "[Site.x]" is checked too;
    // ReadSiteDescriptions refuses that spelling later.
    const bool siteGroup = section.startsWith(kSiteGroupPrefix, Qt::CaseInsensitive);
    const bool topLevel = section.isEmpty() || section == u"General";
    // Other groups and other top-level keys are left alone.
    if (!siteGroup && !(topLevel && key == kSitesKey)) continue;
    const QString problem = RawValueProblem(line.sliced(equals + 1).trimmed());
    if (!problem.isEmpty()) {
      return KeyOrigin(key, siteGroup ? section : QString(), path) + u' ' + problem;
    }
  }
  return {};
}

// `first` and `line` are line numbers in the file; a problem with no key is about the group's
// header. Kind::None yields an empty text, which leaves `error` empty for a file with no problem.
QString RawLineError(const RawLineProblem& problem, const QString& path) {
  using Kind = RawLineProblem::Kind;
  const QString origin = problem.key.isEmpty() ? GroupOrigin(problem.group, path)
                                               : KeyOrigin(problem.key, problem.group, path);
  const QString line = QString::number(problem.line);
  const QString first = QString::number(problem.firstLine);
  switch (problem.kind) {
    case Kind::None:
      break;
    case Kind::CarriageReturn:
      return origin +
             u" holds a carriage return without a line feed on line %1, where the settings file "
             "ends the line and reads the rest as another; a value cannot hold one"_s.arg(line);
    case Kind::Nul:
      return origin + u" holds a NUL byte on line %1; a settings file holds text"_s.arg(line);
    case Kind::GroupTwice:
      return origin +
             u" is written twice, on lines %1 and %2; the settings file would make one group of "
             "both, a key of the later one winning: write each site's group once"_s.arg(first,
                                                                                        line);
    case Kind::KeyTwice:
      return origin +
             u" is written twice, on lines %1 and %2; the settings file would take the later "
             "one: write each key once"_s.arg(first, line);
  }
  return {};
}

// The UTF-8 length of a value that is longer than `most` bytes in UTF-8, or nullopt.
std::optional<qsizetype> LengthOver(const QString& value, qsizetype most) {
  // At most three bytes for each UTF-16 unit: only a value of more than a third of the bound
  // is measured.
  if (value.size() * 3 <= most) return std::nullopt;
  // With `most` 100, a 30-unit value is never measured (90 is not over 100), while 40 units of
  // ASCII are measured at 40 bytes and pass.
  const qsizetype bytes = value.toUtf8().size();
  if (bytes <= most) return std::nullopt;
  return bytes;
}

bool HasLineBreak(QStringView text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    // U+2028 and U+2029, the line and paragraph separators, count as line breaks too.
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
  });
}

// One [site.NAME] group read and checked; `error` set on the first thing wrong.
LookupSite ReadGroup(QSettings& file, const QString& group, const QString& path, QString& error) {
  // The name is whatever follows "site.", so "[site.alpha]" gives "alpha".
  LookupSite site;
  site.name = group.mid(kSiteGroupPrefix.size());
  site.source = GroupOrigin(group, path);
  if (!IsSiteName(site.name)) {
    error = site.source +
            u": a site's name is letters, digits, \"-\", \"_\" and \".\", beginning with a "
            "letter or a digit, at most 64 characters"_s;
    return site;
  }
  // Compared ignoring case, so no description can take the built-in site's name by letter case
  // alone.
  if (site.name.compare(kBuiltInSiteName, Qt::CaseInsensitive) == 0) {
    error = site.source +
            u": \"%1\" is the built-in site's name; give the description another "
            "name (LookupBaseUrl sets the built-in site's address)"_s.arg(kBuiltInSiteName);
    return site;
  }

  // QSettings gives keys relative to the group; the loop below leaves only by `break` or its end,
  // so endGroup always runs and later reads, such as Sites=, are at the top level again.
  file.beginGroup(group);
  const QStringList keys = file.allKeys();
  QHash<QString, QString> values;
  for (const QString& key : keys) {
    // A key that differs from a known one only in letter case gets a hint with the known spelling.
    if (!IsSiteKey(key)) {
      QString message = site.source + u" has the unknown key "_s + ShownText(key);
      for (const QStringView known : DescribedSiteKeys()) {
        if (key.compare(known, Qt::CaseInsensitive) == 0) {
          message += u" (keys are case-sensitive: write "_s + known.toString() + u')';
        }
      }
      error = message + u"; a site takes "_s + KeyList();
      break;
    }
    const QVariant value = file.value(key);
    // Qt reads an unquoted value with a comma as a list, and one beginning with "@" as a typed
    // value; only a plain text goes on.
    if (value.typeId() == QMetaType::QStringList) {
      error = KeyOrigin(key, group, path) +
              u" holds a comma outside double quotes, which makes it a list; write the whole "
              "value in double quotes"_s;
      break;
    }
    if (value.typeId() != QMetaType::QString) {
      error = KeyOrigin(key, group, path) +
              u" is not read as a text (a value that begins with \"@\" is a typed value to a "
              "settings file; write \"@@\" for one \"@\")"_s;
      break;
    }
    values.insert(key, value.toString());
  }
  file.endGroup();
  if (!error.isEmpty()) return site;

  // The loop has let only exact known spellings through, so lookups by these spellings find
  // whatever the group holds.
  if (!values.contains(kSiteBaseUrlKey.toString())) {
    error = site.source + u" lacks the key "_s + kSiteBaseUrlKey.toString();
    return site;
  }
  // The texts searched for in a reply: each one present must be non-empty, on one line and within
  // the marker bound; a key left out is fine.
  for (const QStringView key :
       {kSiteDetailsMarkerKey, kSiteLinkOpenMarkerKey, kSiteLinkCloseMarkerKey,
        kSiteNotFiledTextKey, kSiteSlowDownTextKey, kSiteBlockedTextKey, kSiteInvalidTextKey}) {
    const auto found = values.constFind(key.toString());
    if (found == values.cend()) continue;
    if (found->isEmpty()) {
      const bool marker = key == kSiteDetailsMarkerKey || key == kSiteLinkOpenMarkerKey ||
                          key == kSiteLinkCloseMarkerKey;
      error = KeyOrigin(key, group, path) +
              (marker ? u" is empty; a marker must be some text of the page"_s
                      : u" is empty; leave the key out when the site has no such text"_s);
      return site;
    }
    if (HasLineBreak(*found)) {
      error = KeyOrigin(key, group, path) +
              u" holds a line break; a marker is text within one line of the page"_s;
      return site;
    }
    if (const std::optional<qsizetype> bytes = LengthOver(*found, kMostMarkerBytes)) {
      error = KeyOrigin(key, group, path) +
              u" is %1 bytes long; a marker is at most 4 KiB (%2 bytes in UTF-8)"_s.arg(
                  QString::number(*bytes), QString::number(kMostMarkerBytes));
      return site;
    }
  }

  const QString baseUrl = values.value(kSiteBaseUrlKey.toString());
  // The size is checked before the address is parsed, so an oversized address is reported by its
  // size.
  if (const std::optional<qsizetype> bytes = LengthOver(baseUrl, kMostAddressBytes)) {
    error = KeyOrigin(kSiteBaseUrlKey, group, path) +
            u" is %1 bytes long; an address is at most 8 KiB (%2 bytes in UTF-8)"_s.arg(
                QString::number(*bytes), QString::number(kMostAddressBytes));
    return site;
  }
  const std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(baseUrl);
  if (!endpoint) {
    error = KeyOrigin(kSiteBaseUrlKey, group, path) +
            u" is %1, which is not an http:// or https:// address with a host name and, if any, "
            "a port from 1 to 65535"_s.arg(QuotedText(baseUrl));
    return site;
  }
  site.endpoint = *endpoint;

  // A name with non-ASCII characters is refused first; otherwise decoding no bytes with it tests
  // the name, and a falsy result from DecodeCharset means it is not known.
  if (const auto charset = values.constFind(kSiteCharsetKey.toString()); charset != values.cend()) {
    site.charset = charset->toLatin1();
    const bool ascii =
        std::all_of(charset->begin(), charset->end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii || !DecodeCharset({}, site.charset, DecodeMode::Substitute)) {
      error = KeyOrigin(kSiteCharsetKey, group, path) +
              u" is %1, which is no character set this program knows (for example UTF-8, GBK, "
              "GB18030 or Big5)"_s.arg(QuotedText(*charset));
      return site;
    }
  }

  const auto origin = [&group, &path](QStringView key) { return KeyOrigin(key, group, path); };
  // A variable set to "" gives an empty value, not nullopt, so "{env:X}" with X empty fills with
  // nothing while an unset X is an error.
  const auto environment = [](const QString& name) -> std::optional<QString> {
    if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) return std::nullopt;
    return qEnvironmentVariable(name.toLocal8Bit().constData());
  };
  // MakeDescribedKind takes the values by key and sets `error` itself; the site is returned either
  // way, and the caller goes by `error`.
  site.kind =
      MakeDescribedKind(site.name, site.source, site.endpoint, values, origin, environment, &error);
  return site;
}

// Sites=: a comma list, written bare (Qt then reads a list) or in double quotes (one text).
std::optional<QStringList> ReadOrder(const QSettings& file, const QString& path,
                                     const SiteDescriptions& read, QString& error) {
  // A missing or blank Sites= leaves the order unset, with no error.
  const QVariant value = file.value(kSitesKey.toString());
  if (!value.isValid()) return std::nullopt;
  // Joining the list again makes "Sites=a, b" and "Sites=\"a, b\"" the same.
  const QString joined =
      value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
  if (joined.trimmed().isEmpty()) return std::nullopt;
  const QString origin = KeyOrigin(kSitesKey, {}, path);
  QStringList names;
  // Names are case-sensitive and checked in order: an empty part, as in "a,,b", a repeated name,
  // or one that is neither the built-in name nor a site read stops with an error.
  for (const QString& part : joined.split(u',')) {
    const QString name = part.trimmed();
    if (name.isEmpty()) {
      error = origin + u" has an empty name between its commas"_s;
      return std::nullopt;
    }
    if (names.contains(name)) {
      error = origin + u" names %1 twice"_s.arg(ShownText(name));
      return std::nullopt;
    }
    if (name != kBuiltInSiteName && !read.Find(name)) {
      error = origin +
              u" names %1, which no [%2%1] group in the file describes (the built-in "
              "site is %3)"_s.arg(ShownText(name), kSiteGroupPrefix, kBuiltInSiteName);
      return std::nullopt;
    }
    names.append(name);
  }
  return names;
}

// As the reader does: the keys before any header and those under [General], in any case, share one
// section.
bool IsTopLevel(QStringView section) {
  return section.isEmpty() || section.compare(kGeneralSection, Qt::CaseInsensitive) == 0;
}

bool IsSiteSection(QStringView section) {
  return section.startsWith(kSiteGroupPrefix, Qt::CaseInsensitive);
}

// An odd number of backslashes at the end: the next line goes on with the value.
bool GoesOn(QByteArrayView line) {
  // "a\\" ends in an escaped backslash and closes the value; "a\" and "a\\\" go on.
  qsizetype backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

}  // namespace

// Reports the first of: a NUL byte in a site group's header, a NUL or bare carriage return in a
// site group's key line or in Sites= (their continuation lines included), a site group's header
// written twice, or a key written twice in one site group or Sites= twice at the top level. Line
// numbers count line feeds, so a bare carriage return splits a line without changing its number.
RawLineProblem FindRawLineProblem(QByteArrayView ini) {
  using Kind = RawLineProblem::Kind;
  QString section;                               // as the reader names it; empty at the top level
  QHash<QString, int> groupLines;                // each site group's header
  QHash<QString, QHash<QString, int>> keyLines;  // the keys that count, by group
  std::optional<QString> goesOn;                 // the key whose value the next line continues
  bool goesOnCounts = false;                     // and whether it is one that is checked
  int number = 0;

  // One line as the reader sees it: up to a line feed or a carriage return.
  auto look = [&](QByteArrayView piece, bool endsInCarriageReturn) -> RawLineProblem {
    auto found = [&](Kind kind, const QString& key, int firstLine = 0) {
      return RawLineProblem{kind, number, firstLine, section, key};
    };
    // A continuation carries the previous key: it is checked only when that key counts, and goes
    // on while the piece ends in an odd number of backslashes.
    if (goesOn) {
      const QString key = *goesOn;
      goesOn.reset();
      if (goesOnCounts) {
        if (piece.contains('\0')) return found(Kind::Nul, key);
        if (endsInCarriageReturn) return found(Kind::CarriageReturn, key);
      }
      if (GoesOn(piece)) goesOn = key;
      return {};
    }
    const QByteArrayView line = piece.trimmed();
    if (line.isEmpty() || line.startsWith(';')) return {};
    if (line.startsWith('[')) {
      const qsizetype close = line.indexOf(']');
      const QByteArrayView name = close < 0 ? line.sliced(1) : line.sliced(1, close - 1);
      section = IniNameAsRead(QString::fromUtf8(name).trimmed());
      // The top level and [General] both become the empty section, where only Sites= is checked.
      if (IsTopLevel(section)) section.clear();
      // Other headers are not checked, but `section` still changes, so the keys under them are
      // skipped too.
      if (!IsSiteSection(section)) return {};
      if (line.contains('\0')) return found(Kind::Nul, {});
      if (const auto first = groupLines.constFind(section); first != groupLines.cend()) {
        return found(Kind::GroupTwice, {}, *first);
      }
      groupLines.insert(section, number);
      return {};
    }
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0) return {};
    const QString key = IniNameAsRead(QString::fromUtf8(line.first(equals)).trimmed());
    // Set anew on each key line, so the continuation lines that follow take whether their key
    // counts.
    goesOnCounts = IsSiteSection(section) || (section.isEmpty() && key == kSitesKey);
    if (goesOnCounts) {
      if (line.contains('\0')) return found(Kind::Nul, key);
      if (endsInCarriageReturn) return found(Kind::CarriageReturn, key);
      QHash<QString, int>& keys = keyLines[section];
      if (const auto first = keys.constFind(key); first != keys.cend()) {
        return found(Kind::KeyTwice, key, *first);
      }
      keys.insert(key, number);
    }
    if (GoesOn(line)) goesOn = key;
    return {};
  };

  // Each line-feed line gets the next number, and a CRLF's carriage return is dropped first. Any
  // other carriage return splits the line into pieces looked at in turn, each but the last marked
  // as ending in one: "Body=a\rb" in a site group gives the piece "Body=a" with the mark, which is
  // reported.
  for (qsizetype start = 0; start < ini.size();) {
    qsizetype end = ini.indexOf('\n', start);
    const bool lineFeed = end >= 0;
    if (!lineFeed) end = ini.size();
    QByteArrayView line = ini.sliced(start, end - start);
    start = end + 1;
    ++number;
    if (lineFeed && line.endsWith('\r')) line.chop(1);
    for (;;) {
      const qsizetype cr = line.indexOf('\r');
      const RawLineProblem problem = look(cr < 0 ? line : line.first(cr), cr >= 0);
      if (problem.kind != Kind::None) return problem;
      if (cr < 0) break;
      line = line.sliced(cr + 1);
    }
  }
  return {};
}

// Exact, case-sensitive name; nullptr when no site has it. The pointer is into `sites`, so it
// holds only while `sites` is not changed.
const LookupSite* SiteDescriptions::Find(QStringView name) const {
  for (const LookupSite& site : sites) {
    if (site.name == name) return &site;
  }
  return nullptr;
}

// Up to 64 UTF-16 units; isLetterOrNumber takes any Unicode letter or digit, not only ASCII ones.
bool IsSiteName(QStringView name) {
  if (name.isEmpty() || name.size() > kMaxSiteNameLength || !name.front().isLetterOrNumber()) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
  });
}

SiteDescriptions ReadSiteDescriptions(const QString& path) {
  SiteDescriptions read;
  // A missing file is no error: `read` stays empty, with no sites and no order.
  if (path.isEmpty() || !QFileInfo::exists(path)) return read;
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    read.error = u"the settings file %1 cannot be read"_s.arg(EscapedControls(path));
    return read;
  }
  QFile raw(path);
  if (!raw.open(QIODevice::ReadOnly)) {
    read.error = u"the settings file %1 cannot be read"_s.arg(EscapedControls(path));
    return read;
  }
  // No more than one byte past the bound is read: Qt's reader takes a file whole, and holds
  // several times its size while it reads it.
  const QByteArray bytes = raw.read(kMostSettingsFileBytes + 1);
  raw.close();
  // Reading one byte past the bound tells a file over it from one exactly at it.
  if (bytes.size() > kMostSettingsFileBytes) {
    read.error =
        u"the settings file %1 is larger than 1 MiB, too large to be a settings file"_s.arg(
            EscapedControls(path));
    return read;
  }
  // Before Qt's reader, which would take a carriage return for the end of a line and the
  // later of two keys without a word.
  read.error = RawLineError(FindRawLineProblem(bytes), path);
  if (!read.ok()) return read;

  QSettings file(path, QSettings::IniFormat);
  // FormatError means Qt could not parse the file as INI; any other status is taken as a failure
  // to read it.
  if (file.status() != QSettings::NoError) {
    read.error = file.status() == QSettings::FormatError
                     ? u"the settings file %1 is not a valid INI file"_s.arg(EscapedControls(path))
                     : u"the settings file %1 cannot be read"_s.arg(EscapedControls(path));
    return read;
  }
  read.error = CheckRawLines(bytes, path);
  if (!read.ok()) return read;

  // childGroups lists the top-level groups; those not beginning with "site." in any case belong to
  // other readers.
  for (const QString& group : file.childGroups()) {
    if (!group.startsWith(kSiteGroupPrefix, Qt::CaseInsensitive)) continue;
    // "[Site.x]" gets an error about letter case here instead of being passed over.
    if (!group.startsWith(kSiteGroupPrefix)) {
      read.error = GroupOrigin(group, path) +
                   u": group names are case-sensitive; a site's group begins with \"%1\""_s.arg(
                       kSiteGroupPrefix);
      return read;
    }
    LookupSite site = ReadGroup(file, group, path, read.error);
    if (!read.ok()) return read;
    read.sites.append(std::move(site));
  }
  // Read last, since each name in Sites= must match a site already in `read.sites`; an earlier
  // error returns with no order.
  read.order = ReadOrder(file, path, read, read.error);
  return read;
}

}  // namespace corvand
