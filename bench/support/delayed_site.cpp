/*
 * Answers HTTP requests on a loopback port a fixed delay after each request's header is complete,
 * with one background thread and epoll. The constructor sets up the listener, an epoll set and an
 * eventfd, then starts the thread. The destructor signals the eventfd and joins the thread. Serve
 * keeps its connections in a map keyed by descriptor and its pending answers in a min-heap of due
 * times, and bounds each epoll wait by the earliest due time. Every answer is the same prebuilt
 * reply, after which the connection is closed.
 */
#include "support/delayed_site.h"

#include "support/sample_pages.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <queue>
#include <stdexcept>
#include <vector>

namespace corvand::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Built once and sent unchanged to every client. Connection: close matches the server closing each
// socket after its answer.
QByteArray ResultReply() {
  const QByteArray body = RealisticPage(2000).toUtf8();
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

struct Connection {
  enum class State { Reading, Waiting, Writing };
  State state = State::Reading;
  quint64 serial = 0;  // tells a connection from a later one that got the same descriptor
  QByteArray request;
  // Bytes of reply_ already sent, so a write that stalls resumes where it stopped.
  qsizetype sent = 0;
};

// operator> together with std::greater<> turns the priority queue into a min-heap, so the earliest
// due answer is on top.
struct Due {
  Clock::time_point at;
  int fd;
  quint64 serial;
  bool operator>(const Due& other) const { return at > other.at; }
};

}  // namespace

DelayedSite::DelayedSite(std::chrono::milliseconds delay) : delay_(delay), reply_(ResultReply()) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 1024) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the delayed site cannot listen");
  }
  port_ = ntohs(address.sin_port);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  // The eventfd serves only to wake Serve for shutdown.
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (const int fd : {listener_, wake_}) {
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch);
  }
  // The thread starts last, once every descriptor it uses exists.
  thread_ = std::thread([this] { Serve(); });
}

// Writing to the eventfd wakes epoll_wait. Serve then closes the client sockets and returns.
// Joining before closing the descriptors keeps the thread from using closed ones.
DelayedSite::~DelayedSite() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  thread_.join();
  for (const int fd : {listener_, epoll_, wake_}) ::close(fd);
}

void DelayedSite::Serve() {
  // The map, heap and serial counter belong to this thread alone.
  std::map<int, Connection> connections;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  quint64 serials = 0;
  // The descriptor leaves the epoll set before it is closed and its entry is erased, so a reused
  // number starts fresh.
  const auto close = [&](int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections.erase(fd);
  };
  // Writes what the socket takes; the rest goes when it asks for more.
  const auto answer = [&](int fd) {
    Connection& connection = connections[fd];
    connection.state = Connection::State::Writing;
    while (connection.sent < reply_.size()) {
      const ssize_t n = ::send(fd, reply_.constData() + connection.sent,
                               static_cast<size_t>(reply_.size() - connection.sent), MSG_NOSIGNAL);
      // If the socket is full (EAGAIN), the descriptor is switched to EPOLLOUT and this returns,
      // to resume from sent later. A zero return or any other error ends the write, and the
      // connection is closed.
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) {
          epoll_event watch{};
          watch.events = EPOLLOUT;
          watch.data.fd = fd;
          ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &watch);
          return;
        }
        break;
      }
      connection.sent += n;
    }
    close(fd);
  };

  std::vector<epoll_event> events(256);
  for (;;) {
    // Without pending answers, the wait has no timeout. Otherwise it lasts until the earliest due
    // time, rounded up (2.3 ms gives 3) so the loop does not wake just short of it, and clamped at
    // 0 once that time has passed.
    int timeout = -1;
    if (!due.empty()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due.top().at - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
    }
    const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    for (int i = 0; i < ready; ++i) {
      const int fd = events[size_t(i)].data.fd;
      // Shutdown returns at once, even if other events came in the same batch.
      if (fd == wake_) {
        for (const auto& [client, connection] : connections) ::close(client);
        return;
      }
      if (fd == listener_) {
        for (int client; (client = ::accept4(listener_, nullptr, nullptr,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          epoll_event watch{};
          watch.events = EPOLLIN;
          watch.data.fd = client;
          ::epoll_ctl(epoll_, EPOLL_CTL_ADD, client, &watch);
          // Each accepted client gets a new serial, even when the descriptor number was used
          // before.
          connections[client] = Connection{Connection::State::Reading, ++serials, {}, 0};
        }
        continue;
      }
      Connection& connection = connections[fd];
      if (connection.state == Connection::State::Writing) {
        answer(fd);  // the socket takes more of the answer
        continue;
      }
      if (connection.state == Connection::State::Waiting) {
        close(fd);  // the client gave up (hang-up or error) before its answer was due
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A return of 0 means the client closed; errors other than EAGAIN also close the connection.
      if (n <= 0) {
        if (n == 0 || errno != EAGAIN) close(fd);
        continue;
      }
      connection.request.append(buffer, n);
      // The request counts as complete once the header ends; anything after it is ignored.
      if (connection.request.contains("\r\n\r\n")) {
        connection.state = Connection::State::Waiting;
        epoll_event quiet{};  // only a hang-up or an error is reported while it waits
        quiet.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &quiet);
        due.push(Due{Clock::now() + delay_, fd, connection.serial});
      }
    }
    // Every answer now due is sent. An entry is skipped if its descriptor is closed, or reused
    // with another serial: fd 7 with serial 3 closed, then fd 7 reopened with serial 4, leaves the
    // entry (7, 3) unanswered.
    while (!due.empty() && due.top().at <= Clock::now()) {
      const Due next = due.top();
      due.pop();
      const auto found = connections.find(next.fd);
      if (found != connections.end() && found->second.serial == next.serial) answer(next.fd);
    }
  }
}

}  // namespace corvand::bench
