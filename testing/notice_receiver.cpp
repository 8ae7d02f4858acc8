/*
 * Answers notices sent to local HTTP endpoints, one path per kind, and records each request
 * together with what was wrong with it. Each POST goes from the route lambda to Handle. Handle has
 * Check parse the body, compare it byte for byte with a compact re-serialization of the expected
 * layout, and verify tokens and signatures. Handle then records the notice under mutex_ and
 * applies any refusal or hold a test set up. Refuse, HoldNextReply, WaitUntilHeld and Release
 * share that mutex and the condition variable changed_ with the handler threads.
 */
#include "notice_receiver.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <stdexcept>

namespace corvand::test {

using namespace Qt::Literals::StringLiterals;

// A key longer than the 64-byte SHA-256 block is hashed first, and the key is then zero-padded to
// 64 bytes; the result is SHA256((k^0x5c) + SHA256((k^0x36) + message)). A 100-byte key becomes
// its 32-byte digest plus 32 zero bytes, and a 10-byte key gets 54 zero bytes.
QByteArray HmacSha256(const QByteArray& key, const QByteArray& message) {
  constexpr int kBlock = 64;
  QByteArray k =
      key.size() > kBlock ? QCryptographicHash::hash(key, QCryptographicHash::Sha256) : key;
  k.resize(kBlock, '\0');
  QByteArray inner(kBlock, '\0');
  QByteArray outer(kBlock, '\0');
  for (int i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  return QCryptographicHash::hash(
      outer + QCryptographicHash::hash(inner + message, QCryptographicHash::Sha256),
      QCryptographicHash::Sha256);
}

namespace {

QByteArray Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The comparison ignores order; any missing or extra key makes it false.
bool SameKeys(const QJsonObject& object, QStringList keys) {
  QStringList have = object.keys();
  have.sort();
  keys.sort();
  return have == keys;
}

// The robots refuse a timestamp more than an hour from their clock.
bool Recent(qint64 timestamp, qint64 now) {
  // A value above 100,000,000,000 is taken as milliseconds, so the window becomes 3,600,000
  // instead of 3600. Check passes seconds for one kind and milliseconds for another, and both get
  // the same hour.
  return std::llabs(now - timestamp) <= qint64{3600} * (now > 100'000'000'000 ? 1000 : 1);
}

QString NoticeIdOf(const QString& text) {
  // The id must be the last line: a newline, "notice ", then 36 hex digits or hyphens, with
  // nothing after. Without a match the id is an empty string.
  static const QRegularExpression line(u"\nnotice ([0-9a-f-]{36})\\z"_s);
  return line.match(text).captured(1);
}

// What the robot says to a request it takes or refuses.
QByteArray RobotReply(const QString& kind, int code, const QString& words) {
  // The "feishu" kind answers with code, data and msg; every other kind answers with errcode and
  // errmsg.
  if (kind == u"feishu"_s) {
    return Compact({{u"code"_s, code}, {u"data"_s, QJsonObject()}, {u"msg"_s, words}});
  }
  return Compact({{u"errcode"_s, code}, {u"errmsg"_s, words}});
}

}  // namespace

NoticeReceiver::NoticeReceiver(Secrets secrets)
    : secrets_(std::move(secrets)), server_(std::make_unique<httplib::Server>()) {
  // kind points at a string literal, which lives for the whole program, so the inner handler may
  // keep the pointer.
  const auto route = [this](const char* kind) {
    return [this, kind](const httplib::Request& request, httplib::Response& response) {
      Handle(QString::fromLatin1(kind), request, response);
    };
  };
  server_->Post("/hook", route("webhook"));
  server_->Post("/robot/send", route("dingtalk"));
  server_->Post("/cgi-bin/webhook/send", route("wecom"));
  // The pattern accepts any token after the prefix; Check then rejects a target whose token is not
  // feishuToken.
  server_->Post(R"(/open-apis/bot/v2/hook/.*)", route("feishu"));
  // Binding before the thread starts makes port_ known as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the notice receiver cannot listen");
  // The loop after this waits until the server runs, so a request sent right after construction is
  // not refused.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

NoticeReceiver::~NoticeReceiver() {
  // Releasing first wakes any handler waiting in a held reply; without it, that handler would wait
  // on released_ for good.
  Release();
  server_->stop();
  thread_.join();
}

// Any kind other than the three robots gets the plain webhook path.
QString NoticeReceiver::Url(const QString& kind) const {
  const QString base = u"http://127.0.0.1:"_s + QString::number(port_);
  if (kind == u"dingtalk"_s) {
    return base + u"/robot/send?access_token="_s + QString::fromLatin1(secrets_.dingTalkToken);
  }
  if (kind == u"wecom"_s) {
    return base + u"/cgi-bin/webhook/send?key="_s + QString::fromLatin1(secrets_.weComKey);
  }
  if (kind == u"feishu"_s) {
    return base + u"/open-apis/bot/v2/hook/"_s + QString::fromLatin1(secrets_.feishuToken);
  }
  return base + u"/hook"_s;
}

void NoticeReceiver::Refuse(int count, int status) {
  const std::lock_guard lock(mutex_);
  // This replaces any count still left rather than adding to it.
  refuse_ = count;
  refuseStatus_ = status;
}

void NoticeReceiver::HoldNextReply() {
  const std::lock_guard lock(mutex_);
  holdNext_ = true;
  // Clearing released_ keeps an earlier Release from letting this hold pass at once.
  released_ = false;
}

bool NoticeReceiver::WaitUntilHeld(std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  // Returns true as soon as a handler is inside the hold, and false if none arrives within `most`.
  // holding_ turns false again after Release, so a call made after the release waits out the full
  // time.
  return changed_.wait_for(lock, most, [this] { return holding_; });
}

void NoticeReceiver::Release() {
  {
    const std::lock_guard lock(mutex_);
    // released_ stays true until the next HoldNextReply. Notifying after the lock is dropped lets
    // the woken handler take the mutex at once.
    released_ = true;
  }
  changed_.notify_all();
}

QList<ReceivedNotice> NoticeReceiver::Received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

QList<ReceivedNotice> NoticeReceiver::Distinct() const {
  QList<ReceivedNotice> distinct;
  QSet<QString> seen;
  for (const ReceivedNotice& notice : Received()) {
    // Requests with a problem and refused ones never count. Of several with the same id, only the
    // first in arrival order is kept.
    if (!notice.problem.isEmpty() || notice.refused) continue;
    if (seen.contains(notice.messageId)) continue;
    seen.insert(notice.messageId);
    distinct.append(notice);
  }
  return distinct;
}

QString NoticeReceiver::Check(const QString& kind, const httplib::Request& request,
                              ReceivedNotice& notice) const {
  // text and messageId below are filled before any test can fail, so a rejected notice still shows
  // what was sent.
  const QByteArray body = notice.body;
  const QJsonObject json = QJsonDocument::fromJson(body).object();
  // This is an exact string match, so "application/json" alone, or different casing or spacing,
  // fails.
  if (request.get_header_value("Content-Type") != "application/json; charset=utf-8") {
    return u"Content-Type is not application/json; charset=utf-8"_s;
  }
  const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
  if (kind == u"webhook"_s) {
    // For the webhook, the text is the whole body and the id is its "id" field.
    notice.text = QString::fromUtf8(body);
    notice.messageId = json.value(u"id"_s).toString();
    if (!SameKeys(json, {u"id"_s, u"run"_s, u"changes"_s})) return u"not the webhook's keys"_s;
    const QJsonObject run = json.value(u"run"_s).toObject();
    const QJsonArray changes = json.value(u"changes"_s).toArray();
    // run.changes must equal the number of entries in the top-level changes array, e.g. 3 for an
    // array of three.
    if (!SameKeys(run, {u"time"_s, u"changes"_s}) ||
        run.value(u"changes"_s).toInt() != changes.size()) {
      return u"not the run's keys"_s;
    }
    for (const QJsonValue& change : changes) {
      if (!SameKeys(change.toObject(),
                    {u"id"_s, u"domain"_s, u"kind"_s, u"old"_s, u"new"_s, u"site"_s, u"time"_s})) {
        return u"not a change's keys"_s;
      }
    }
    // The header must repeat the body's id exactly.
    if (request.get_header_value("Idempotency-Key") != notice.messageId.toStdString()) {
      return u"Idempotency-Key is not the message's id"_s;
    }
    if (!secrets_.webhookHeader.isEmpty()) {
      // The name is the part before the first colon and the value is the second part, trimmed:
      // "X-Token: abc" expects a header X-Token with the value abc.
      const QList<QByteArray> header = secrets_.webhookHeader.split(':');
      if (request.get_header_value(header.value(0).toStdString()) !=
          header.value(1).trimmed().toStdString()) {
        return u"the header "_s + QString::fromLatin1(header.value(0)) + u" is missing or wrong"_s;
      }
    }
    // QJsonObject keeps its keys sorted, so this requires no whitespace and keys in sorted order,
    // and a repeated key in the body also fails.
    return Compact(json) == body ? QString() : u"the body is not compact JSON as sent"_s;
  }
  if (kind == u"feishu"_s) {
    notice.text = json.value(u"content"_s).toObject().value(u"text"_s).toString();
    notice.messageId = NoticeIdOf(notice.text);
    // request.target includes any query, so a query string after the token also fails.
    if (QByteArray::fromStdString(request.target) !=
        "/open-apis/bot/v2/hook/" + secrets_.feishuToken) {
      return u"the hook's token is wrong"_s;
    }
    QJsonObject expected{{u"msg_type"_s, u"text"_s},
                         {u"content"_s, QJsonObject{{u"text"_s, notice.text}}}};
    if (!secrets_.feishuSecret.isEmpty()) {
      // The timestamp is a string of seconds, checked against the current time in seconds.
      const QString timestamp = json.value(u"timestamp"_s).toString();
      if (!Recent(timestamp.toLongLong(), nowMs / 1000)) return u"timestamp"_s;
      const QByteArray sign =
          HmacSha256(timestamp.toLatin1() + '\n' + secrets_.feishuSecret, {}).toBase64();
      if (json.value(u"sign"_s).toString().toLatin1() != sign) return u"sign"_s;
      expected.insert(u"timestamp"_s, timestamp);
      expected.insert(u"sign"_s, QString::fromLatin1(sign));
    }
    // With a secret, the expected body holds four keys, so timestamp and sign are part of the byte
    // comparison too.
    return Compact(expected) == body ? QString() : u"not the message format"_s;
  }
  // DingTalk and WeCom share the text message's layout.
  notice.text = json.value(u"text"_s).toObject().value(u"content"_s).toString();
  notice.messageId = NoticeIdOf(notice.text);
  // Both kinds must send exactly msgtype and text.content.
  const QByteArray expectedBody =
      Compact({{u"msgtype"_s, u"text"_s}, {u"text"_s, QJsonObject{{u"content"_s, notice.text}}}});
  if (expectedBody != body) return u"not the message format"_s;
  const QByteArray target = QByteArray::fromStdString(request.target);
  if (kind == u"wecom"_s) {
    // Only the key may follow in the query; any added parameter fails.
    if (target != "/cgi-bin/webhook/send?key=" + secrets_.weComKey) return u"invalid webhook url"_s;
    // The limit is on UTF-8 bytes, not characters: 683 three-byte characters (2049 bytes) fail.
    if (notice.text.toUtf8().size() > 2048) return u"content exceed max length"_s;
    return {};
  }
  QByteArray expectedTarget = "/robot/send?access_token=" + secrets_.dingTalkToken;
  if (!secrets_.dingTalkSecret.isEmpty()) {
    // Here the timestamp is a query parameter in milliseconds, so Recent gets nowMs.
    const QByteArray timestamp = QByteArray::fromStdString(request.get_param_value("timestamp"));
    if (!Recent(timestamp.toLongLong(), nowMs)) return u"timestamp"_s;
    const QByteArray sign =
        HmacSha256(secrets_.dingTalkSecret, timestamp + '\n' + secrets_.dingTalkSecret).toBase64();
    // The base64 signature is percent-encoded, so its '+', '/' and '=' appear escaped, and the
    // three parameters must come in exactly this order.
    expectedTarget += "&timestamp=" + timestamp + "&sign=" + sign.toPercentEncoding();
  }
  // Without a secret, the target must carry the token alone, with no timestamp or sign.
  return target == expectedTarget ? QString() : u"sign not match"_s;
}

void NoticeReceiver::Handle(const QString& kind, const httplib::Request& request,
                            httplib::Response& response) {
  ReceivedNotice notice;
  notice.kind = kind;
  notice.target = QByteArray::fromStdString(request.target);
  notice.body = QByteArray::fromStdString(request.body);
  // Check runs before the lock is taken, so parsing does not hold up other handlers or the test's
  // calls.
  notice.problem = Check(kind, request, notice);
  std::unique_lock lock(mutex_);
  // A refused request is still recorded, with its problem and with refused set. The reply uses
  // refuseStatus_ and the robot JSON layout, even for the webhook kind.
  if (refuse_ > 0) {
    --refuse_;
    notice.refused = true;
    received_.append(notice);
    response.status = refuseStatus_;
    response.set_content(RobotReply(kind, 9499, u"too many requests"_s).toStdString(),
                         "application/json");
    return;
  }
  received_.append(notice);
  if (holdNext_) {
    holdNext_ = false;
    // The wait releases the mutex while it blocks, so other requests and the test's calls go on;
    // holding_ lets WaitUntilHeld see that this request is being held.
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    holding_ = false;
  }
  if (kind == u"webhook"_s) {
    // The webhook gets 400, with the problem as plain text, when anything was wrong.
    response.status = notice.problem.isEmpty() ? 200 : 400;
    response.set_content(notice.problem.toStdString(), "text/plain");
    return;
  }
  // Robots always answer 200; a problem shows only in the JSON, as a kind-specific nonzero code
  // and in the message words.
  const int code = !notice.problem.isEmpty() ? (kind == u"feishu"_s ? 19021 : 310000) : 0;
  response.status = 200;
  response.set_content(
      RobotReply(kind, code, notice.problem.isEmpty() ? u"ok"_s : notice.problem).toStdString(),
      "application/json");
}

}  // namespace corvand::test
