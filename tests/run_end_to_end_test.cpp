// Whole runs over real HTTP: the controller, its workers and the real fetch against a site on
// the loopback interface.
#include "loopback_site.h"
#include "qt_printers.h"
#include "recording_run_view.h"
#include "run/run_controller.h"
#include "wait.h"
#include "wire/request.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::CannedReply;
using test::LoopbackSite;
using test::RecordingRunView;
using test::SiteStep;
using test::WaitUntil;

QString S(const char16_t* text) {
  return QString::fromUtf16(text);
}

QByteArray FilingPage(const QString& number) {
  return (S(u"<html><head><title>x</title></head><body><table><tr><td><b>详细信息</b></td>"
            u"<td><a href=\"/icp/9.html\" target=\"_blank\">") +
          number + S(u"</a></td></tr></table></body></html>"))
      .toUtf8();
}

// The site's answers, by the request target the worker sent.
CannedReply Answer(const QByteArray& request) {
  const QByteArray target = request.split(' ').value(1);
  if (target == "/search/filed.example") {
    return SiteStep::Reply(LoopbackSite::OkReply(FilingPage(S(u"粤ICP备12345678号-1"))));
  }
  if (target == "/search/unfiled.example") {
    return SiteStep::Reply(LoopbackSite::OkReply(
        S(u"<html><body><b>详细信息</b></td><td>-</td></body></html>").toUtf8()));
  }
  if (target == "/search/slow.example") {
    return {SiteStep::Pause(300ms),
            SiteStep::Send(LoopbackSite::OkReply(FilingPage(S(u"京ICP备1号")))), SiteStep::Close()};
  }
  return SiteStep::Reply(QByteArrayLiteral("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
}

class RunOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    LookupSettings settings;
    std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(site_.BaseUrl());
    ASSERT_TRUE(endpoint.has_value());
    settings.site.endpoint = *endpoint;
    settings.limits.connectTimeout = 5s;
    settings.limits.idleTimeout = 5s;
    settings.limits.overallDeadline = 10s;
    controller_ = std::make_unique<RunController>(view_, settings);
  }

  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }, 20s));
    controller_.reset();
  }

  QList<QByteArray> RequestLines() const {
    QList<QByteArray> lines;
    for (const QByteArray& request : site_.Requests()) lines.append(request.split('\r').first());
    return lines;
  }

  LoopbackSite site_{Answer};
  RecordingRunView view_;
  std::unique_ptr<RunController> controller_;
};

TEST_F(RunOverHttp, FoundNotFiledAndMissingDomains) {
  for (const char16_t* workers : {u"1", u"3"}) {
    SCOPED_TRACE(QString::fromUtf16(workers).toStdString() + " workers");
    view_.Reset();
    view_.urlList.text = S(u"filed.example\nunfiled.example\nmissing.example\n");
    view_.workerCount = S(workers);
    const qsizetype requestsBefore = site_.Requests().size();
    controller_->Button3Click();
    ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }, 20s));
    ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }, 20s));
    test::Pump(20ms);

    // With several workers the lines come in the order the lookups end.
    QStringList lines = view_.log.lines;
    lines.sort();
    EXPECT_EQ(lines, (QStringList{S(u"filed.example  粤ICP备12345678号-1"),
                                  S(u"unfiled.example  未备案")}));
    EXPECT_EQ(view_.status[0], S(u"查询完成"));
    EXPECT_EQ(view_.status[1], S(u"已经查询完3个网址"));
    EXPECT_EQ(view_.progressPos, 3);
    QList<QByteArray> sent = RequestLines().mid(requestsBefore);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (QList<QByteArray>{"GET /search/filed.example HTTP/1.1",
                                       "GET /search/missing.example HTTP/1.1",
                                       "GET /search/unfiled.example HTTP/1.1"}));
  }
}

TEST_F(RunOverHttp, StopDuringARequestLetsItFinishAndSendsNoOther) {
  view_.urlList.text = S(u"slow.example\nfiled.example\n");
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_.Requests().size() == 1; }));
  controller_->Button4Click();
  ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }, 20s));
  test::Pump(20ms);
  EXPECT_EQ(view_.log.lines, QStringList{S(u"slow.example  京ICP备1号")});
  EXPECT_EQ(RequestLines(), QList<QByteArray>{"GET /search/slow.example HTTP/1.1"});
  EXPECT_EQ(view_.status[0], S(u"正在查询..."));
}

}  // namespace
}  // namespace corvand
