#include "standin_process.h"

#include <QRegularExpression>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace corvand::test {

StandinProcess::StandinProcess(const QString& program, const QStringList& arguments) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(program, QStringList{u"--port"_s, u"0"_s} + arguments);
  if (!process_.waitForStarted(5000)) {
    throw std::runtime_error("the stand-in site did not start: " + program.toStdString());
  }
  // The first line it prints names the port; the last number on it is the port.
  static const QRegularExpression lastNumber(u"(\\d+)\\D*$"_s);
  QByteArray firstLine;
  // Reads until a newline has arrived, joining a line that comes in several pieces; it stops early
  // when nothing arrives for five seconds.
  while (!firstLine.contains('\n') && process_.waitForReadyRead(5000)) {
    firstLine += process_.readAll();
  }
  const auto match = lastNumber.match(QString::fromLatin1(firstLine.trimmed()));
  port_ = match.hasMatch() ? match.captured(1).toInt() : 0;
  if (port_ <= 0) {
    throw std::runtime_error("the stand-in site printed no port: " + firstLine.toStdString());
  }
}

StandinProcess::~StandinProcess() {
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

QString StandinProcess::BaseUrl() const {
  return u"http://127.0.0.1:"_s + QString::number(port_) + u"/search/"_s;
}

}  // namespace corvand::test
