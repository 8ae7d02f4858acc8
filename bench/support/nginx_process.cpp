/*
 * Starts nginx as a foreground child with one worker, a configuration written into its own
 * temporary directory, and one page served for every path under /search/. The constructor lays out
 * the directory and page, then tries up to five free loopback ports through StartOn. StartOn
 * writes the configuration for that port, gives up root's rights if needed, starts the process and
 * polls until a connection succeeds. The destructor stops the child, first gently, then by force.
 */
#include "nginx_process.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace corvand::bench {
namespace {

// A port nobody listens on right now; nginx may still lose it to another program before it
// binds, which StartOn then reports.
int FreeLoopbackPort() {
  // Binding to port 0 lets the kernel pick a free port, read back through getsockname; 0 comes
  // back on any failure, which StartOn rejects.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A connect that succeeds means nginx is accepting on the port; the socket is closed at once.
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

QByteArray Config(const QString& dir, int port, const NginxSettings& settings) {
  const QByteArray d = QFile::encodeName(dir);
  const QByteArray accessLog = settings.accessLog ? "  log_format statuses '$msec $status';\n"
                                                    "  access_log " +
                                                        d + "/access.log statuses;\n"
                                                  : QByteArray("  access_log off;\n");
  // daemon off and master_process off keep nginx as the very process QProcess started, so its
  // state and kill reach the server itself. The pid file, logs and every temp path sit in the
  // directory, so no system path is needed. try_files serves page.html whatever the path under
  // /search/ is, and 404 only if the page is missing.
  return "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid " +
         d +
         "/nginx.pid;\n"
         "error_log " +
         d +
         "/error.log error;\n"
         "events { worker_connections 256; }\n"
         "http {\n" +
         accessLog + settings.http + "  client_body_temp_path " + d +
         "/temp/body;\n"
         "  proxy_temp_path " +
         d +
         "/temp/proxy;\n"
         "  fastcgi_temp_path " +
         d +
         "/temp/fastcgi;\n"
         "  uwsgi_temp_path " +
         d +
         "/temp/uwsgi;\n"
         "  scgi_temp_path " +
         d +
         "/temp/scgi;\n"
         "  default_type text/html;\n"
         "  charset utf-8;\n"
         "  server {\n"
         "    listen 127.0.0.1:" +
         QByteArray::number(port) +
         ";\n"
         "    root " +
         d +
         "/www;\n"
         "    location /search/ {\n" +
         settings.location +
         "      try_files /page.html =404;\n"
         "    }\n"
         "  }\n"
         "}\n";
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write or a failed flush counts as failure, so a truncated page or configuration is
  // never used.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

QString NginxProcess::Find() {
  const QString onPath = QStandardPaths::findExecutable(u"nginx"_s);
  if (!onPath.isEmpty()) return onPath;
  // Debian keeps it in sbin, which an ordinary user's PATH lacks.
  return QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s});
}

NginxProcess::NginxProcess(const QByteArray& page, const QString& program, NginxSettings settings)
    : settings_(std::move(settings)) {
  const QString nginx = program.isEmpty() ? Find() : program;
  if (nginx.isEmpty()) throw std::runtime_error("nginx not found (Debian package nginx)");
  if (!dir_.isValid() || !QDir(dir_.path()).mkpath(u"www"_s) ||
      !QDir(dir_.path()).mkpath(u"temp"_s) || !Write(dir_.filePath(u"www/page.html"_s), page)) {
    throw std::runtime_error("cannot set up nginx's directory");
  }
  // Each attempt takes a new port, since another program may take a free one before nginx binds
  // it; after five, nginx's error log supplies the reason.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartOn(FreeLoopbackPort(), nginx)) return;
  }
  QFile log(dir_.filePath(u"error.log"_s));
  const QByteArray why = log.open(QIODevice::ReadOnly) ? log.readAll().trimmed() : QByteArray();
  throw std::runtime_error("nginx did not come up: " + why.toStdString());
}

bool NginxProcess::StartOn(int port, const QString& program) {
  if (port <= 0 || !Write(dir_.filePath(u"nginx.conf"_s), Config(dir_.path(), port, settings_))) {
    return false;
  }
  // A benchmark has no business running a server with root's rights.
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return false;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // nginx running as nobody must read the page and configuration and write logs and temp files
    // in the directory, so ownership is handed over first.
    for (const QString& path :
         {dir_.path(), dir_.filePath(u"www"_s), dir_.filePath(u"temp"_s),
          dir_.filePath(u"www/page.html"_s), dir_.filePath(u"nginx.conf"_s)}) {
      if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0) return false;
    }
    process_.setChildProcessModifier([uid, gid] {
      // Runs in the child before exec: supplementary groups first, then the group, then the user,
      // because once the user is nobody the group can no longer be changed; any failure exits the
      // child with 127.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
    });
  }
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  // -p makes the directory nginx's prefix, and -e sends errors from before the configuration is
  // read to the same log.
  process_.start(program, {u"-p"_s, dir_.path() + u'/', u"-c"_s, dir_.filePath(u"nginx.conf"_s),
                           u"-e"_s, dir_.filePath(u"error.log"_s)});
  if (!process_.waitForStarted(5000)) return false;
  QElapsedTimer waited;
  waited.start();
  // Polls every 10 ms for up to five seconds, stopping early if the child exits; port_ is set only
  // once the port answers.
  while (waited.elapsed() < 5000 && process_.state() == QProcess::Running) {
    if (Listening(port)) {
      port_ = port;
      return true;
    }
    QThread::msleep(10);
  }
  // A child that never listened is killed so the next attempt starts from no running process.
  process_.kill();
  process_.waitForFinished(3000);
  return false;
}

NginxProcess::~NginxProcess() {
  // terminate asks for a graceful stop; kill follows if the child has not ended within three
  // seconds.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

QString NginxProcess::AccessLogPath() const {
  return dir_.filePath(u"access.log"_s);
}

QString NginxProcess::BaseUrl() const {
  return u"http://127.0.0.1:"_s + QString::number(port_) + u"/search/"_s;
}

}  // namespace corvand::bench
