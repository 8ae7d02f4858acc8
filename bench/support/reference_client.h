// The yardstick for a lookup's cost: the least a client can do for one page, sequentially and
// without threads: a socket, connect, send the request, read until the site closes, close.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace corvand::bench {

class ReferenceClient {
 public:
  // IPv4 loopback or a dotted address.
  ReferenceClient(const QByteArray& address, int port);

  // One exchange; the reply's size in bytes, or -1 when any step failed. `reply`, when given,
  // receives the raw reply.
  qint64 Fetch(QByteArrayView request, QByteArray* reply = nullptr) const;

 private:
  QByteArray address_;
  int port_;
};

}  // namespace corvand::bench
