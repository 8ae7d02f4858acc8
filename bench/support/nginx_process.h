// A static nginx as the lookup site: one page served for every path under /search/, from a
// temporary directory with its own configuration, on a free loopback port, as an unprivileged
// child process (when this program runs as root, nginx runs as nobody). Stopped when this
// object goes.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace corvand::bench {

// What a benchmark adds to the plain static site.
struct NginxSettings {
  // Directives inside http { }, before the server, each line ended by a newline.
  QByteArray http;
  // Directives inside the /search/ location.
  QByteArray location;
  // A line a request in AccessLogPath(): the time nginx took it up (seconds since the epoch,
  // to the millisecond), a blank and its status. Off otherwise, since writing the log costs
  // the site time that some benchmarks would count against the client.
  bool accessLog = false;
};

class NginxProcess {
 public:
  // nginx from the system when `program` is empty. Throws std::runtime_error when it cannot
  // be found or does not come up within a few seconds.
  NginxProcess(const QByteArray& page, const QString& program = {}, NginxSettings settings = {});
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  int Port() const { return port_; }
  // Written by nginx as requests end, when NginxSettings::accessLog asked for it.
  QString AccessLogPath() const;
  // "http://127.0.0.1:<port>/search/"
  QString BaseUrl() const;

  // The nginx program found on this system, or empty.
  static QString Find();

 private:
  bool StartOn(int port, const QString& program);

  const NginxSettings settings_;
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace corvand::bench
