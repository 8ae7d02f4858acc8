// The stand-in lookup site as a child process on a free loopback port, for the end-to-end
// benchmarks and the tests of the built programs. It is stopped when this object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvand::test {

class StandinProcess {
 public:
  // Starts `program --port 0` with `arguments` and waits for the port it prints. Throws
  // std::runtime_error when the site does not come up within a few seconds.
  StandinProcess(const QString& program, const QStringList& arguments);
  ~StandinProcess();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/search/"
  QString BaseUrl() const;

 private:
  QProcess process_;
  int port_ = 0;
};

}  // namespace corvand::test
