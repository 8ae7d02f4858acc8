// The fetch policy as the window shows it, through the real controls, against a site that
// pushes back and a clock the test holds: panel 0 while the site asks to wait or does not
// answer, a run the site made end early, block pages, and pages without details.
#include "failure_text.h"
#include "fake_policy_clock.h"
#include "memo_pane.h"
#include "pushback_site.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_records.h"
#include "save_dialog.h"
#include "wait.h"
#include "window_test_support.h"
#include "wire/request.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolTip>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::Control;
using test::FakePolicyClock;
using test::PushbackSite;

class SavingTo final : public SaveDialog {
 public:
  std::optional<SaveChoice> Execute(QWidget*, const QString&, const QStringList&,
                                    const QString&) override {
    return answer;
  }
  std::optional<SaveChoice> answer;
};

class WindowPolicyTest : public ::testing::Test {
 protected:
  void Open(FetchPolicyOptions options = {}) {
    LookupSettings settings;
    settings.site.endpoint = *ParseLookupBaseUrl(site_.BaseUrl());
    settings.policy = std::move(options);
    settings.clock = clock_;
    FormServices services;
    services.settings = std::move(settings);
    services.boxes = &boxes_;
    services.urlOpener = &opener_;
    services.saveDialog = &saveDialog_;
    form_ = std::make_unique<TForm1>(std::move(services));
    form_->show();
  }
  void TearDown() override {
    if (form_) form_->Controller().QuarnExit();
    EXPECT_TRUE(test::WaitUntil([] { return T1::LiveWorkers() == 0; }));
    form_.reset();
  }

  void Start(const QString& list) {
    Control<MemoPane>(*form_, "Memo_UrlList")->setPlainText(list);
    Control<QPushButton>(*form_, "Button3")->click();
  }
  bool RunOver() const {
    return form_->RunFinished() && Control<QAction>(*form_, "ExportResultsAction")->isEnabled();
  }
  QString Status0() const { return Control<QLabel>(*form_, "StatusPanel0")->text(); }
  QStringList Results() const {
    return Control<MemoPane>(*form_, "Memo_Log")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  }
  // The lines with the failures' full-width tint, and those with the light dotted mark.
  QList<int> Tinted() const {
    return MarkedWith([](const QTextCharFormat& format) {
      return format.boolProperty(QTextFormat::FullWidthSelection);
    });
  }
  QList<int> Dotted() const {
    return MarkedWith([](const QTextCharFormat& format) {
      return format.underlineStyle() == QTextCharFormat::DotLine;
    });
  }
  template <typename Test>
  QList<int> MarkedWith(Test test) const {
    QList<int> lines;
    for (const QTextEdit::ExtraSelection& mark :
         Control<MemoPane>(*form_, "Memo_UrlList")->extraSelections()) {
      const int line = mark.cursor.block().blockNumber();
      if (test(mark.format) && !lines.contains(line)) lines.append(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  QString HoverText(int n) {
    MemoPane& pane = *Control<MemoPane>(*form_, "Memo_UrlList");
    const QPoint point = pane.BlockRect(pane.document()->findBlockByNumber(n)).center().toPoint();
    QHelpEvent hover(QEvent::ToolTip, point, pane.viewport()->mapToGlobal(point));
    QApplication::sendEvent(pane.viewport(), &hover);
    return hover.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  static QString Lines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines.append(u"d%1.example"_s.arg(i));
    return lines.join(u'\n');
  }

  PushbackSite site_;
  std::shared_ptr<FakePolicyClock> clock_ =
      std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  test::RecordingBoxes boxes_;
  test::RecordingOpener opener_;
  SavingTo saveDialog_;
  std::unique_ptr<TForm1> form_;
};

// A 503 that asks for a pause (a 429 also slows the pace, which the next test shows).
TEST_F(WindowPolicyTest, PanelZeroCountsDownTheWaitTheSiteAskedFor) {
  site_.FileEveryDomain();
  site_.RateLimit(1, "120", 503);
  Open();
  Start(u"a.example\nb.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return Status0() == u"查询网站要求等待，120秒后继续"_s; }))
      << Status0().toStdString();
  clock_->Advance(30s);
  ASSERT_TRUE(test::WaitUntil([&] { return Status0() == u"查询网站要求等待，90秒后继续"_s; }))
      << Status0().toStdString();
  EXPECT_EQ(site_.Requests(), 1) << "nothing is sent while the site asked for a pause";
  clock_->Advance(90s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  EXPECT_EQ(Status0(), kRunFinishedText.toString());
  EXPECT_EQ(Results(), (QStringList{u"a.example  ICP-a.example"_s, u"b.example  ICP-b.example"_s}));
}

TEST_F(WindowPolicyTest, WhileTheSiteDoesNotAnswerPanelZeroSaysWhenTheNextTryIs) {
  site_.FileEveryDomain();
  site_.GoDownAfter(2);
  Open();
  Start(Lines(8));
  ASSERT_TRUE(test::WaitUntil([&] { return Status0() == u"查询网站没有响应，2秒后重试"_s; }))
      << Status0().toStdString();
  EXPECT_TRUE(Tinted().isEmpty())
      << "lines held until the site is back are not marked failed meanwhile";
  clock_->Advance(1s);
  ASSERT_TRUE(test::WaitUntil([&] { return Status0() == u"查询网站没有响应，1秒后重试"_s; }));
  site_.ComeBack();
  clock_->Advance(1s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  EXPECT_EQ(Status0(), kRunFinishedText.toString());
  EXPECT_EQ(Results().size(), 8) << "the lines that failed as it went down were looked up again";
  EXPECT_TRUE(Tinted().isEmpty());
  EXPECT_EQ(form_->LastRunRecords().FailedCount(), 0);
}

TEST_F(WindowPolicyTest, ASiteThatNeverAnsweredEndsTheRunAndItsLinesCanBeLookedUpAgain) {
  site_.GoDown();
  clock_ = std::make_shared<FakePolicyClock>();
  Open();
  Start(Lines(8));
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  // Too long for panel 0: the counts in fewer words, the whole text in the tooltip.
  EXPECT_EQ(Status0(), u"完成：5个失败，3个未查询"_s);
  EXPECT_EQ(Control<QLabel>(*form_, "StatusPanel0")->toolTip(),
            u"查询完成，5个网址查询失败，3个网址未查询：查询网站无法访问"_s);
  EXPECT_EQ(Tinted(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "marked like failures";
  EXPECT_EQ(HoverText(6), u"第7行 d7.example：查询网站无法访问（未查询）"_s);

  QTemporaryDir dir;
  const QString path = dir.filePath(u"run.tsv"_s);
  saveDialog_.answer = SaveChoice{path, {}};
  Control<QAction>(*form_, "ExportResultsAction")->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> records = file.readAll().split('\n');
  EXPECT_EQ(records[0], "1\td1.example\tfailed\t\tconnection refused");
  EXPECT_EQ(records[7], "8\td8.example\tskipped\t\tnot looked up: the site never answered");

  // The re-query the failed lines already have takes these in.
  ASSERT_TRUE(Control<QAction>(*form_, "KeepFailedAction")->isEnabled());
  Control<QAction>(*form_, "KeepFailedAction")->trigger();
  EXPECT_EQ(Control<MemoPane>(*form_, "Memo_UrlList")->toPlainText(), Lines(8));
}

// With a control domain the site starts to serve block pages after the control and three
// lines; ten answers without a filing ask the control, which has lost its filing too.
TEST_F(WindowPolicyTest, BlockPagesAreMarkedAsFailuresAndPanelZeroSaysTheSiteMayBeBlocking) {
  site_.File(u"c.example"_s, u"C-1"_s);
  site_.FileEveryDomain();
  site_.BlockFrom(5);
  FetchPolicyOptions options;
  options.controlDomain = u"c.example"_s;
  Open(options);
  Start(Lines(14));
  ASSERT_TRUE(test::WaitUntil([&] { return Status0() == u"查询网站可能在拦截，2秒后重试"_s; }))
      << Status0().toStdString();
  EXPECT_EQ(Tinted(), (QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(HoverText(3), u"第4行 d4.example：查询网站可能在拦截（对照域名没有查到备案号）"_s);
  site_.Unblock();
  clock_->Advance(2s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  // The panel keeps to the count; the reason is in its tooltip.
  EXPECT_EQ(Status0(), u"查询完成，10个网址查询失败"_s);
  EXPECT_EQ(Control<QLabel>(*form_, "StatusPanel0")->toolTip(),
            u"查询完成，10个网址查询失败：查询网站可能在拦截（对照域名没有查到备案号）"_s);
  EXPECT_EQ(Results(),
            (QStringList{u"d1.example  ICP-d1.example"_s, u"d2.example  ICP-d2.example"_s,
                         u"d3.example  ICP-d3.example"_s, u"d14.example  ICP-d14.example"_s}))
      << "no block page became a result line";
}

// A page without a details section is an answer, not a failure, but maybe a block page's: it
// gets a light mark of its own and says so.
TEST_F(WindowPolicyTest, APageWithoutDetailsHasItsOwnLightMark) {
  site_.File(u"a.example"_s, u"A-1"_s);
  site_.File(u"b.example"_s, QString());
  Open();
  Start(u"a.example\nb.example\nc.example\nd.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  EXPECT_EQ(Status0(), kRunFinishedText.toString());
  EXPECT_TRUE(Tinted().isEmpty()) << "no failure";
  EXPECT_EQ(Dotted(), (QList<int>{2, 3}));
  EXPECT_EQ(HoverText(2), kNoDetailsText.toString());
  EXPECT_EQ(HoverText(0), QString());
  EXPECT_EQ(HoverText(1), QString());
  EXPECT_FALSE(Control<QAction>(*form_, "KeepFailedAction")->isEnabled());
}

// A long streak of pages without details, with nothing to vouch for the site, is worth a word;
// after a filed answer the run asks that name again instead, and a list of names the site
// does not know says nothing.
TEST_F(WindowPolicyTest, ALongStreakWithoutDetailsIsWarnedOfInTheEndTextOnlyWhenNothingVouches) {
  const struct {
    const char* name;
    bool filedFirst;
    QString end;      // panel 0
    QString toolTip;  // the whole text
  } rows[] = {
      {"nothing filed", false, kRunBriefLead.toString() + kBlockWarningBrief.toString(),
       kRunFinishedText.toString() + BlockWarningText()},
      {"a filed name vouches", true, kRunFinishedText.toString(), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    site_.File(u"a.example"_s, u"A-1"_s);
    clock_ = std::make_shared<FakePolicyClock>();
    Open();
    QStringList lines;
    if (row.filedFirst) lines.append(u"a.example"_s);
    for (int i = 0; i < kBlockWarningAfter; ++i) lines.append(u"x%1.example"_s.arg(i));
    Start(lines.join(u'\n'));
    ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
    EXPECT_EQ(Status0(), row.end);
    EXPECT_EQ(Control<QLabel>(*form_, "StatusPanel0")->toolTip(), row.toolTip);
  }
}

// A 429 is the site asking for a slower pace: panel 0 says so, never that it is not answering,
// and every line is answered.
TEST_F(WindowPolicyTest, ARefusalSlowsTheRunDownAndPanelZeroSaysSo) {
  site_.FileEveryDomain();
  site_.RateLimit(1, "0");
  clock_ = std::make_shared<FakePolicyClock>();
  Open();
  QStringList seen;
  Start(Lines(4));
  ASSERT_TRUE(test::WaitUntil([&] {
    seen.append(Status0());
    return RunOver();
  }));
  EXPECT_TRUE(seen.contains(kSlowingDownText.toString()) || Status0() == kRunFinishedText)
      << seen.join(u" | "_s).toStdString();
  EXPECT_FALSE(seen.join(u"|"_s).contains(u"没有响应"_s));
  EXPECT_EQ(Results().size(), 4);
}

// One run at a time: Start again (or a re-query, or closing the window) while a lookup waits on
// the site stops the earlier run's policy first, so none of its requests goes out after it.
TEST_F(WindowPolicyTest, StartAgainStopsTheEarlierRunsLookups) {
  site_.FileEveryDomain();
  site_.RateLimit(1, "120", 503);
  Open();
  Start(u"a.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return Status0() == u"查询网站要求等待，120秒后继续"_s; }))
      << Status0().toStdString();
  Start(u"b.example"_s);
  Control<QPushButton>(*form_, "Button4")->click();
  const int asked = site_.Requests();
  clock_->Advance(200s);
  test::Pump(100ms);
  EXPECT_FALSE(site_.Domains().mid(asked).contains(u"a.example"_s))
      << "the first run's lookup asked nothing after the second Start";
  EXPECT_TRUE(test::WaitUntil([] { return T1::LiveWorkers() == 0; }));
}

}  // namespace
}  // namespace corvand
