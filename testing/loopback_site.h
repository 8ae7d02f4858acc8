// A scriptable lookup site on 127.0.0.1 for tests and benchmarks.
//
// It binds a free port, records every raw request it receives, and answers each connection
// with a canned raw reply: a list of steps (send bytes, pause, trickle, close, reset, hold the
// connection open). It serves on threads of its own, so the test's thread may block in a
// fetch while the site answers. Every member function is thread-safe.
//
//   LoopbackSite site;
//   site.Enqueue(SiteStep::Reply(LoopbackSite::OkReply("<html>...</html>")));
//   auto endpoint = ParseLookupBaseUrl(site.BaseUrl());   // http://127.0.0.1:<port>/search/
//   ... fetch ...
//   EXPECT_EQ(site.Requests().size(), 1);
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace corvand::test {

// One step of a canned reply. Steps run in order once the request has been read.
struct SiteStep {
  enum class Kind {
    Send,      // write `bytes`
    Pause,     // wait `delay`, sending nothing
    Trickle,   // write `bytes` one byte at a time, `delay` after each
    Close,     // close the connection gracefully (FIN); later steps are skipped
    Reset,     // close with SO_LINGER 0, so the client sees a reset; later steps are skipped
    HoldOpen,  // keep the connection open, silent, until the client closes it
  };
  Kind kind = Kind::Close;
  QByteArray bytes;
  std::chrono::milliseconds delay{0};

  static SiteStep Send(QByteArray bytes) { return {Kind::Send, std::move(bytes), {}}; }
  static SiteStep Pause(std::chrono::milliseconds span) { return {Kind::Pause, {}, span}; }
  static SiteStep Trickle(QByteArray bytes, std::chrono::milliseconds perByte) {
    return {Kind::Trickle, std::move(bytes), perByte};
  }
  static SiteStep Close() { return {Kind::Close, {}, {}}; }
  static SiteStep Reset() { return {Kind::Reset, {}, {}}; }
  static SiteStep HoldOpen() { return {Kind::HoldOpen, {}, {}}; }

  // The commonest reply: these raw bytes, then a graceful close.
  static QList<SiteStep> Reply(QByteArray raw) { return {Send(std::move(raw)), Close()}; }
};

// A reply is its steps; when they run out without Close, Reset or HoldOpen, the site closes
// gracefully.
using CannedReply = QList<SiteStep>;

class LoopbackSite {
 public:
  // Picks the reply for one connection from its raw request. Called on the site's threads,
  // possibly on several at once.
  using Script = std::function<CannedReply(const QByteArray& request)>;

  // Answers connections in turn with the replies queued by Enqueue. With the queue empty, a
  // connection gets "HTTP/1.1 404 Not Found" with an empty body.
  LoopbackSite();
  // Answers every connection with what `script` returns for its request.
  explicit LoopbackSite(Script script);
  // Stops accepting, ends every connection (held ones included) and joins the threads.
  ~LoopbackSite();

  LoopbackSite(const LoopbackSite&) = delete;
  LoopbackSite& operator=(const LoopbackSite&) = delete;

  void Enqueue(CannedReply reply);

  quint16 Port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  QString BaseUrl(QStringView path = u"/search/") const;
  // Each request's raw bytes up to and including its empty line, and the body its
  // Content-Length announces, in the order they were read.
  // A connection closed before its empty line came contributes what it sent, if anything.
  QList<QByteArray> Requests() const;
  // Connections accepted so far, with or without a request.
  int Connections() const;

  // Stops listening, as a site that went down: connections to its port are refused (the port
  // stays bound, so nothing else takes it) until ComeBack listens on it again. Connections
  // already accepted are served to their end. Either may be called from a Script.
  void GoDown();
  void ComeBack();
  bool IsDown() const;

  // A 200 reply with Content-Length, ready to Send.
  static QByteArray OkReply(QByteArrayView body,
                            QByteArrayView contentType = "text/html; charset=UTF-8");

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port that refuses connections for as long as this object lives: the port is
// bound but never listened on, so nothing else can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  quint16 Port() const { return port_; }

 private:
  int fd_ = -1;
  quint16 port_ = 0;
};

}  // namespace corvand::test
