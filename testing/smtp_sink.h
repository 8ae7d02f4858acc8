// A small SMTP server on 127.0.0.1 for tests: it speaks enough of RFC 5321 for libcurl (EHLO,
// AUTH PLAIN, MAIL, RCPT, DATA, RSET, NOOP, QUIT), offers no STARTTLS, and keeps every mail
// with its envelope and the user it logged in as. One connection at a time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

namespace corvand::test {

struct ReceivedMail {
  QByteArray user;  // empty: no AUTH
  QByteArray password;
  QString from;
  QStringList to;
  QByteArray data;  // the message as it came, dot-stuffing undone, without the final "."
};

class SmtpSink {
 public:
  SmtpSink();
  ~SmtpSink();
  int Port() const { return port_; }
  QList<ReceivedMail> Mails() const;

 private:
  void Serve();
  void Converse(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  QList<ReceivedMail> mails_;
};

}  // namespace corvand::test
