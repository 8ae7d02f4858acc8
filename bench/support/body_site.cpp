/*
 * Serves fixed HTTP replies on a loopback port from a forked child process that runs a single
 * poll() loop forever. The constructor binds an ephemeral port, builds the replies and fixed
 * connection tables, and then forks. The child serves with those prebuilt buffers while the parent
 * closes its copy of the listener and frees its own copies. Each connection first reads until the
 * header ends, picks a reply by looking for a substring in the request, and then writes it out.
 * The destructor kills and reaps the child.
 */
#include "body_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace corvand::bench {
namespace {

// Fixed table size. A connection accepted while every slot is taken is closed at once. The poll
// arrays hold one more entry, for the listener.
constexpr int kMaxConnections = 512;

// Everything the child uses is made before the fork: after it, the child only makes system
// calls, since the parent may have had other threads holding the allocator's locks.
struct Connection {
  int fd = -1;
  // One byte is always kept free for a terminating NUL, so strstr can scan what has been read so
  // far.
  char request[2048];
  size_t requestLength = 0;
  bool requestRead = false;
  const char* out = nullptr;  // what is left to send of a page, or of the endless body's head
  size_t outLength = 0;
  bool endless = false;
};

// Complete responses, with head and body, built before the fork. filler is the 64 KB of body that
// endless connections send over and over.
struct Replies {
  QByteArray page;
  QByteArray small;
  QByteArray endlessHead;
  QByteArray filler;
};

QByteArray PageReply(const QByteArray& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// fd -1 marks the slot as free. Serve skips it when polling, and accept reuses it.
void Drop(Connection& c) {
  ::close(c.fd);
  c.fd = -1;
}

void ReadRequest(Connection& c, const Replies& replies) {
  const size_t room = sizeof c.request - 1 - c.requestLength;
  const ssize_t got = ::recv(c.fd, c.request + c.requestLength, room, 0);
  // A return of 0 means the client closed. Any error except EAGAIN/EINTR drops the connection;
  // those two wait for the next poll.
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return Drop(c);
  if (got < 0) return;
  c.requestLength += static_cast<size_t>(got);
  c.request[c.requestLength] = '\0';
  // Keeps reading until a blank line arrives or the buffer is full. With 2047 bytes read, 2047 + 1
  // is not below 2048, so a request that fills the buffer is answered anyway.
  if (!std::strstr(c.request, "\r\n\r\n") && c.requestLength + 1 < sizeof c.request) return;
  c.requestRead = true;
  const QByteArray* reply = &replies.page;
  // The whole request text is searched, and "endless" is tested first, so a request holding both
  // words gets the endless reply.
  if (std::strstr(c.request, "endless")) {
    c.endless = true;
    reply = &replies.endlessHead;
  } else if (std::strstr(c.request, "small")) {
    reply = &replies.small;
  }
  c.out = reply->constData();
  c.outLength = static_cast<size_t>(reply->size());
}

void Write(Connection& c, const Replies& replies) {
  // A finite reply is fully sent: the write side is shut down, then the socket is closed.
  if (c.outLength == 0 && !c.endless) {
    ::shutdown(c.fd, SHUT_WR);
    return Drop(c);
  }
  // After the head is out, an endless connection keeps sending the filler until a send fails with
  // a real error.
  const char* from = c.outLength > 0 ? c.out : replies.filler.constData();
  const size_t length = c.outLength > 0 ? c.outLength : static_cast<size_t>(replies.filler.size());
  const ssize_t sent = ::send(c.fd, from, length, MSG_NOSIGNAL);
  if (sent < 0) {
    if (errno != EAGAIN && errno != EINTR) Drop(c);
    return;
  }
  if (c.outLength > 0) {
    c.out += sent;
    c.outLength -= static_cast<size_t>(sent);
  }
}

[[noreturn]] void Serve(int listenFd, Connection* connections, pollfd* fds, int* slotOf,
                        const Replies& replies) {
  // The poll set is rebuilt on every turn from the live slots. slotOf maps each poll index back to
  // its connection slot.
  for (;;) {
    nfds_t count = 0;
    fds[count++] = {listenFd, POLLIN, 0};
    for (int i = 0; i < kMaxConnections; ++i) {
      if (connections[i].fd < 0) continue;
      slotOf[count] = i;
      // A connection waits either to read or to write, never both, depending on whether its
      // request is complete.
      const short events = connections[i].requestRead ? POLLOUT : POLLIN;
      fds[count++] = {connections[i].fd, events, 0};
    }
    // A failing poll ends the child with _exit, which runs no destructors or exit handlers of the
    // forked copy.
    if (::poll(fds, count, -1) < 0 && errno != EINTR) ::_exit(1);
    for (nfds_t k = 1; k < count; ++k) {
      Connection& c = connections[slotOf[k]];
      if (fds[k].revents == 0) continue;
      // Hang-ups and errors are sent to recv or send, whose failure then drops the connection.
      if (!c.requestRead && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        ReadRequest(c, replies);
      } else if (c.requestRead && (fds[k].revents & (POLLOUT | POLLHUP | POLLERR))) {
        Write(c, replies);
      }
    }
    // New clients are accepted after existing ones are handled, so they join the poll set on the
    // next turn. The listener is non-blocking, so this loop drains the backlog until accept fails.
    if (fds[0].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        int slot = 0;
        while (slot < kMaxConnections && connections[slot].fd >= 0) ++slot;
        if (slot == kMaxConnections) {
          ::close(fd);
          continue;
        }
        Connection& c = connections[slot];
        // A reused slot's state is reset. The old request bytes stay, but a length of 0 makes them
        // unread.
        c.fd = fd;
        c.requestLength = 0;
        c.requestRead = false;
        c.outLength = 0;
        c.endless = false;
      }
    }
  }
}

// Throws with errno's text, so it must follow the failing call directly.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("body site: ") + what + ": " + std::strerror(errno));
}

}  // namespace

// The address has port 0, so the kernel picks a free port; getsockname then reads it back.
BodySite::BodySite(const QByteArray& page, const QByteArray& smallPage) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(fd, 1024) != 0) {
    ::close(fd);
    Fail("listen");
  }
  port_ = ntohs(address.sin_port);

  // Made here, before the fork; the child never frees them, it ends by being killed.
  auto* replies = new Replies{PageReply(page), PageReply(smallPage),
                              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n",
                              QByteArray(64 * 1024, 'x')};
  auto* connections = new Connection[kMaxConnections];
  auto* fds = new pollfd[kMaxConnections + 1];
  auto* slotOf = new int[kMaxConnections + 1];

  // The parent's pid is taken before the fork, so the child can tell whether the parent already
  // died before the death signal was set.
  const pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    Serve(fd, connections, fds, slotOf, *replies);
  }
  ::close(fd);
  delete[] slotOf;
  delete[] fds;
  delete[] connections;
  delete replies;
  // If the fork failed, the buffers are freed before the throw.
  if (child_ < 0) Fail("fork");
}

BodySite::~BodySite() {
  ::kill(child_, SIGKILL);
  int status = 0;
  // The child is reaped so it does not stay behind as a zombie. Waits interrupted by a signal are
  // retried.
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
}

QString BodySite::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + QStringLiteral("/search/");
}

}  // namespace corvand::bench
