#include "one_reply_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvand::fuzz {
namespace {

// A request head is small; a client that sends more, or nothing, is cut off.
constexpr int kReadWaitMs = 2000;
// Head reading stops at 64 KiB even without a blank line, so a client that never ends its head
// cannot grow the buffer without limit.
constexpr qsizetype kMaxHead = 64 * 1024;

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

OneReplyServer::OneReplyServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one, and Port()
  // returns it.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback reply server");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

OneReplyServer::~OneReplyServer() {
  // Serve checks stopping_ after each poll of at most 100 ms, so join returns within about that
  // long.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void OneReplyServer::SetReply(QByteArray reply, bool reset) {
  const std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
  reset_ = reset;
}

void OneReplyServer::Serve() {
  while (!stopping_) {
    // A short timeout rather than a blocking accept, so the loop sees stopping_ soon after the
    // destructor sets it.
    if (!WaitReadable(listener_, 100)) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
  }
}

void OneReplyServer::Answer(int connection) {
  QByteArray reply;
  bool reset = false;
  {
    const std::lock_guard lock(mutex_);
    // Copied under the lock, so a SetReply during this answer never changes the bytes mid-send; it
    // applies from the next connection.
    reply = reply_;
    reset = reset_;
  }
  // Read the whole head first: closing with unread bytes would reset the connection even
  // when the input asked for a graceful close.
  QByteArray head;
  char buffer[4096];
  while (!head.contains("\r\n\r\n") && head.size() < kMaxHead &&
         WaitReadable(connection, kReadWaitMs)) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, n);
  }
  qsizetype sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = ::send(connection, reply.constData() + sent,
                             static_cast<size_t>(reply.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) break;  // the client gave up early, as it may
    sent += n;
  }
  if (reset) {
    // Linger on with a zero timeout makes close send a reset and drop unsent data; the other
    // branch sends a FIN first.
    const linger abortive{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  } else {
    ::shutdown(connection, SHUT_WR);
  }
  ::close(connection);
}

}  // namespace corvand::fuzz
