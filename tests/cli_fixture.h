// corvand-cli end to end, shared by its test files: a scripted site and a fixture that runs the
// built program against it, with its history in the test's own folder.
#pragma once

#include "loopback_site.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <mutex>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::CannedReply;
using test::LoopbackSite;
using test::SiteStep;

constexpr int kGuardMs = 60'000;  // against hangs only; every run here takes well under that

const QByteArray kFiledUtf8Page =
    u"<html><body><table><tr><td><b>详细信息</b></td><td><a href=\"/icp/1.html\" "
    "target=\"_blank\">京ICP备12345678号-1</a></td></tr></table></body></html>"_s.toUtf8();
// The same kind of page in GBK, as many Chinese sites still serve it.
const QByteArray kFiledGbkPage = QByteArrayLiteral(
    "<html><body><b>\xCF\xEA\xCF\xB8\xD0\xC5\xCF\xA2</b></td><td><a href=\"/icp/2.html\" "
    "target=\"_blank\">\xBE\xA9ICP\xB1\xB8"
    "87654321\xBA\xC5</a></body></html>");
const QByteArray kNotFiledPage =
    u"<html><body><b>详细信息</b></td><td>-</td></body></html>"_s.toUtf8();
const QByteArray kNoDetailsPage = "<html><body>nothing here</body></html>";

CannedReply Ok(const QByteArray& body, QByteArrayView type = "text/html; charset=utf-8") {
  return SiteStep::Reply(LoopbackSite::OkReply(body, type));
}

CannedReply Status(int code, const char* text) {
  return SiteStep::Reply("HTTP/1.1 " + QByteArray::number(code) + ' ' + text +
                         "\r\nContent-Length: 0\r\n\r\n");
}

// The domain a request asks for: the request target after "/search/".
QString DomainOf(const QByteArray& request) {
  const QByteArray target = request.split(' ').value(1);
  return QString::fromLatin1(target.mid(int(sizeof("/search/") - 1)));
}

// A site that answers each domain with its own list of replies, one per try; the last one
// repeats. Unknown domains get a 404.
class ScriptedSite {
 public:
  ScriptedSite()
      : site_([this](const QByteArray& request) {
          const QString domain = DomainOf(request);
          const std::lock_guard lock(mutex_);
          const QList<CannedReply> replies = replies_.value(domain);
          if (replies.isEmpty()) return Status(404, "Not Found");
          const int n = tries_[domain]++;
          return replies.at(std::min<qsizetype>(n, replies.size() - 1));
        }) {}

  void Serve(const QString& domain, QList<CannedReply> replies) {
    const std::lock_guard lock(mutex_);
    replies_.insert(domain, std::move(replies));
  }
  int Tries(const QString& domain) {
    const std::lock_guard lock(mutex_);
    return tries_.value(domain);
  }
  QString BaseUrl() const { return site_.BaseUrl(); }
  qsizetype Requests() const { return site_.Requests().size(); }

 private:
  std::mutex mutex_;
  QHash<QString, QList<CannedReply>> replies_;
  QHash<QString, int> tries_;
  LoopbackSite site_;
};

struct Finished {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

class CliTest : public ::testing::Test {
 protected:
  QString WriteList(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  void Start(QProcess& process, QStringList args, const QByteArray& standardInput = {}) {
    if (!args.contains(u"--base-url"_s)) args << u"--base-url"_s << site_.BaseUrl();
    process.setProgram(QString::fromUtf8(CORVAND_CLI_PATH));
    process.setArguments(args);
    // The history is on by default: it goes into this test's folder, never the user's; and
    // the settings file is this test's (none unless it writes one), so a developer's own
    // settings never change what a run does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, DataHome());
    env.insert(u"XDG_CONFIG_HOME"_s, dir_.filePath(u"config"_s));
    process.setProcessEnvironment(env);
    process.start();
    ASSERT_TRUE(process.waitForStarted(kGuardMs)) << process.errorString().toStdString();
    process.write(standardInput);
    process.closeWriteChannel();
  }

  Finished Wait(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(kGuardMs)) << "corvand-cli did not end";
    Finished f;
    f.crashed = process.exitStatus() != QProcess::NormalExit;
    f.exitCode = process.exitCode();
    f.out = process.readAllStandardOutput();
    f.err = process.readAllStandardError();
    return f;
  }

  Finished Run(QStringList args, const QByteArray& standardInput = {}) {
    QProcess process;
    Start(process, std::move(args), standardInput);
    return Wait(process);
  }

  // A mixed list of every kind of answer, the empty line included.
  QString MixedList() {
    site_.Serve(u"found.example"_s, {Ok(kFiledUtf8Page)});
    site_.Serve(u"gbk.example"_s, {Ok(kFiledGbkPage, "text/html; charset=gbk")});
    site_.Serve(u"unfiled.example"_s, {Ok(kNotFiledPage)});
    site_.Serve(u"plain.example"_s, {Ok(kNoDetailsPage)});
    site_.Serve(QString(), {Ok(kNoDetailsPage)});
    site_.Serve(u"silent.example"_s, {{SiteStep::HoldOpen()}});
    site_.Serve(u"reset.example"_s, {{SiteStep::Reset()}});
    return WriteList(u"mixed.txt"_s,
                     "found.example\r\n"
                     "gbk.example\r\n"
                     "unfiled.example\r\n"
                     "plain.example\r\n"
                     "\r\n"
                     "missing.example\r\n"
                     "silent.example\r\n"
                     "reset.example\r\n");
  }

  // $XDG_DATA_HOME of every run: the history is DataHome()/corvand/history.sqlite.
  QString DataHome() const { return dir_.filePath(u"data"_s); }
  QString DefaultHistory() const { return DataHome() + u"/corvand/history.sqlite"_s; }

  QTemporaryDir dir_;
  ScriptedSite site_;
};

}  // namespace
}  // namespace corvand
