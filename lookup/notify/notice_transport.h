// The exchanges that carry a notice: one HTTP POST, one mail through an SMTP server (libcurl's
// SMTP: smtps:// is TLS from the start, smtp:// goes over to TLS with STARTTLS and, unless the
// sink says StartTls=off, refuses a server that cannot). Blocking; callable from any thread.
#pragma once

#include "notify/notice_format.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

namespace corvand {

struct TransportReply {
  bool completed = false;  // a reply came (whatever it says)
  long httpStatus = 0;
  QByteArray body;
  QString failure;  // !completed: why ("connection refused", "timed out")
};

TransportReply PostNotice(const HttpNotice& request, std::chrono::milliseconds timeout);

struct MailEnvelope {
  QByteArray server;  // smtp://host[:port] or smtps://host[:port]
  bool requireTls = true;
  QByteArray user;  // empty: no login
  QByteArray password;
  QString from;
  QStringList to;
};

// Empty when the server took the mail; else why not.
QString SendMail(const MailEnvelope& envelope, const QByteArray& mail,
                 std::chrono::milliseconds timeout);

}  // namespace corvand
