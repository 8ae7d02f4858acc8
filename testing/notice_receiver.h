// A stand-in for the places notices go, on 127.0.0.1: a plain webhook and the DingTalk, WeCom
// and Feishu group robots, each at the path the real one has. Every request is checked against
// the kind's format byte for byte (the body must be exactly the layout the service documents,
// no key more or less) and, where a secret is set, its signature is computed here again with an
// HMAC of this file's own; the reply is the service's own (200 with errcode 0, or its error
// code and words). A test may have the next requests refused, or hold a reply until it lets
// go (to kill the sender between its send and its record).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace corvand::test {

struct ReceivedNotice {
  QString kind;  // "webhook", "dingtalk", "wecom", "feishu"
  QByteArray target;
  QByteArray body;
  QString text;          // a robot's text, the webhook's body
  QString messageId;     // the webhook's id, or the robot text's "notice ID" line
  QString problem;       // empty: the request was right and was taken
  bool refused = false;  // answered with a failure the test asked for
};

// HMAC-SHA256 written out from its definition (RFC 2104) over SHA-256, so the check does not
// share the sender's code.
QByteArray HmacSha256(const QByteArray& key, const QByteArray& message);

class NoticeReceiver {
 public:
  struct Secrets {
    QByteArray dingTalkToken = "ding-token";
    QByteArray dingTalkSecret;  // empty: unsigned requests expected
    QByteArray weComKey = "wecom-key";
    QByteArray feishuToken = "feishu-token";
    QByteArray feishuSecret;
    QByteArray webhookHeader;  // "Name: value" the webhook must carry; empty: none
  };
  explicit NoticeReceiver(Secrets secrets);
  ~NoticeReceiver();

  int Port() const { return port_; }
  QString Url(const QString& kind) const;  // the address a sink of that kind is given

  // The next `count` requests are answered `status` (a robot's error for the robots).
  void Refuse(int count, int status = 500);
  // The next request is taken and recorded, but its reply waits until Release.
  void HoldNextReply();
  bool WaitUntilHeld(std::chrono::milliseconds most);
  void Release();

  QList<ReceivedNotice> Received() const;
  // The messages taken, one for each message id: a repeat of an id is what a receiver drops.
  QList<ReceivedNotice> Distinct() const;

 private:
  void Handle(const QString& kind, const httplib::Request& request, httplib::Response& response);
  QString Check(const QString& kind, const httplib::Request& request, ReceivedNotice& notice) const;

  Secrets secrets_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  QList<ReceivedNotice> received_;
  int refuse_ = 0;
  int refuseStatus_ = 500;
  bool holdNext_ = false;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace corvand::test
