/*
 * Accepts SMTP conversations on a loopback port chosen by the system and keeps each message it is
 * given. One thread runs Serve, which polls the listener every 50 ms so it notices stopping_, and
 * it handles one client at a time in Converse. Every command gets a success reply and any
 * credentials are accepted. Each finished DATA section is appended to mails_ under mutex_, from
 * which Mails returns a copy.
 */
#include "smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <optional>
#include <stdexcept>

namespace corvand::test {

namespace {

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the send result is ignored.
void Say(int client, const QByteArray& line) {
  const QByteArray bytes = line + "\r\n";
  (void)!::send(client, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
}

// Reads up to a CRLF; nullopt when the peer went.
std::optional<QByteArray> ReadLine(int client, QByteArray& pending) {
  for (;;) {
    const qsizetype end = pending.indexOf("\r\n");
    if (end >= 0) {
      QByteArray line = pending.left(end);
      // Bytes after the CRLF stay in pending for the next call, since one recv can carry several
      // lines.
      pending.remove(0, end + 2);
      return line;
    }
    char buffer[4096];
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    // Zero means the peer closed and a negative value means an error; either ends the
    // conversation.
    if (got <= 0) return std::nullopt;
    pending.append(buffer, got);
  }
}

// The argument of "MAIL FROM:<a@b>" or "RCPT TO:<a@b> ...".
QString Address(const QByteArray& line) {
  const qsizetype open = line.indexOf('<');
  const qsizetype close = line.indexOf('>', open);
  // Without both brackets, the address is empty.
  return open < 0 || close < 0 ? QString()
                               : QString::fromUtf8(line.mid(open + 1, close - open - 1));
}

}  // namespace

SmtpSink::SmtpSink() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the zeroing above, so the system picks a free one, which getsockname
  // reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the SMTP sink cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

SmtpSink::~SmtpSink() {
  // The flag is checked only between connections, so join returns once any conversation under way
  // has ended.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

QList<ReceivedMail> SmtpSink::Mails() const {
  const std::lock_guard lock(mutex_);
  return mails_;
}

void SmtpSink::Serve() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Converse(client);
    ::close(client);
  }
}

void SmtpSink::Converse(int client) {
  QByteArray pending;
  ReceivedMail mail;
  Say(client, "220 sink.test ESMTP");
  while (const std::optional<QByteArray> line = ReadLine(client, pending)) {
    // Only the first four characters are compared, upper-cased, so "ehlo" and "MAIL FROM:" both
    // match.
    const QByteArray verb = line->left(4).toUpper();
    if (verb == "EHLO") {
      Say(client, "250-sink.test");
      Say(client, "250-AUTH PLAIN");
      Say(client, "250-8BITMIME");
      Say(client, "250 SIZE 10485760");
    } else if (verb == "HELO") {
      Say(client, "250 sink.test");
    } else if (verb == "AUTH") {
      // Eleven characters skip "AUTH PLAIN ". With nothing after them, the credentials come on the
      // next line after a 334.
      QByteArray credentials = line->mid(11).trimmed();  // "AUTH PLAIN xxx"
      if (credentials.isEmpty()) {
        Say(client, "334 ");
        credentials = ReadLine(client, pending).value_or(QByteArray());
      }
      // The decoded form is authorization id, NUL, user, NUL, password, so parts 1 and 2 are the
      // user and the password.
      const QList<QByteArray> parts = QByteArray::fromBase64(credentials).split('\0');
      mail.user = parts.value(1);
      mail.password = parts.value(2);
      Say(client, "235 2.7.0 Authentication successful");
    } else if (verb == "MAIL") {
      mail.from = Address(*line);
      // A new MAIL starts a fresh recipient list, while user and password carry over to later
      // mails on the same connection.
      mail.to.clear();
      Say(client, "250 2.1.0 Ok");
    } else if (verb == "RCPT") {
      mail.to.append(Address(*line));
      Say(client, "250 2.1.5 Ok");
    } else if (verb == "DATA") {
      Say(client, "354 End data with <CR><LF>.<CR><LF>");
      QByteArray data;
      while (const std::optional<QByteArray> text = ReadLine(client, pending)) {
        if (*text == ".") break;
        // A leading dot is removed and each line is rejoined with CRLF, so the stored data ends
        // with one CRLF and excludes the final dot line.
        data += (text->startsWith('.') ? text->mid(1) : *text) + "\r\n";
      }
      mail.data = data;
      {
        const std::lock_guard lock(mutex_);
        mails_.append(mail);
      }
      Say(client, "250 2.0.0 Ok: queued");
    } else if (verb == "QUIT") {
      Say(client, "221 2.0.0 Bye");
      return;
    } else if (verb == "RSET" || verb == "NOOP") {
      Say(client, "250 2.0.0 Ok");
    } else {
      Say(client, "502 5.5.2 Error: command not recognized");
    }
  }
}

}  // namespace corvand::test
