#include "loopback_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvand::test {

namespace {

// A request larger than this is not a lookup; the site stops reading and answers anyway.
constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

// Reads errno, so it must be called right after the failing system call.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("loopback site: ") + what + ": " + std::strerror(errno));
}

sockaddr_in Loopback(quint16 port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address go in network byte order.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds a fresh socket to 127.0.0.1 on `port` (0: a free one) and returns it with its port.
// Connections closed by the site linger on the port; binding it again takes SO_REUSEADDR.
std::pair<int, quint16> BindPort(quint16 port) {
  // CLOEXEC keeps the socket out of any child process a test might start.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address = Loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    Fail("bind");
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    Fail("getsockname");
  }
  // With `port` 0 the kernel picks one, so getsockname is what reveals it.
  return {fd, ntohs(address.sin_port)};
}

std::pair<int, quint16> BindFreePort() {
  return BindPort(0);
}

}  // namespace

struct LoopbackSite::State {
  int listenFd = -1;
  // Never drained once written, so every later poll on it returns at once.
  int wakeRead = -1;  // readable once the site stops; every wait watches it
  int wakeWrite = -1;
  int pauseRead = -1;  // readable when the site goes down; the acceptor watches it
  int pauseWrite = -1;
  QMutex upDownMutex;  // GoDown and ComeBack, one at a time
  bool down = false;
  quint16 port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable QMutex mutex;
  Script script;
  QList<CannedReply> queue;
  QList<QByteArray> requests;
  int connections = 0;

  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Only the acceptor adds and reaps entries, and the destructor reads them only after joining it,
  // so no lock is needed.
  std::vector<Connection> live;  // touched by the acceptor thread, then by the destructor

  // Waits until `fd` is ready for `events` or the site stops; false on stop or time-out.
  // A negative `timeoutMs` waits without limit.
  bool WaitFor(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {wakeRead, POLLIN, 0}};
    // With no fd, only the wake pipe is watched and the poll times out, which is how Sleep waits:
    // Sleep(50ms) polls the pipe for 50 ms and returns early only on stop.
    const nfds_t count = fd >= 0 ? 2 : 1;
    pollfd* first = fd >= 0 ? fds : fds + 1;
    for (;;) {
      const int ready = ::poll(first, count, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || stopping.load()) return false;
      return fd >= 0 && fds[0].revents != 0;
    }
  }

  void Sleep(std::chrono::milliseconds span) const {
    WaitFor(-1, 0, static_cast<int>(span.count()));
  }

  bool SendAll(int fd, QByteArrayView bytes) const {
    while (!bytes.isEmpty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
      const ssize_t sent =
          ::send(fd, bytes.data(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes = bytes.sliced(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!WaitFor(fd, POLLOUT, -1)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  static qsizetype BodyLength(QByteArrayView head) {
    for (qsizetype at = 0; at < head.size();) {
      qsizetype next = head.indexOf("\r\n", at);
      if (next < 0) next = head.size();
      const QByteArrayView line = head.sliced(at, next - at);
      at = next + 2;
      // Header names are matched case-insensitively: "content-length: 12" has 18 characters, its
      // tail " 12" trims to 12.
      if (line.size() > 15 && line.first(15).compare("Content-Length:", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qsizetype length = line.sliced(15).trimmed().toLongLong(&ok);
        // Capped so a huge announced length cannot make the reader wait for more than it would
        // ever keep.
        if (ok && length > 0) return std::min<qsizetype>(length, kMaxRequestBytes);
      }
    }
    return 0;
  }

  QByteArray ReadRequest(int fd) const {
    QByteArray request;
    char buffer[4096];
    for (;;) {
      const qsizetype end = request.indexOf("\r\n\r\n");
      if (end >= 0) {
        // A POST's body follows its head: as long as its Content-Length says.
        const qsizetype whole = end + 4 + BodyLength(QByteArrayView(request).first(end + 2));
        if (request.size() >= whole || request.size() >= kMaxRequestBytes) {
          // Bytes beyond the announced body are dropped from what is recorded.
          return request.left(whole);
        }
      } else if (request.size() >= kMaxRequestBytes) {
        return request;
      }
      if (!WaitFor(fd, POLLIN, -1)) return request;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        request.append(buffer, got);
      } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return request;
      }
    }
  }

  // Reads and drops whatever the client sends until it closes or the site stops.
  void HoldUntilClientCloses(int fd) const {
    char buffer[4096];
    // POLLRDHUP wakes the wait when the client shuts down its side, not only when it sends.
    while (WaitFor(fd, POLLIN | POLLRDHUP, -1)) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got == 0) return;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    }
  }

  CannedReply NextReply(const QByteArray& request) {
    Script chosen;
    {
      const QMutexLocker lock(&mutex);
      // A script, when given, takes precedence, and the queue is not consulted.
      if (!script && !queue.isEmpty()) return queue.takeFirst();
      chosen = script;
    }
    // Called outside the lock so scripts may run on several connections at once and may call
    // GoDown or ComeBack.
    if (chosen) return chosen(request);
    return SiteStep::Reply(
        QByteArrayLiteral("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  }

  void Serve(int fd) {
    const QByteArray request = ReadRequest(fd);
    // Empty requests are not recorded, though the connection still counts and still gets a reply.
    if (!request.isEmpty()) {
      const QMutexLocker lock(&mutex);
      requests.append(request);
    }
    bool open = true;
    if (!stopping.load()) {
      const CannedReply reply = NextReply(request);
      for (const SiteStep& step : reply) {
        if (!open || stopping.load()) break;
        switch (step.kind) {
          case SiteStep::Kind::Send:
            open = SendAll(fd, step.bytes);
            break;
          case SiteStep::Kind::Pause:
            Sleep(step.delay);
            break;
          case SiteStep::Kind::Trickle:
            for (qsizetype i = 0; open && i < step.bytes.size() && !stopping.load(); ++i) {
              open = SendAll(fd, QByteArrayView(step.bytes).sliced(i, 1));
              // The delay also follows the last byte.
              Sleep(step.delay);
            }
            break;
          case SiteStep::Kind::Close:
            open = false;
            break;
          case SiteStep::Kind::Reset: {
            const linger hardClose{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
            ::close(fd);
            // Marks the socket gone so the graceful close below is skipped.
            fd = -1;
            open = false;
            break;
          }
          case SiteStep::Kind::HoldOpen:
            HoldUntilClientCloses(fd);
            open = false;
            break;
        }
      }
    }
    if (fd >= 0) {
      // FIN first; leftover unread bytes would otherwise turn the close into a reset.
      ::shutdown(fd, SHUT_WR);
      char buffer[4096];
      // Non-blocking, so this drains only what has already arrived.
      while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
      ::close(fd);
    }
  }

  void ReapFinished() {
    for (auto it = live.begin(); it != live.end();) {
      // A thread whose flag is set has finished Serve, so the join returns at once.
      if (it->done->load()) {
        it->thread.join();
        it = live.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Waits for a connection to accept; false once the site stops or goes down.
  bool WaitForConnection() const {
    pollfd fds[3] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}, {pauseRead, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, 3, -1);
      if (ready < 0 && errno == EINTR) continue;
      // A byte on the pause pipe ends only the acceptor; connection threads keep running.
      if (ready <= 0 || stopping.load() || fds[2].revents != 0) return false;
      return fds[0].revents != 0;
    }
  }

  void Listen() {
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    if (::listen(listenFd, 128) != 0) Fail("listen");
    // Used by ComeBack after GoDown, when the port is bound but not yet listening.
    acceptor = std::thread([this] { Accept(); });
  }

  void Accept() {
    while (WaitForConnection()) {
      // Non-blocking, so accept does not block when a connection vanished between poll and accept,
      // and so every later read and write goes through WaitFor.
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        const QMutexLocker lock(&mutex);
        ++connections;
      }
      // Reaping on each accept keeps the list from growing over a long run.
      ReapFinished();
      auto done = std::make_shared<std::atomic<bool>>(false);
      live.push_back({std::thread([this, fd, done] {
                        Serve(fd);
                        done->store(true);
                      }),
                      done});
    }
  }
};

LoopbackSite::LoopbackSite() : LoopbackSite(Script{}) {}

LoopbackSite::LoopbackSite(Script script) : state_(std::make_unique<State>()) {
  state_->script = std::move(script);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) Fail("pipe");
  state_->wakeRead = wake[0];
  state_->wakeWrite = wake[1];
  // The wake pipe is made first so every wait has it to watch from the start.
  const auto [fd, port] = BindFreePort();
  state_->listenFd = fd;
  state_->port = port;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::listen(fd, 128) != 0) {
    ::close(fd);
    ::close(wake[0]);
    ::close(wake[1]);
    Fail("listen");
  }
  int pause[2];
  if (::pipe2(pause, O_CLOEXEC) != 0) Fail("pipe");
  state_->pauseRead = pause[0];
  state_->pauseWrite = pause[1];
  // The raw pointer is enough: the destructor joins this thread before State is freed.
  state_->acceptor = std::thread([s = state_.get()] { s->Accept(); });
}

LoopbackSite::~LoopbackSite() {
  state_->stopping.store(true);
  const char byte = 0;
  // Written before any join so every blocked poll, the acceptor's and each connection's, sees it.
  while (::write(state_->wakeWrite, &byte, 1) < 0 && errno == EINTR) {
  }
  {
    // Held so a concurrent GoDown or ComeBack cannot swap the acceptor while it is joined.
    const QMutexLocker lock(&state_->upDownMutex);
    if (state_->acceptor.joinable()) state_->acceptor.join();
  }
  for (auto& connection : state_->live) connection.thread.join();
  ::close(state_->listenFd);
  ::close(state_->wakeRead);
  ::close(state_->wakeWrite);
  ::close(state_->pauseRead);
  ::close(state_->pauseWrite);
}

void LoopbackSite::GoDown() {
  State& s = *state_;
  const QMutexLocker lock(&s.upDownMutex);
  if (s.down || s.stopping.load()) return;
  const char byte = 0;
  while (::write(s.pauseWrite, &byte, 1) < 0 && errno == EINTR) {
  }
  // Joined before the listening socket is closed, so the acceptor never polls a closed descriptor.
  s.acceptor.join();
  char drained = 0;
  // The pause byte is drained so that the acceptor started by ComeBack does not stop at once.
  while (::read(s.pauseRead, &drained, 1) < 0 && errno == EINTR) {
  }
  // A socket bound to the port and not listening: every connection is refused, and the port
  // stays the site's.
  ::close(s.listenFd);
  // Rebinding the same port takes SO_REUSEADDR, set in BindPort.
  s.listenFd = BindPort(s.port).first;
  s.down = true;
}

void LoopbackSite::ComeBack() {
  State& s = *state_;
  const QMutexLocker lock(&s.upDownMutex);
  // Does nothing while already up or while the site stops.
  if (!s.down || s.stopping.load()) return;
  s.Listen();
  s.down = false;
}

bool LoopbackSite::IsDown() const {
  const QMutexLocker lock(&state_->upDownMutex);
  return state_->down;
}

void LoopbackSite::Enqueue(CannedReply reply) {
  const QMutexLocker lock(&state_->mutex);
  state_->queue.append(std::move(reply));
}

quint16 LoopbackSite::Port() const {
  return state_->port;
}

QString LoopbackSite::BaseUrl(QStringView path) const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(state_->port) + path.toString();
}

QList<QByteArray> LoopbackSite::Requests() const {
  const QMutexLocker lock(&state_->mutex);
  return state_->requests;
}

int LoopbackSite::Connections() const {
  const QMutexLocker lock(&state_->mutex);
  return state_->connections;
}

QByteArray LoopbackSite::OkReply(QByteArrayView body, QByteArrayView contentType) {
  // A body "abc" gives "HTTP/1.1 200 OK\r\nContent-Type: text/html;
  // charset=UTF-8\r\nContent-Length: 3\r\n\r\nabc".
  QByteArray reply = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: ");
  reply.append(contentType);
  reply.append("\r\nContent-Length: ");
  reply.append(QByteArray::number(body.size()));
  reply.append("\r\n\r\n");
  reply.append(body);
  return reply;
}

RefusingPort::RefusingPort() {
  // Bound without listen, so connections to the port are refused while it stays reserved.
  const auto [fd, port] = BindFreePort();
  fd_ = fd;
  port_ = port;
}

RefusingPort::~RefusingPort() {
  ::close(fd_);
}

}  // namespace corvand::test
