// A loopback server for the reply fuzzer: every connection gets the reply bytes set last,
// after the request head has been read, and is then closed, gracefully or by a reset.
#pragma once

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

namespace corvand::fuzz {

class OneReplyServer {
 public:
  OneReplyServer();  // listens on 127.0.0.1 at a free port; aborts when it cannot
  ~OneReplyServer();
  OneReplyServer(const OneReplyServer&) = delete;
  OneReplyServer& operator=(const OneReplyServer&) = delete;

  int Port() const { return port_; }
  // The reply for the next connections; `reset` ends each with a TCP reset instead of a FIN.
  void SetReply(QByteArray reply, bool reset);

 private:
  void Serve();
  void Answer(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  QByteArray reply_;
  bool reset_ = false;
  std::thread thread_;
};

}  // namespace corvand::fuzz
