// Where change notices go: one [notify.NAME] group of the settings file per sink, with its
// kind and what that kind needs. Read once and checked whole, before any lookup: a bad
// description is an error naming the file, the group and the key. Secrets (a robot's signing
// secret, a mail password, a token in an address) never stand in the file: the description
// names environment variables, read here, and no message repeats their values.
//
//   [notify.ops]                    [notify.team]
//   Kind=dingtalk                   Kind=mail
//   Url="https://oapi.dingtalk.com/robot/send?access_token={env:DINGTALK_TOKEN}"
//   SecretVariable=DINGTALK_SECRET  Server=smtps://smtp.example.com
//                                   From=corvand@example.com
//                                   To="a@example.com, b@example.com"
//                                   UserVariable=SMTP_USER
//                                   PasswordVariable=SMTP_PASSWORD
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>

namespace corvand {

enum class NoticeKind { Webhook, DingTalk, WeCom, Feishu, Mail, Atom };

// "webhook", "dingtalk", "wecom", "feishu", "mail", "atom".
QString NoticeKindName(NoticeKind kind);

inline constexpr QStringView kNotifyGroupPrefix = u"notify.";
inline constexpr QStringView kNotifyGroups = u"notify.*";
// The keys of a [notify.NAME] group; which a kind takes is told in NoticeSinkKeys.
inline constexpr QStringView kNotifyKindKey = u"Kind";
inline constexpr QStringView kNotifyUrlKey = u"Url";
inline constexpr QStringView kNotifyHeaderKeys = u"Header.*";
inline constexpr QStringView kNotifySecretVariableKey = u"SecretVariable";
inline constexpr QStringView kNotifyTitleKey = u"Title";
inline constexpr QStringView kNotifyServerKey = u"Server";
inline constexpr QStringView kNotifyFromKey = u"From";
inline constexpr QStringView kNotifyToKey = u"To";
inline constexpr QStringView kNotifyUserVariableKey = u"UserVariable";
inline constexpr QStringView kNotifyPasswordVariableKey = u"PasswordVariable";
inline constexpr QStringView kNotifyStartTlsKey = u"StartTls";
inline constexpr QStringView kNotifyFileKey = u"File";
// The window's list of sinks to notify after each run (corvand-cli takes --notify).
inline constexpr QStringView kNotifyKey = u"Notify";

struct NoticeSink {
  QString name;  // NAME of its group
  NoticeKind kind = NoticeKind::Webhook;
  QString origin;  // "[notify.NAME] in FILE", for messages
  QString title;   // the first line of a robot's or mail's text, the Atom feed's title
  // Webhook and robots: the address with every {env:NAME} put in, and where it is shown (no
  // query, no path: a robot's token may be in either).
  QByteArray url;
  QString shownUrl;
  QList<std::pair<QByteArray, QByteArray>> headers;  // webhook: Header.NAME, {env:} put in
  QByteArray secret;  // dingtalk, feishu: the signing secret; empty: messages go unsigned
  // Mail.
  QByteArray server;  // smtp://host[:port] or smtps://host[:port]
  bool startTls = true;
  QString from;
  QStringList to;
  QByteArray user;
  QByteArray password;
  // Atom.
  QString file;
};

struct NoticeSinks {
  QList<NoticeSink> sinks;  // those asked for, in the order asked
  QString error;            // the first thing wrong; then nothing is to be used
  bool ok() const { return error.isEmpty(); }
};

// Reads the [notify.*] groups of the INI file at `path`, checks every one, and gives those named
// in `wanted` (each name once, in order), with the values of the environment's variables put in.
// A name with no group, a group with a key its kind does not take, a variable named but not set:
// an error.
NoticeSinks ReadNoticeSinks(const QString& path, const QStringList& wanted);

// "a,b" and repeated --notify values as one list of names, blanks trimmed, empty items dropped.
QStringList NoticeSinkNames(const QStringList& values);

}  // namespace corvand
