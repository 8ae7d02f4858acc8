/*
 * Does one HTTP exchange on a fresh IPv4 connection per call with plain blocking socket calls,
 * keeping no state between calls. It relies on the site closing the connection to know that the
 * reply is complete.
 */
#include "reference_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvand::bench {

ReferenceClient::ReferenceClient(const QByteArray& address, int port)
    : address_(address), port_(port) {}

qint64 ReferenceClient::Fetch(QByteArrayView request, QByteArray* reply) const {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in site{};
  site.sin_family = AF_INET;
  site.sin_port = htons(static_cast<uint16_t>(port_));
  ::inet_pton(AF_INET, address_.constData(), &site.sin_addr);
  qint64 received = -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&site), sizeof site) == 0) {
    qsizetype sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL makes a site that closed early give an error here rather than a SIGPIPE that
      // would end the program.
      const ssize_t n = ::send(fd, request.data() + sent,
                               static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    if (sent == request.size()) {
      received = 0;
      char buffer[64 * 1024];
      while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A read error turns the result into -1 even after bytes arrived; `reply` then keeps what
        // was read.
        if (n < 0) {
          received = -1;
          break;
        }
        if (n == 0) break;
        received += n;
        if (reply) reply->append(buffer, n);
      }
    }
  }
  ::close(fd);
  return received;
}

}  // namespace corvand::bench
