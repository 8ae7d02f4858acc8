/*
 * Builds what each notice sink receives from a NoticeMessage. This covers the plain text shared by
 * the chat robots and its split into parts within a robot's size limit. It also covers the HTTP
 * request for each kind, signed when a secret is set, the check of a robot's reply, a base64 mail,
 * and an Atom feed merged with the entries already in its file. Text taken from a change passes
 * through EscapedControls before it reaches a request body, mail or feed entry. SplitNotice
 * measures each change with ChangeLine, the same line NoticeText writes, so the two agree on size.
 */
#include "notify/notice_format.h"

#include "text/quoted_text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace corvand {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

namespace {

qint64 Millis(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// For example, kind "number-changed", domain "a.cn", old "X", new "Y" and site "s" give
// "number-changed: a.cn: X -> Y (site s)".
QString ChangeLine(const NoticeChange& change) {
  return EscapedControls(change.kind) + u": "_s + EscapedControls(change.domain) + u": "_s +
         EscapedControls(change.oldText) + u" -> "_s + EscapedControls(change.newText) +
         u" (site "_s + EscapedControls(change.site) + u')';
}

QString CountText(qsizetype count) {
  return count == 1 ? u"1 change"_s : QString::number(count) + u" changes"_s;
}

// Room for the title, the count and the id line around the changes of one part.
constexpr qsizetype kTextFrame = 160;

QByteArray Json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject TextMessage(const QString& text) {
  return {{u"msgtype"_s, u"text"_s}, {u"text"_s, QJsonObject{{u"content"_s, text}}}};
}

const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");

}  // namespace

// Qt::ISODate on a UTC time gives whole seconds with a trailing Z, so the milliseconds are
// dropped.
QString NoticeTime(Clock::time_point time) {
  return QDateTime::fromMSecsSinceEpoch(Millis(time), Qt::UTC).toString(Qt::ISODate);
}

// The text is the title line, the count line and one line per change, then "notice " and the
// message id as the last line, with no newline after it.
QString NoticeText(const QString& title, const NoticeMessage& message) {
  QString text = EscapedControls(title) + u'\n' + CountText(message.changes.size()) + u":\n"_s;
  for (const NoticeChange& change : message.changes) text += ChangeLine(change) + u'\n';
  return text + u"notice "_s + message.id;
}

// 0 means no limit: SplitNotice then returns every change in one part.
qsizetype NoticeTextLimit(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::WeCom:
      return 2048;  // a text message's content, in UTF-8 bytes
    case NoticeKind::DingTalk:
    case NoticeKind::Feishu:
      return 18'000;  // the whole request may be 20 KB; the JSON around the text is small
    case NoticeKind::Webhook:
    case NoticeKind::Mail:
    case NoticeKind::Atom:
      break;
  }
  return 0;
}

QList<QList<NoticeChange>> SplitNotice(NoticeKind kind, const QString& title,
                                       const QList<NoticeChange>& changes) {
  const qsizetype limit = NoticeTextLimit(kind);
  if (limit == 0) return {changes};
  // For example, WeCom's 2048 bytes with a 6-byte title leave 2048 - 160 - 6 = 1882 bytes for
  // change lines.
  const qsizetype room = limit - kTextFrame - EscapedControls(title).toUtf8().size();
  QList<QList<NoticeChange>> parts;
  qsizetype used = 0;
  for (const NoticeChange& change : changes) {
    // The +1 counts the newline NoticeText puts after each line.
    const qsizetype size = ChangeLine(change).toUtf8().size() + 1;
    // A line too long for any part still goes, alone: the robot may refuse it, and says so.
    if (parts.isEmpty() || (used + size > room && !parts.last().isEmpty())) {
      parts.append(QList<NoticeChange>());
      used = 0;
    }
    parts.last().append(change);
    used += size;
  }
  return parts;
}

QByteArray DingTalkSignature(const QByteArray& secret, qint64 timestampMs) {
  // HMAC-SHA256 keyed with the secret over "timestamp\nsecret", in milliseconds, encoded as
  // base64.
  const QByteArray signed_ = QByteArray::number(timestampMs) + '\n' + secret;
  return QMessageAuthenticationCode::hash(signed_, secret, QCryptographicHash::Sha256).toBase64();
}

QByteArray FeishuSignature(const QByteArray& secret, qint64 timestampS) {
  // Here "timestamp\nsecret", in seconds, is the key, and the signed message is empty.
  const QByteArray key = QByteArray::number(timestampS) + '\n' + secret;
  return QMessageAuthenticationCode::hash(QByteArray(), key, QCryptographicHash::Sha256).toBase64();
}

HttpNotice NoticeRequest(const NoticeSink& sink, const NoticeMessage& message,
                         Clock::time_point now) {
  HttpNotice request;
  request.url = sink.url;
  // Set for every kind. Mail and Atom leave this function with the sink's URL and no body.
  request.headers.append({"Content-Type", kJsonType});
  const QString text = NoticeText(sink.title, message);
  switch (sink.kind) {
    case NoticeKind::Webhook: {
      // A receiver that has this id already has this message: it came again because the
      // sender could not learn that it had arrived.
      request.headers.append({"Idempotency-Key", message.id.toLatin1()});
      // The sink's own headers follow, so they come after the two set here.
      request.headers.append(sink.headers);
      QJsonArray changes;
      for (const NoticeChange& change : message.changes) {
        changes.append(QJsonObject{{u"id"_s, change.uid},
                                   {u"domain"_s, change.domain},
                                   {u"kind"_s, change.kind},
                                   {u"old"_s, change.oldText},
                                   {u"new"_s, change.newText},
                                   {u"site"_s, change.site},
                                   {u"time"_s, NoticeTime(change.time)}});
      }
      // For example, {"id":…, "run":{"time":…, "changes":2}, "changes":[…]}, with "changes" in the
      // run object counting the changes of this message only.
      request.body = Json({{u"id"_s, message.id},
                           {u"run"_s, QJsonObject{{u"time"_s, NoticeTime(message.made)},
                                                  {u"changes"_s, message.changes.size()}}},
                           {u"changes"_s, changes}});
      break;
    }
    case NoticeKind::DingTalk: {
      if (!sink.secret.isEmpty()) {
        const qint64 timestamp = Millis(now);
        // The timestamp is joined with "&" when the URL already has a query. The base64 signature
        // is percent-encoded, since it may hold "+", "/" and "=".
        request.url +=
            QByteArray(request.url.contains('?') ? "&timestamp=" : "?timestamp=") +
            QByteArray::number(timestamp) + "&sign=" +
            QUrl::toPercentEncoding(QString::fromLatin1(DingTalkSignature(sink.secret, timestamp)));
      }
      request.body = Json(TextMessage(text));
      break;
    }
    case NoticeKind::WeCom:
      request.body = Json(TextMessage(text));
      break;
    case NoticeKind::Feishu: {
      QJsonObject body{{u"msg_type"_s, u"text"_s}, {u"content"_s, QJsonObject{{u"text"_s, text}}}};
      if (!sink.secret.isEmpty()) {
        // Feishu takes seconds, sent as a string.
        const qint64 timestamp = Millis(now) / 1000;
        body.insert(u"timestamp"_s, QString::number(timestamp));
        body.insert(u"sign"_s, QString::fromLatin1(FeishuSignature(sink.secret, timestamp)));
      }
      request.body = Json(body);
      break;
    }
    case NoticeKind::Mail:
    case NoticeKind::Atom:
      break;
  }
  return request;
}

std::optional<QString> NoticeReplyProblem(NoticeKind kind, long httpStatus,
                                          const QByteArray& body) {
  // For example, a reply of 404 gives "HTTP 404". A webhook needs nothing beyond a 2xx status.
  if (httpStatus < 200 || httpStatus > 299) return u"HTTP "_s + QString::number(httpStatus);
  if (kind == NoticeKind::Webhook) return std::nullopt;
  // A body that is not a JSON object gives an empty object, so no key matches and the quoted-body
  // message below is returned.
  const QJsonObject reply = QJsonDocument::fromJson(body).object();
  // DingTalk and WeCom say errcode and errmsg, Feishu code and msg (StatusCode in older replies).
  for (const auto& [code, words] :
       {std::pair{u"errcode"_s, u"errmsg"_s}, std::pair{u"code"_s, u"msg"_s},
        std::pair{u"StatusCode"_s, u"StatusMessage"_s}}) {
    // The first key present decides. A code that is not an integer reads as -1, and so counts as a
    // failure.
    if (!reply.contains(code)) continue;
    const int value = reply.value(code).toInt(-1);
    if (value == 0) return std::nullopt;
    return code + u" "_s + QString::number(value) + u": "_s +
           ShownText(reply.value(words).toString());
  }
  // Only the first 200 bytes of the body are quoted.
  return u"the reply is not the robot's: "_s + QuotedText(QString::fromUtf8(body.left(200)));
}

QByteArray MailNotice(const NoticeSink& sink, const NoticeMessage& message) {
  // The subject is the title and the change count, sent as a UTF-8 base64 encoded word.
  const QString subject = sink.title + u" ("_s + QString::number(message.changes.size()) + u')';
  QByteArray mail;
  mail += "From: " + sink.from.toUtf8() + "\r\n";
  mail += "To: " + sink.to.join(u", "_s).toUtf8() + "\r\n";
  mail += "Subject: =?UTF-8?B?" + subject.toUtf8().toBase64() + "?=\r\n";
  mail += "Date: " +
          QDateTime::fromMSecsSinceEpoch(Millis(message.made), Qt::UTC)
              .toString(Qt::RFC2822Date)
              .toLatin1() +
          "\r\n";
  // The message id goes into the Message-ID, so a message sent again carries the same Message-ID.
  mail += "Message-ID: <" + message.id.toLatin1() + "@corvand.invalid>\r\n";
  mail += "MIME-Version: 1.0\r\n";
  mail += "Content-Type: text/plain; charset=UTF-8\r\n";
  mail += "Content-Transfer-Encoding: base64\r\n\r\n";
  QString text = NoticeText(sink.title, message);
  // Lines end in CRLF before encoding, and the base64 body is cut into lines of 76 characters.
  text.replace(u'\n', u"\r\n"_s);
  const QByteArray body = text.toUtf8().toBase64();
  for (qsizetype at = 0; at < body.size(); at += 76) mail += body.mid(at, 76) + "\r\n";
  return mail;
}

namespace {

struct AtomEntry {
  QString id;
  QString title;
  QString updated;
  QString content;
  QString category;
};

constexpr QStringView kAtomNamespace = u"http://www.w3.org/2005/Atom";

// The root must be a feed in the Atom namespace. Children other than entry are skipped. Inside an
// entry, id, title, updated and content keep their text and category keeps its term, while
// anything else is skipped.
std::optional<QList<AtomEntry>> ReadAtomEntries(const QByteArray& bytes, QString& error) {
  QList<AtomEntry> entries;
  QXmlStreamReader reader(bytes);
  if (!reader.readNextStartElement() || reader.name() != u"feed"_s ||
      reader.namespaceUri() != kAtomNamespace) {
    error = u"it is not an Atom feed"_s;
    return std::nullopt;
  }
  while (reader.readNextStartElement()) {
    if (reader.name() != u"entry"_s) {
      reader.skipCurrentElement();
      continue;
    }
    AtomEntry entry;
    while (reader.readNextStartElement()) {
      const QStringView name = reader.name();
      if (name == u"category"_s) {
        entry.category = reader.attributes().value(u"term"_s).toString();
        reader.skipCurrentElement();
      } else if (name == u"id"_s) {
        entry.id = reader.readElementText();
      } else if (name == u"title"_s) {
        entry.title = reader.readElementText();
      } else if (name == u"updated"_s) {
        entry.updated = reader.readElementText();
      } else if (name == u"content"_s) {
        entry.content = reader.readElementText();
      } else {
        reader.skipCurrentElement();
      }
    }
    entries.append(std::move(entry));
  }
  // A parse error stops reading, and the whole file is refused with its line and reason.
  if (reader.hasError()) {
    error = u"it is not a well-formed Atom feed (line %1: %2)"_s.arg(reader.lineNumber())
                .arg(reader.errorString());
    return std::nullopt;
  }
  return entries;
}

}  // namespace

std::optional<QByteArray> AtomWithNotice(const QByteArray& existing, const NoticeSink& sink,
                                         const NoticeMessage& message, QString& error, int keep) {
  QList<AtomEntry> entries;
  // An empty or whitespace-only file starts a new feed.
  if (!existing.trimmed().isEmpty()) {
    std::optional<QList<AtomEntry>> read = ReadAtomEntries(existing, error);
    if (!read) return std::nullopt;
    entries = std::move(*read);
  }
  QList<AtomEntry> added;
  for (const NoticeChange& change : message.changes) {
    // A change whose id is already in the feed is passed over, so a message sent again adds no
    // duplicate entries.
    const QString id = u"urn:uuid:"_s + change.uid;
    const bool there = std::any_of(entries.cbegin(), entries.cend(),
                                   [&id](const AtomEntry& entry) { return entry.id == id; });
    if (there) continue;
    // Prepending reverses the new changes, so the last-found comes first among them.
    added.prepend({id, EscapedControls(change.kind) + u": "_s + EscapedControls(change.domain),
                   NoticeTime(change.time),
                   EscapedControls(change.oldText) + u" -> "_s + EscapedControls(change.newText) +
                       u" (site "_s + EscapedControls(change.site) + u')',
                   change.kind});
  }
  // The entries are then sorted newest first by the `updated` text. Times written by NoticeTime
  // share one UTC format, so their text order is their time order.
  entries = added + entries;
  // Newest first; entries of the same time keep the order they came in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AtomEntry& a, const AtomEntry& b) { return a.updated > b.updated; });
  // Only the newest `keep` entries stay.
  if (entries.size() > keep) entries.resize(keep);

  QByteArray bytes;
  QXmlStreamWriter writer(&bytes);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  writer.writeStartDocument();
  writer.writeDefaultNamespace(kAtomNamespace.toString());
  writer.writeStartElement(u"feed"_s);
  // The feed keeps its id while it stays at its place.
  writer.writeTextElement(
      u"id"_s,
      u"urn:uuid:"_s + QUuid::createUuidV5(QUuid(), sink.file).toString(QUuid::WithoutBraces));
  writer.writeTextElement(u"title"_s, EscapedControls(sink.title));
  // The feed's updated time is its newest entry's, or the message's time when no entry is kept.
  writer.writeTextElement(u"updated"_s,
                          entries.isEmpty() ? NoticeTime(message.made) : entries.first().updated);
  writer.writeStartElement(u"author"_s);
  writer.writeTextElement(u"name"_s, u"Corvand"_s);
  writer.writeEndElement();
  for (const AtomEntry& entry : std::as_const(entries)) {
    writer.writeStartElement(u"entry"_s);
    writer.writeTextElement(u"id"_s, entry.id);
    writer.writeTextElement(u"title"_s, entry.title);
    writer.writeTextElement(u"updated"_s, entry.updated);
    writer.writeStartElement(u"category"_s);
    writer.writeAttribute(u"term"_s, entry.category);
    writer.writeEndElement();
    writer.writeStartElement(u"content"_s);
    // writeCharacters escapes markup, so the content stays plain text.
    writer.writeAttribute(u"type"_s, u"text"_s);
    writer.writeCharacters(entry.content);
    writer.writeEndElement();
    writer.writeEndElement();
  }
  writer.writeEndElement();
  writer.writeEndDocument();
  return bytes;
}

}  // namespace corvand
