// What a notice looks like on the wire for each kind of sink: the webhook's JSON, the robots'
// messages with their signatures, the mail, the Atom file. Pure: the time and the message come
// in, bytes go out, so tests hold the exact bytes.
#pragma once

#include "history/notice_ledger.h"
#include "notify/notice_sinks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

namespace corvand {

// One POST of JSON.
struct HttpNotice {
  QByteArray url;
  QList<std::pair<QByteArray, QByteArray>> headers;  // Content-Type first
  QByteArray body;
};

// The plain text of a notice, as robots and mail show it: the title, then one line a change
// ("no-longer-filed: a.example: 京ICP备11111111号 -> not-filed (site builtin)"), then the
// message's id, by which a repeat of it can be told. Control characters of outside text are
// escaped.
QString NoticeText(const QString& title, const NoticeMessage& message);

// How many bytes of text a sink's message may carry (0: no limit), and the changes split into
// parts that fit, in order. A mail and an Atom file take every change at once.
qsizetype NoticeTextLimit(NoticeKind kind);
QList<QList<NoticeChange>> SplitNotice(NoticeKind kind, const QString& title,
                                       const QList<NoticeChange>& changes);

// The signatures the robots ask for when a secret is set: HMAC-SHA256, in base64.
// DingTalk: of "TIMESTAMP\nSECRET" keyed with the secret, TIMESTAMP in milliseconds.
QByteArray DingTalkSignature(const QByteArray& secret, qint64 timestampMs);
// Feishu: of nothing, keyed with "TIMESTAMP\nSECRET", TIMESTAMP in seconds.
QByteArray FeishuSignature(const QByteArray& secret, qint64 timestampS);

// The request a sink of kind webhook, dingtalk, wecom or feishu sends, signed at `now`.
HttpNotice NoticeRequest(const NoticeSink& sink, const NoticeMessage& message,
                         std::chrono::system_clock::time_point now);

// What a reply says about the message: nullopt when it was taken; else why not ("HTTP 403",
// "errcode 310000: sign not match"). The robots answer 200 with their own error code.
std::optional<QString> NoticeReplyProblem(NoticeKind kind, long httpStatus, const QByteArray& body);

// The whole mail, headers and body, in CRLF lines: UTF-8 throughout, the subject as an RFC 2047
// word and the text in base64, so no server or client in between changes a byte of it. Its
// Message-ID is the message's id, the same at every try.
QByteArray MailNotice(const NoticeSink& sink, const NoticeMessage& message);

// The Atom feed `existing` (empty: none yet) with the message's changes as entries, newest
// first, at most `keep`; an entry already there (the same change sent again) is not repeated.
// nullopt when `existing` is not such a feed, and then `error` says why.
inline constexpr int kAtomEntriesKept = 500;
std::optional<QByteArray> AtomWithNotice(const QByteArray& existing, const NoticeSink& sink,
                                         const NoticeMessage& message, QString& error,
                                         int keep = kAtomEntriesKept);

// A time as the notices write it: "2024-05-01T08:30:00Z".
QString NoticeTime(std::chrono::system_clock::time_point time);

}  // namespace corvand
