/*
 * Turns the [notify.NAME] groups of an INI settings file into NoticeSink values. ReadNoticeSinks
 * walks every group with the notify prefix and hands each to ReadSink, which copies the group's
 * values as text into a GroupReader, finds the kind in the AllKinds table, rejects keys that kind
 * does not take and blank required keys, then fills the kind's own fields. Environment variables
 * come in two ways: {env:NAME} inside Url and Header values, through Expanded, and a whole value
 * named by a *Variable key, through Variable. Only the sinks in `wanted` are returned, in the
 * order asked.
 */
#include "notify/notice_sinks.h"

#include "text/quoted_text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// One kind's keys: those it needs with a non-blank value and those it may have; an entry ending in
// '*' stands for every key with that prefix.
struct KindKeys {
  NoticeKind kind;
  QStringList required;
  QStringList optional;
};

// Built once. Its order is the order KindList shows the kinds in.
const QList<KindKeys>& AllKinds() {
  static const QList<KindKeys> kinds{
      {NoticeKind::Webhook, {u"Url"_s}, {u"Header.*"_s}},
      {NoticeKind::DingTalk, {u"Url"_s}, {u"SecretVariable"_s, u"Title"_s}},
      {NoticeKind::WeCom, {u"Url"_s}, {u"Title"_s}},
      {NoticeKind::Feishu, {u"Url"_s}, {u"SecretVariable"_s, u"Title"_s}},
      {NoticeKind::Mail,
       {u"Server"_s, u"From"_s, u"To"_s},
       {u"UserVariable"_s, u"PasswordVariable"_s, u"StartTls"_s, u"Title"_s}},
      {NoticeKind::Atom, {u"File"_s}, {u"Title"_s}},
  };
  return kinds;
}

// Kind is taken by every kind. For "Header.*", the key must be longer than the 7-character
// "Header." prefix, so "Header.X-Token" matches and a bare "Header." does not.
bool Takes(const KindKeys& kind, const QString& key) {
  const auto matches = [&key](const QString& known) {
    if (known.endsWith(u'*')) {
      return key.size() > known.size() - 1 && key.startsWith(known.chopped(1));
    }
    return key == known;
  };
  return key == kNotifyKindKey ||
         std::any_of(kind.required.begin(), kind.required.end(), matches) ||
         std::any_of(kind.optional.begin(), kind.optional.end(), matches);
}

// Gives "webhook, dingtalk, wecom, feishu, mail, atom", for messages about the Kind key.
QString KindList() {
  QStringList names;
  for (const KindKeys& kind : AllKinds()) names.append(NoticeKindName(kind.kind));
  return names.join(u", "_s);
}

// An environment variable's name as a shell writes it.
bool IsVariableName(QStringView name) {
  // Anchored at both ends, so "1X", "A B" and the empty name fail.
  static const QRegularExpression pattern(u"\\A[A-Za-z_][A-Za-z0-9_]*\\z"_s);
  return pattern.match(name).hasMatch();
}

// A group's values as text, with the group and the file they came from, so every error can say
// where it is.
class GroupReader {
 public:
  GroupReader(const QString& group, const QString& path, QHash<QString, QString> values)
      : group_(group), path_(path), values_(std::move(values)) {}

  QString Origin() const {
    return u"[%1] in %2"_s.arg(EscapedControls(group_), EscapedControls(path_));
  }
  QString KeyOrigin(QStringView key) const {
    return u"%1 of [%2] in %3"_s.arg(ShownText(key), EscapedControls(group_),
                                     EscapedControls(path_));
  }
  QString Value(const QString& key) const { return values_.value(key); }
  bool Has(const QString& key) const { return values_.contains(key); }
  const QHash<QString, QString>& Values() const { return values_; }

  // The value with each {env:NAME} put in; the error names the key, never a value.
  std::optional<QByteArray> Expanded(const QString& key, QString& error) const {
    static const QRegularExpression place(u"\\{env:([^{}]*)\\}"_s);
    const QString text = Value(key);
    QByteArray out;
    qsizetype at = 0;
    for (auto it = place.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      out += text.mid(at, match.capturedStart() - at).toUtf8();
      const QString name = match.captured(1);
      if (!IsVariableName(name)) {
        error = KeyOrigin(key) + u": {env:"_s + ShownText(name) +
                u"} does not name an environment variable"_s;
        return std::nullopt;
      }
      // Set but empty is allowed and puts in nothing; only an unset variable is an error.
      if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
        error =
            KeyOrigin(key) + u" takes the environment variable "_s + name + u", which is not set"_s;
        return std::nullopt;
      }
      out += qgetenv(name.toLocal8Bit().constData());
      // The next slice of plain text starts after this placeholder's closing brace.
      at = match.capturedEnd();
    }
    out += text.mid(at).toUtf8();
    return out;
  }

  // The value of the variable the key names; empty when the key is not there.
  std::optional<QByteArray> Variable(const QString& key, QString& error) const {
    // An absent key is not an error; an empty secret means messages go unsigned.
    if (!Has(key)) return QByteArray();
    const QString name = Value(key).trimmed();
    if (!IsVariableName(name)) {
      // What stands there may be the secret itself: it is not repeated.
      error = KeyOrigin(key) +
              u" takes the name of an environment variable (letters, digits and \"_\"), which "
              "holds the secret; the secret itself never stands in the file"_s;
      return std::nullopt;
    }
    if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
      error =
          KeyOrigin(key) + u" names the environment variable "_s + name + u", which is not set"_s;
      return std::nullopt;
    }
    return qgetenv(name.toLocal8Bit().constData());
  }

 private:
  QString group_;
  QString path_;
  QHash<QString, QString> values_;
};

// An address for a robot or a webhook; an http:// one is allowed, for a receiver on the same
// machine or a test.
bool CheckAddress(const GroupReader& group, const QString& key, const QByteArray& address,
                  const QStringList& schemes, QString& error, QString* shown) {
  const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
  if (!url.isValid() || !schemes.contains(url.scheme().toLower()) || url.host().isEmpty()) {
    error = group.KeyOrigin(key) + u" takes an address beginning with "_s +
            schemes.join(u":// or "_s) + u"://"_s;
    return false;
  }
  if (shown) {
    *shown = url.scheme().toLower() + u"://"_s + url.host() +
             (url.port() > 0 ? u":"_s + QString::number(url.port()) : QString());
  }
  return true;
}

std::optional<NoticeSink> ReadSink(QSettings& file, const QString& group, const QString& path,
                                   QString& error) {
  NoticeSink sink;
  // The caller has already checked that the group begins with the prefix.
  sink.name = group.mid(kNotifyGroupPrefix.size());
  file.beginGroup(group);
  QHash<QString, QString> values;
  for (const QString& key : file.allKeys()) {
    const QVariant value = file.value(key);
    // QSettings reads an unquoted value with commas as a list; only To may be one.
    if (value.typeId() == QMetaType::QStringList && key == kNotifyToKey) {
      // Addresses separated by commas come back as a list; that is what To= means.
      values.insert(key, value.toStringList().join(u','));
    } else if (value.typeId() == QMetaType::QStringList) {
      error =
          u"%1 of [%2] in %3 holds a comma outside double quotes, which makes it a list; "
          "write the whole value in double quotes"_s.arg(ShownText(key), EscapedControls(group),
                                                         EscapedControls(path));
    } else if (value.typeId() != QMetaType::QString) {
      error =
          u"%1 of [%2] in %3 is not read as a text (a value that begins with \"@\" is a "
          "typed value to a settings file; write \"@@\" for one \"@\")"_s.arg(
              ShownText(key), EscapedControls(group), EscapedControls(path));
    } else {
      values.insert(key, value.toString());
    }
    // Stops at the first bad value with break rather than return, so endGroup below still runs and
    // the caller's walk over groups goes on from the top level.
    if (!error.isEmpty()) break;
  }
  file.endGroup();
  if (!error.isEmpty()) return std::nullopt;
  const GroupReader reader(group, path, std::move(values));
  sink.origin = reader.Origin();
  if (sink.name.isEmpty()) {
    error = sink.origin + u": a notice sink needs a name after \"notify.\""_s;
    return std::nullopt;
  }
  if (!reader.Has(kNotifyKindKey.toString())) {
    error = sink.origin + u" lacks the key Kind ("_s + KindList() + u')';
    return std::nullopt;
  }
  const QString kindName = reader.Value(kNotifyKindKey.toString()).trimmed();
  const auto& kinds = AllKinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const KindKeys& k) {
    return NoticeKindName(k.kind) == kindName;
  });
  if (kind == kinds.end()) {
    error = reader.KeyOrigin(kNotifyKindKey) + u" is one of "_s + KindList() + u", not "_s +
            QuotedText(kindName);
    return std::nullopt;
  }
  sink.kind = kind->kind;
  // Sorted because QHash order is unspecified; the key reported is then always the first unknown
  // one alphabetically.
  QStringList keys = reader.Values().keys();
  keys.sort();
  for (const QString& key : keys) {
    if (!Takes(*kind, key)) {
      error = sink.origin + u" has the key "_s + ShownText(key) + u", which a "_s + kindName +
              u" sink does not take; it takes Kind, "_s +
              (kind->required + kind->optional).join(u", "_s);
      return std::nullopt;
    }
  }
  // A required key that is there but blank counts as missing.
  for (const QString& key : kind->required) {
    if (reader.Value(key).trimmed().isEmpty()) {
      error = sink.origin + u" lacks the key "_s + key;
      return std::nullopt;
    }
  }
  sink.title = reader.Value(kNotifyTitleKey.toString()).trimmed();
  if (sink.title.isEmpty()) sink.title = u"Corvand: filing changes"_s;

  switch (sink.kind) {
    case NoticeKind::Webhook:
    case NoticeKind::DingTalk:
    case NoticeKind::WeCom:
    case NoticeKind::Feishu: {
      // The address is checked after expansion, so the check sees what will be sent.
      const auto url = reader.Expanded(kNotifyUrlKey.toString(), error);
      if (!url) return std::nullopt;
      if (!CheckAddress(reader, kNotifyUrlKey.toString(), url->trimmed(), {u"https"_s, u"http"_s},
                        error, &sink.shownUrl)) {
        return std::nullopt;
      }
      sink.url = url->trimmed();
      for (auto it = reader.Values().cbegin(); it != reader.Values().cend(); ++it) {
        if (!it.key().startsWith(u"Header."_s)) continue;
        // Drops the "Header." prefix; the token pattern below allows only ASCII, so Latin-1 loses
        // nothing.
        const QByteArray name = it.key().mid(7).toLatin1();
        static const QRegularExpression token(u"\\A[!#$%&'*+.^_`|~0-9A-Za-z-]+\\z"_s);
        if (!token.match(it.key().mid(7)).hasMatch()) {
          error = reader.KeyOrigin(it.key()) + u" does not name an HTTP header"_s;
          return std::nullopt;
        }
        const auto value = reader.Expanded(it.key(), error);
        if (!value) return std::nullopt;
        // Checked on the expanded value, so a variable's value cannot break the header into extra
        // lines.
        const bool clean = std::none_of(value->begin(), value->end(),
                                        [](char c) { return c == '\r' || c == '\n' || c == 0; });
        if (!clean) {
          error = reader.KeyOrigin(it.key()) + u" holds a line break"_s;
          return std::nullopt;
        }
        sink.headers.append({name, value->trimmed()});
      }
      // Pairs sort by name, then value, so the headers come out in the same order on every read
      // despite QHash.
      std::sort(sink.headers.begin(), sink.headers.end());
      // Read for all four kinds; webhook and wecom never take SecretVariable, so theirs stays
      // empty.
      const auto secret = reader.Variable(kNotifySecretVariableKey.toString(), error);
      if (!secret) return std::nullopt;
      sink.secret = *secret;
      break;
    }
    case NoticeKind::Mail: {
      // Server takes no {env:} placeholders: its text is used as written.
      const QByteArray server = reader.Value(kNotifyServerKey.toString()).trimmed().toUtf8();
      if (!CheckAddress(reader, kNotifyServerKey.toString(), server, {u"smtp"_s, u"smtps"_s}, error,
                        &sink.shownUrl)) {
        return std::nullopt;
      }
      sink.server = server;
      sink.from = reader.Value(kNotifyFromKey.toString()).trimmed();
      for (const QString& to : reader.Value(kNotifyToKey.toString()).split(u',')) {
        if (!to.trimmed().isEmpty()) sink.to.append(to.trimmed());
      }
      const QStringList addresses = QStringList(sink.to) << sink.from;
      for (const QString& address : addresses) {
        const qsizetype at = address.indexOf(u'@');
        const bool plain = at > 0 && at < address.size() - 1 &&
                           std::none_of(address.begin(), address.end(), [](QChar c) {
                             return c.isSpace() || c == u'<' || c == u'>' || c.unicode() < 0x20;
                           });
        if (!plain) {
          error = reader.KeyOrigin(address == sink.from ? kNotifyFromKey : kNotifyToKey) +
                  u" takes mail addresses such as a@example.com, not "_s + QuotedText(address);
          return std::nullopt;
        }
      }
      // Both are read before the pairing check, so an unset variable is reported before a missing
      // partner.
      const auto user = reader.Variable(kNotifyUserVariableKey.toString(), error);
      if (!user) return std::nullopt;
      const auto password = reader.Variable(kNotifyPasswordVariableKey.toString(), error);
      if (!password) return std::nullopt;
      // Pairing goes by the keys' presence, not by their variables' values.
      if (reader.Has(kNotifyUserVariableKey.toString()) !=
          reader.Has(kNotifyPasswordVariableKey.toString())) {
        error = sink.origin + u" names a user or a password alone; give both "_s +
                u"UserVariable and PasswordVariable, or neither"_s;
        return std::nullopt;
      }
      sink.user = *user;
      sink.password = *password;
      const QString startTls = reader.Value(kNotifyStartTlsKey.toString()).trimmed();
      if (!startTls.isEmpty() && startTls != u"on"_s && startTls != u"off"_s) {
        error =
            reader.KeyOrigin(kNotifyStartTlsKey) + u" is on or off, not "_s + QuotedText(startTls);
        return std::nullopt;
      }
      // Empty or "on" turns STARTTLS on; only "off" turns it off.
      sink.startTls = startTls != u"off"_s;
      break;
    }
    case NoticeKind::Atom:
      sink.file = reader.Value(kNotifyFileKey.toString()).trimmed();
      // Only "~/" is expanded. A file that does not exist yet passes; only an existing folder is
      // refused.
      if (sink.file.startsWith(u"~/"_s)) sink.file = QDir::homePath() + sink.file.mid(1);
      if (QFileInfo(sink.file).isDir()) {
        error = reader.KeyOrigin(kNotifyFileKey) + u" names a folder; it takes a file"_s;
        return std::nullopt;
      }
      break;
  }
  return sink;
}

}  // namespace

QString NoticeKindName(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Webhook:
      return u"webhook"_s;
    case NoticeKind::DingTalk:
      return u"dingtalk"_s;
    case NoticeKind::WeCom:
      return u"wecom"_s;
    case NoticeKind::Feishu:
      return u"feishu"_s;
    case NoticeKind::Mail:
      return u"mail"_s;
    case NoticeKind::Atom:
      return u"atom"_s;
  }
  // Reached only for a value outside the enum.
  return {};
}

// {"a,b", " b ,c"} gives a, b, c: first appearance kept, repeats dropped.
QStringList NoticeSinkNames(const QStringList& values) {
  QStringList names;
  for (const QString& value : values) {
    for (const QString& name : value.split(u',')) {
      const QString trimmed = name.trimmed();
      if (!trimmed.isEmpty() && !names.contains(trimmed)) names.append(trimmed);
    }
  }
  return names;
}

NoticeSinks ReadNoticeSinks(const QString& path, const QStringList& wanted) {
  NoticeSinks read;
  // Nothing asked for: the file is not even opened, and the result has no error.
  if (wanted.isEmpty()) return read;
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    read.error = u"no [notify.%1] group: the settings file %2 is not there"_s.arg(
        ShownText(wanted.first()), EscapedControls(path));
    return read;
  }
  QSettings file(path, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) {
    read.error = u"the settings file %1 cannot be read as an INI file"_s.arg(EscapedControls(path));
    return read;
  }
  QList<NoticeSink> all;
  for (const QString& group : file.childGroups()) {
    // Groups without the prefix in any case belong to other settings. A prefix in the wrong case,
    // such as "Notify.x", is an error rather than a group passed over.
    if (!group.startsWith(kNotifyGroupPrefix, Qt::CaseInsensitive)) continue;
    if (!group.startsWith(kNotifyGroupPrefix)) {
      read.error =
          u"[%1] in %2: group names are case-sensitive; a notice sink's group begins "
          "with \"notify.\""_s.arg(EscapedControls(group), EscapedControls(path));
      return read;
    }
    // Only the sinks asked for need their variables; every group is checked for its keys.
    QString error;
    std::optional<NoticeSink> sink = ReadSink(file, group, path, error);
    const bool needed = wanted.contains(group.mid(kNotifyGroupPrefix.size()));
    // An unwanted group may fail only when the error mentions an environment variable, as the
    // errors of Expanded and Variable do; any other fault in any notify group stops the whole
    // read.
    if (!sink && (needed || !error.contains(u"environment variable"_s))) {
      read.error = error;
      return read;
    }
    if (sink) all.append(std::move(*sink));
  }
  // Names are compared case-sensitively, and each wanted name adds its sink in the order asked.
  for (const QString& name : wanted) {
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&name](const NoticeSink& sink) { return sink.name == name; });
    if (found == all.cend()) {
      read.error =
          u"there is no [notify.%1] group in %2"_s.arg(ShownText(name), EscapedControls(path));
      return read;
    }
    read.sinks.append(*found);
  }
  return read;
}

}  // namespace corvand
