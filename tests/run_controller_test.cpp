/*
 * Drives RunController against a RecordingRunView, which records each call the controller makes as
 * a line of text, and a CannedSite, which serves, holds, delays and counts lookups per domain.
 * Button3Click starts a run over the view's list with the view's worker count, Button4Click stops
 * it, and RequeryLines looks up given line numbers again; each worker's end is handled when the
 * test pumps events and may hand out the next line. The tests check the exact call trace, how many
 * lookups the site saw at once, QuarnIndex and Quarnlist, RunFinished and the LastWorkerGone
 * signal. Every test must end with no held lookup and no live worker, which TearDown enforces.
 */
#include "run/run_controller.h"

#include "canned_site.h"
#include "qt_printers.h"
#include "recording_run_view.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::CannedSite;
using test::FailedPage;
using test::FiledPage;
using test::NoDetailsPage;
using test::NotFiledPage;
using test::Pump;
using test::RecordingRunView;
using test::WaitUntil;

// Every expected trace line is built from a UTF-16 literal, so the Chinese status texts compare
// exactly as the view records them.
QString S(const char16_t* text) {
  return QString::fromUtf16(text);
}

// kMissing is what the view records for the empty-input message; kBoxClosed is recorded when a
// message or error box returns, so anything that happens while a box is open falls between the
// two.
const QString kMissing = S(u"message 请输入查询内容,线程不能为空...");
const QString kBoxClosed = S(u"box closed");
// kRunning is panel 0's text for each worker handed out at Start, and kFinished is written when
// the run is declared finished.
const QString kRunning = S(u"status0 正在查询...");
const QString kFinished = S(u"status0 查询完成");

class RunControllerTest : public ::testing::Test {
 protected:
  // Every controller is built from the canned site's settings, so its lookups reach the site.
  void SetUp() override { Make(site_->Settings()); }

  // Held lookups are released first: a worker still blocked in the site would never end, and the
  // wait for zero live workers would fail. The controller is destroyed only after every worker has
  // gone.
  void TearDown() override {
    site_->ReleaseAll();
    EXPECT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }));
    controller_.reset();
  }

  // The old controller is destroyed before the new one is built, so two controllers never share
  // view_.
  void Make(LookupSettings settings) {
    controller_.reset();
    controller_ = std::make_unique<RunController>(view_, std::move(settings));
  }

  // Every worker has ended and freed itself, and every end has been handled.
  void Settle() {
    // Zero live workers does not mean their ends have reached the view; pumping events for 20 ms
    // lets the ends still queued be handled before anything is checked.
    ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }));
    Pump(20ms);
  }

  // The calls made since the mark.
  QStringList CallsSince(qsizetype mark) const { return view_.calls.mid(mark); }

  RecordingRunView view_;
  std::shared_ptr<CannedSite> site_ = CannedSite::Make();
  // Members are destroyed in reverse order, so controller_, declared last, goes before the site
  // and the view it was built with.
  std::unique_ptr<RunController> controller_;
};

// One whole run with a single worker: the list text, the worker count text, the page served for
// each domain, and the exact call trace and final caption it must produce.
struct WholeRun {
  const char* name;
  QString list;
  QString workers;
  QList<std::pair<QString, FetchedPage>> pages;
  QStringList expected;
  QString caption;  // what GroupBox2 shows at the end
};

// With one worker everything happens in one order, so the whole sequence is the check: the
// worker's step, line, status and end, and each end's refill, caption and panel 0 text.
TEST_F(RunControllerTest, OneWorkerRunsLeaveExactlyTheseTraces) {
  // In the three-line run, each end that hands out another line first writes the caption and panel
  // 0 and then reads the line; the last end has nothing left and writes neither.
  // "a.example\nb.example\nc.example\n" gives range 0..3, while "\n" alone gives 0..1 with one
  // empty domain. A worker count of "$1" still yields one lookup at a time.
  const WholeRun runs[] = {
      {"one line",
       S(u"a.example"),
       S(u"1"),
       {{S(u"a.example"), FiledPage(S(u"京ICP备1号"))}},
       {S(u"clear"), S(u"range 0..1"), S(u"step 1"), S(u"position 0"), kRunning, S(u"read 0"),
        S(u"stepit"), S(u"append a.example  京ICP备1号"), S(u"status1 已经查询完1个网址"),
        S(u"outcome 0 filed"), kFinished},
       S(u"(caption)")},
      {"three lines; the caption never counts the last line's result",
       S(u"a.example\nb.example\nc.example\n"),
       S(u"1"),
       {{S(u"a.example"), FiledPage(S(u"京ICP备1号"))},
        {S(u"b.example"), NoDetailsPage()},
        {S(u"c.example"), NotFiledPage()}},
       {S(u"clear"), S(u"range 0..3"), S(u"step 1"), S(u"position 0"), kRunning, S(u"read 0"),
        S(u"stepit"), S(u"append a.example  京ICP备1号"), S(u"status1 已经查询完1个网址"),
        S(u"outcome 0 filed"), S(u"caption 得到1个有排名网址"), S(u"status0 已经查询完2个网址"),
        S(u"read 1"), S(u"stepit"), S(u"status1 已经查询完2个网址"),
        S(u"caption 得到1个有排名网址"), S(u"status0 已经查询完3个网址"), S(u"read 2"),
        // A page without details after a filed one is held until a page with details shows
        // the site still serves them: its word comes then, once.
        S(u"outcome 1 no-details"), S(u"stepit"), S(u"append c.example  未备案"),
        S(u"status1 已经查询完3个网址"), S(u"outcome 2 not-filed"), kFinished},
       S(u"得到1个有排名网址")},
      {"a lone line break is one empty line",
       S(u"\n"),
       S(u"1"),
       {{QString(), NotFiledPage()}},
       {S(u"clear"), S(u"range 0..1"), S(u"step 1"), S(u"position 0"), kRunning, S(u"read 0"),
        S(u"stepit"), S(u"append   未备案"), S(u"status1 已经查询完1个网址"),
        S(u"outcome 0 not-filed"), kFinished},
       S(u"(caption)")},
      {"failed lookups leave no line and the run goes on",
       S(u"a.example\nb.example"),
       S(u"$1"),
       {{S(u"a.example"), FailedPage(0, S(u"connection refused"))},
        {S(u"b.example"), FailedPage(404, S(u"HTTP 404"))}},
       {S(u"clear"), S(u"range 0..2"), S(u"step 1"), S(u"position 0"), kRunning, S(u"read 0"),
        S(u"stepit"), S(u"status1 已经查询完1个网址"), S(u"outcome 0 failed"),
        S(u"caption 得到0个有排名网址"), S(u"status0 已经查询完2个网址"), S(u"read 1"),
        S(u"stepit"), S(u"status1 已经查询完2个网址"), S(u"outcome 1 failed"), kFinished},
       S(u"得到0个有排名网址")},
  };
  // Rows share one controller; only the view is reset between them, and the site keeps the pages
  // served for earlier rows.
  for (const WholeRun& run : runs) {
    SCOPED_TRACE(run.name);
    view_.Reset();
    for (const auto& [domain, page] : run.pages) site_->Serve(domain, page);
    view_.urlList.text = run.list;
    view_.workerCount = run.workers;
    controller_->Button3Click();
    ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
    // Settle before comparing, so the trace is complete and no worker of this row is still alive
    // when the next row starts.
    Settle();
    EXPECT_EQ(view_.calls, run.expected);
    EXPECT_EQ(view_.caption, run.caption);
    EXPECT_EQ(view_.progressPos, view_.progressMax) << "the bar is full when the run is done";
    EXPECT_FALSE(controller_->Quarnlist().has_value());
    // After a run that finished normally QuarnIndex stays at the line count, 3 for the three-line
    // run, and Quarnlist holds no value.
    EXPECT_EQ(controller_->QuarnIndex(), view_.urlList.LineCount());
  }
}

// Missing input only shows the message: no clear and no range, so neither the results nor the bar
// are touched, whether idle or mid-run.
TEST_F(RunControllerTest, MissingInputShowsTheMessageAndChangesNothing) {
  struct MissingCase {
    const char* name;
    QString list;
    QString workers;
  };
  const MissingCase cases[] = {
      {"empty list", QString(), S(u"1")},
      {"empty worker count", S(u"a.example"), QString()},
      {"both empty", QString(), QString()},
  };

  // Idle: no run has been started.
  for (const MissingCase& row : cases) {
    SCOPED_TRACE(row.name);
    view_.Reset();
    view_.urlList.text = row.list;
    view_.workerCount = row.workers;
    controller_->Button3Click();
    EXPECT_EQ(view_.calls, (QStringList{kMissing, kBoxClosed}));
    EXPECT_FALSE(controller_->Quarnlist().has_value());
    EXPECT_FALSE(controller_->RunFinished());
    // Idle means QuarnIndex 0, no Quarnlist and RunFinished false, the same as before the click.
    EXPECT_EQ(controller_->QuarnIndex(), 0);
  }

  // A run in progress goes on untouched, results and bar included.
  for (const MissingCase& row : cases) {
    SCOPED_TRACE(row.name);
    SCOPED_TRACE("during a run");
    view_.Reset();
    view_.urlList.text = S(u"a.example\nb.example");
    site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
    site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));
    // Holding a keeps the first run open with b not yet handed out: QuarnIndex 1 and one entry
    // left in Quarnlist.
    site_->Hold(S(u"a.example"));
    controller_->Button3Click();
    ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));
    const qsizetype mark = view_.calls.size();

    view_.urlList.text = row.list;
    view_.workerCount = row.workers;
    controller_->Button3Click();
    EXPECT_EQ(CallsSince(mark), (QStringList{kMissing, kBoxClosed}));
    EXPECT_EQ(controller_->QuarnIndex(), 1);
    ASSERT_TRUE(controller_->Quarnlist().has_value());
    EXPECT_EQ(controller_->Quarnlist()->size(), 1);

    // The list is restored before a is released because the refill takes its line from the list as
    // it stands then, as LinesAddedDuringARunAreHandedOutToo shows.
    view_.urlList.text = S(u"a.example\nb.example");
    site_->Release(S(u"a.example"));
    ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
    Settle();
    EXPECT_EQ(view_.log.lines, (QStringList{S(u"a.example  X"), S(u"b.example  Y")}));
  }
}

// Three workers for two lines: Start hands both lines out at once and writes kRunning once per
// line handed out, so only two appear.
TEST_F(RunControllerTest, MoreWorkersThanLinesHandsOutEveryLineAtOnce) {
  view_.urlList.text = S(u"a.example\nb.example\n");
  view_.workerCount = S(u"3");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));
  site_->Hold(S(u"a.example"));
  site_->Hold(S(u"b.example"));

  controller_->Button3Click();
  EXPECT_EQ(controller_->QuarnIndex(), 2);
  EXPECT_EQ(view_.Calls(S(u"status0")), (QStringList{kRunning, kRunning}));
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 2; }));

  // The first end finishes the run; the other lookup's line still arrives after it.
  site_->Release(S(u"a.example"));
  // a's end finds no line left and finishes the run while b is still held; b's result is still
  // shown after kFinished.
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  site_->Release(S(u"b.example"));
  Settle();
  const qsizetype finishedAt = view_.calls.indexOf(kFinished);
  ASSERT_GE(finishedAt, 0);
  EXPECT_GT(view_.calls.indexOf(S(u"append b.example  Y")), finishedAt);
  // No end had a line to hand out, so no caption was ever written.
  EXPECT_TRUE(view_.Calls(S(u"caption")).isEmpty());
  EXPECT_EQ(site_->TotalStarted(), 2);
  EXPECT_EQ(view_.progressPos, 2);
}

// Panel 1 counts the lines handed out so far, not the line that just ended: with two workers
// both lines are out before the first outcome, so it reads 2 there. The second lookup is held,
// so the first outcome is the first line's, whatever the timing.
TEST_F(RunControllerTest, StatusTextCountsTheLinesHandedOutNotTheLineThatEnded) {
  view_.urlList.text = S(u"a.example\nb.example");
  view_.workerCount = S(u"2");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));
  site_->Hold(S(u"b.example"));
  controller_->Button3Click();
  // The first outcome is awaited rather than the run's end, since b stays held until after the
  // check.
  ASSERT_TRUE(WaitUntil([&] { return !view_.outcomes.isEmpty(); }));
  EXPECT_EQ(view_.outcomes.first().first, 0);
  EXPECT_EQ(view_.Calls(S(u"status1")), QStringList{S(u"status1 已经查询完2个网址")});
  site_->Release(S(u"b.example"));
  Settle();
}

// Stop must reach every worker of the run that has not begun, not only the first: both threads
// are held back at their start until after Stop, so neither can have begun.
TEST_F(RunControllerTest, StopReachesEveryWorkerNotYetBegun) {
  auto held = std::make_shared<QList<T1*>>();
  LookupSettings settings = site_->Settings();
  // The hook records each thread instead of starting it and reports no error, so Start goes on as
  // if both had started while neither has begun.
  settings.startThread = [held](T1& thread) -> std::optional<QString> {
    held->append(&thread);
    return std::nullopt;
  };
  Make(settings);
  view_.urlList.text = S(u"a.example\nb.example\nc.example");
  view_.workerCount = S(u"2");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));

  controller_->Button3Click();
  ASSERT_EQ(held->size(), 2);
  const qsizetype mark = view_.calls.size();
  // Stop comes before either thread runs; each must then end as skipped without fetching anything.
  controller_->Button4Click();
  for (T1* thread : std::as_const(*held)) thread->start();
  Settle();
  EXPECT_EQ(site_->TotalStarted(), 0);
  EXPECT_TRUE(view_.log.lines.isEmpty());
  QStringList calls = CallsSince(mark);
  // The two threads end in no fixed order, so the calls are sorted before comparing.
  calls.sort();
  EXPECT_EQ(calls, (QStringList{S(u"outcome 0 skipped"), S(u"outcome 1 skipped")}))
      << "no line read, no step, no status text";
  EXPECT_EQ(held->size(), 2) << "a stopped run hands out nothing more";
}

TEST_F(RunControllerTest, NeverMoreLiveWorkersThanTheCount) {
  QStringList lines;
  for (int i = 0; i < 8; ++i) {
    lines.append(QStringLiteral("d%1.example").arg(i));
    site_->Serve(lines.last(), NotFiledPage());
  }
  // The 5 ms delay keeps lookups under way long enough to overlap, so MostInFlight shows whether
  // more than two ever ran at once.
  site_->Delay(5ms);
  view_.urlList.text = lines.join(u'\n');
  view_.workerCount = S(u"2");
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();
  EXPECT_LE(site_->MostInFlight(), 2);
  // Every line is looked up exactly once: none skipped, none taken by two workers.
  for (const QString& line : lines) EXPECT_EQ(site_->Started(line), 1) << qPrintable(line);
  EXPECT_EQ(view_.log.lines.size(), 8);
  EXPECT_EQ(view_.progressPos, 8);
}

TEST_F(RunControllerTest, LinesAddedDuringARunAreHandedOutToo) {
  view_.urlList.text = S(u"a.example");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));
  site_->Hold(S(u"a.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));
  // b is appended while a is held; a's end reads the list as it is then and hands b out.
  view_.urlList.text += S(u"\nb.example");
  site_->Release(S(u"a.example"));
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();
  EXPECT_EQ(view_.log.lines, (QStringList{S(u"a.example  X"), S(u"b.example  Y")}));
  EXPECT_EQ(view_.Calls(S(u"status0")),
            (QStringList{kRunning, S(u"status0 已经查询完2个网址"), kFinished}));
  // The bar's range was set once at Start to 0..1 and is not widened for the added line.
  EXPECT_EQ(view_.Calls(S(u"range")), QStringList{S(u"range 0..1")});
}

TEST_F(RunControllerTest, LinesDeletedBehindTheRunKeepItOpenUntilStop) {
  view_.urlList.text = S(u"a.example\nb.example\nc.example");
  view_.workerCount = S(u"2");
  site_->Hold(S(u"a.example"));
  site_->Hold(S(u"b.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 2; }));
  const qsizetype mark = view_.calls.size();

  // The list is cut to one line while QuarnIndex is already 2; the ends that follow neither hand
  // out c nor finish the run, leaving RunFinished false and Quarnlist empty.
  view_.urlList.text = S(u"a.example");
  site_->ReleaseAll();
  Settle();
  EXPECT_FALSE(controller_->RunFinished());
  ASSERT_TRUE(controller_->Quarnlist().has_value());
  EXPECT_TRUE(controller_->Quarnlist()->isEmpty());
  EXPECT_TRUE(view_.Calls(S(u"status0")).size() == 2);  // the two from Start only
  EXPECT_FALSE(CallsSince(mark).join(u'|').contains(S(u"caption")));
  EXPECT_EQ(site_->Started(S(u"c.example")), 0);

  controller_->Button4Click();
  EXPECT_TRUE(controller_->RunFinished());
  EXPECT_FALSE(controller_->Quarnlist().has_value());
}

// Stop when idle records nothing and marks no run finished; Stop after a finished run, even twice,
// changes nothing.
TEST_F(RunControllerTest, StopWithoutARunDoesNothing) {
  controller_->Button4Click();
  EXPECT_TRUE(view_.calls.isEmpty());
  EXPECT_FALSE(controller_->RunFinished()) << "still idle";
  EXPECT_FALSE(controller_->Quarnlist().has_value());

  view_.urlList.text = S(u"a.example");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();
  const QStringList afterRun = view_.calls;
  controller_->Button4Click();
  controller_->Button4Click();
  EXPECT_EQ(view_.calls, afterRun);
  EXPECT_TRUE(controller_->RunFinished());
}

TEST_F(RunControllerTest, StopLetsTheLookupUnderWayFinishAndHandsOutNothingMore) {
  view_.urlList.text = S(u"a.example\nb.example");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Hold(S(u"a.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));

  const qsizetype mark = view_.calls.size();
  // Stop finishes the run at once and clears Quarnlist, but the lookup already under way is left
  // to end and still reports its result.
  controller_->Button4Click();
  EXPECT_EQ(CallsSince(mark), QStringList{}) << "Stop writes nothing";
  EXPECT_TRUE(controller_->RunFinished());
  EXPECT_FALSE(controller_->Quarnlist().has_value());
  controller_->Button4Click();

  site_->Release(S(u"a.example"));
  Settle();
  EXPECT_EQ(CallsSince(mark),
            (QStringList{S(u"stepit"), S(u"append a.example  X"), S(u"status1 已经查询完1个网址"),
                         S(u"outcome 0 filed")}));
  EXPECT_EQ(site_->Started(S(u"b.example")), 0);
  // view_.status holds panel 0's text without the "status0" prefix; it still shows kRunning's text
  // because neither Stop nor the later end wrote panel 0.
  EXPECT_EQ(view_.status[0], S(u"正在查询..."));
}

TEST_F(RunControllerTest, StartDuringARunLeavesTheEarlierWorkersOutOfTheNewOne) {
  view_.urlList.text = S(u"a.example\nb.example");
  site_->Serve(S(u"a.example"), FiledPage(S(u"A")));
  site_->Serve(S(u"x.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"y.example"), FiledPage(S(u"Y")));
  site_->Hold(S(u"a.example"));
  site_->Hold(S(u"x.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));

  // The second Start, with one worker, hands out x only; y waits for x's end, and b of the earlier
  // run is never handed out.
  view_.urlList.text = S(u"x.example\ny.example");
  const qsizetype mark = view_.calls.size();
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 2; }));

  // The earlier run's worker ends: its line lands in the fresh log, its status text is
  // written, but it neither steps the new bar nor brings in another worker.
  site_->Release(S(u"a.example"));
  // Only x remains once a's worker has gone; the pump lets a's end be handled before the checks.
  ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 1; }));  // only x is left
  Pump(20ms);
  EXPECT_EQ(view_.log.lines, QStringList{S(u"a.example  A")});
  // QuarnIndex 1 and one entry in Quarnlist show that a's end did not advance the new run.
  EXPECT_EQ(controller_->QuarnIndex(), 1);
  EXPECT_EQ(controller_->Quarnlist()->size(), 1);
  EXPECT_EQ(site_->Started(S(u"y.example")), 0);
  EXPECT_EQ(site_->Started(S(u"b.example")), 0);
  EXPECT_EQ(CallsSince(mark).count(S(u"stepit")), 0);
  EXPECT_EQ(view_.Calls(S(u"status1")).last(), S(u"status1 已经查询完1个网址"));

  site_->Release(S(u"x.example"));
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();
  EXPECT_EQ(view_.log.lines,
            (QStringList{S(u"a.example  A"), S(u"x.example  X"), S(u"y.example  Y")}));
  EXPECT_EQ(CallsSince(mark).count(S(u"stepit")), 2);
  EXPECT_EQ(view_.progressPos, 2);
  // MostInFlight 2 counts a and x together; y starts only after x has ended.
  EXPECT_EQ(site_->MostInFlight(), 2) << "one of each run, never two of the new one";
}

// The controller says when its run is over, once, after everything of that run has arrived:
// with several workers that is after the last line, not at 查询完成.
TEST_F(RunControllerTest, SaysOnceWhenTheLastWorkerOfItsRunHasGone) {
  int said = 0;
  QObject::connect(controller_.get(), &RunController::LastWorkerGone, controller_.get(), [&] {
    ++said;
    // Appending "over" to the trace lets the check place the signal after the last outcome.
    view_.calls.append(S(u"over"));
  });

  // Finished with two workers: the second line arrives after 查询完成, the signal after both.
  view_.urlList.text = S(u"a.example\nb.example");
  view_.workerCount = S(u"2");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));
  site_->Hold(S(u"b.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Pump(20ms);
  EXPECT_EQ(said, 0) << "b is still under way";
  site_->Release(S(u"b.example"));
  ASSERT_TRUE(WaitUntil([&] { return said == 1; }));
  EXPECT_GT(view_.calls.indexOf(S(u"over")), view_.calls.indexOf(S(u"outcome 1 filed")));
  Settle();
  EXPECT_EQ(said, 1);

  // Stopped while a lookup is under way: said when that lookup's worker has gone.
  view_.workerCount = S(u"1");
  site_->Hold(S(u"a.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));
  controller_->Button4Click();
  Pump(20ms);
  EXPECT_EQ(said, 1);
  site_->Release(S(u"a.example"));
  ASSERT_TRUE(WaitUntil([&] { return said == 2; }));

  // Replaced by a new Start: only the new run says it, when its own worker has gone.
  site_->Hold(S(u"a.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));
  view_.urlList.text = S(u"b.example");
  controller_->Button3Click();
  // The new run's only worker, for b, ends while a is still held; the earlier run's worker no
  // longer counts, so the signal comes then.
  ASSERT_TRUE(WaitUntil([&] { return said == 3; }))
      << "the earlier run's worker is still under way but no longer counts";
  site_->Release(S(u"a.example"));
  Settle();
  EXPECT_EQ(said, 3);

  // A stop with nothing under way says it at once.
  view_.workerCount = S(u"x");
  controller_->Button3Click();
  controller_->Button4Click();
  EXPECT_EQ(said, 4);
}

// The earlier run's worker is the last to go, but the new run, declared finished, still has a
// lookup under way: the new run is not over until that one has gone.
TEST_F(RunControllerTest, AnEarlierRunsLastWorkerDoesNotEndTheNewRun) {
  int said = 0;
  QObject::connect(controller_.get(), &RunController::LastWorkerGone, controller_.get(),
                   [&] { ++said; });
  site_->Serve(S(u"a.example"), FiledPage(S(u"A")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"B")));
  site_->Serve(S(u"c.example"), FiledPage(S(u"C")));
  view_.urlList.text = S(u"a.example");
  site_->Hold(S(u"a.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));

  view_.urlList.text = S(u"b.example\nc.example");
  view_.workerCount = S(u"2");
  site_->Hold(S(u"c.example"));
  // The new run's two workers take b and c; b ends first and finishes the run while c is held.
  controller_->Button3Click();
  // b ends first: 查询完成 with c still under way.
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 2; }));

  site_->Release(S(u"a.example"));
  // a's worker, of the earlier run, has gone; c's is the one left, and the signal must still wait
  // for it.
  ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 1; }));
  Pump(20ms);
  EXPECT_EQ(said, 0) << "c is still under way";

  site_->Release(S(u"c.example"));
  ASSERT_TRUE(WaitUntil([&] { return said == 1; }));
  Settle();
  EXPECT_EQ(said, 1);
}

// The window's re-query of failed lines: only those lines, each outcome under its own line
// number, the results pane kept, and the run counted in its own lines.
TEST_F(RunControllerTest, ARequeryLooksUpOnlyItsLinesAndKeepsTheResults) {
  int started = 0;
  int requeried = -1;
  QObject::connect(controller_.get(), &RunController::RunStarted, controller_.get(),
                   [&] { ++started; });
  QObject::connect(controller_.get(), &RunController::RequeryStarted, controller_.get(),
                   [&](int lines) { requeried = lines; });
  view_.urlList.text = S(u"a.example\nb.example\nc.example\nd.example");
  view_.log.lines = QStringList{S(u"a.example  A")};
  view_.workerCount = S(u"2");
  site_->Serve(S(u"b.example"), FiledPage(S(u"B")));
  site_->Serve(S(u"d.example"), NotFiledPage());

  controller_->RequeryLines({1, 3});
  EXPECT_EQ(requeried, 2);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(view_.progressMax, 2);
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();

  EXPECT_EQ(site_->TotalStarted(), 2);
  EXPECT_EQ(site_->Started(S(u"b.example")), 1);
  EXPECT_EQ(site_->Started(S(u"d.example")), 1);
  EXPECT_EQ(view_.log.lines.first(), S(u"a.example  A"));
  // The earlier result is kept and the two new ones follow it, giving three log lines.
  EXPECT_EQ(view_.log.lines.size(), 3);
  EXPECT_TRUE(view_.calls.contains(S(u"outcome 1 filed")));
  EXPECT_TRUE(view_.calls.contains(S(u"outcome 3 not-filed")));
  EXPECT_EQ(view_.progressPos, 2);

  // With one worker the lines go one after the other, and panel 0 counts the re-query's own.
  view_.workerCount = S(u"1");
  const qsizetype mark = view_.calls.size();
  controller_->RequeryLines({3, 1});
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();
  const QStringList calls = CallsSince(mark);
  EXPECT_LT(calls.indexOf(S(u"outcome 3 not-filed")), calls.indexOf(S(u"outcome 1 filed")));
  EXPECT_TRUE(calls.contains(S(u"status0 已经查询完2个网址")));
  EXPECT_EQ(calls.last(), kFinished);

  // Nothing to look up: nothing happens.
  const qsizetype before = view_.calls.size();
  // An empty line set does nothing, not even a clear.
  controller_->RequeryLines({});
  EXPECT_EQ(view_.calls.size(), before);
}

TEST_F(RunControllerTest, AWorkerCountThatIsNoIntegerLeavesARunWithoutWorkers) {
  struct CountCase {
    const char* name;
    QString text;
    QString error;  // empty: no box
  };
  // Only texts that do not parse as an integer give the error box; 2147483648 is one past the
  // largest 32-bit int, 2147483647. Zero and -1 parse without a box but start no worker.
  const CountCase cases[] = {
      {"letters", S(u"abc"), S(u"error 'abc' is not a valid integer value")},
      {"a leading blank", S(u" 1"), S(u"error ' 1' is not a valid integer value")},
      {"a fraction", S(u"1.5"), S(u"error '1.5' is not a valid integer value")},
      {"beyond 32 bits", S(u"2147483648"), S(u"error '2147483648' is not a valid integer value")},
      {"zero", S(u"0"), QString()},
      {"negative", S(u"-1"), QString()},
  };
  for (const CountCase& row : cases) {
    SCOPED_TRACE(row.name);
    view_.Reset();
    view_.urlList.text = S(u"a.example\nb.example");
    view_.log.lines = QStringList{S(u"old result")};
    view_.workerCount = row.text;
    controller_->Button3Click();
    // The clear and the bar reset come before the count is judged, so a bad count still leaves
    // them done and a run open with nothing handed out.
    QStringList expected{S(u"clear"), S(u"range 0..2"), S(u"step 1"), S(u"position 0")};
    if (!row.error.isEmpty()) expected << row.error << kBoxClosed;
    EXPECT_EQ(view_.calls, expected);
    EXPECT_FALSE(controller_->RunFinished());
    ASSERT_TRUE(controller_->Quarnlist().has_value());
    EXPECT_TRUE(controller_->Quarnlist()->isEmpty());
    EXPECT_EQ(controller_->QuarnIndex(), 0);
    Pump(20ms);
    EXPECT_EQ(site_->TotalStarted(), 0);

    controller_->Button4Click();
    EXPECT_TRUE(controller_->RunFinished());
    EXPECT_FALSE(controller_->Quarnlist().has_value());
  }
}

TEST_F(RunControllerTest, StartAfterAFinishedOrStoppedRunBeginsAfresh) {
  view_.urlList.text = S(u"a.example\nb.example");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), NotFiledPage());
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();

  for (const char* previous : {"finished", "stopped"}) {
    SCOPED_TRACE(previous);
    const qsizetype mark = view_.calls.size();
    controller_->Button3Click();
    // The first five calls are the same after a finished and after a stopped run, and read 0 comes
    // at index 5, so the line index starts again at 0.
    EXPECT_EQ(CallsSince(mark).mid(0, 5), (QStringList{S(u"clear"), S(u"range 0..2"), S(u"step 1"),
                                                       S(u"position 0"), kRunning}));
    EXPECT_FALSE(controller_->RunFinished());
    ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
    Settle();
    EXPECT_EQ(CallsSince(mark).at(5), S(u"read 0"));
    EXPECT_EQ(view_.log.lines, (QStringList{S(u"a.example  X"), S(u"b.example  未备案")}));
    EXPECT_EQ(view_.progressPos, 2);
    // Leave the next round a stopped run.
    site_->Hold(S(u"a.example"));
    controller_->Button3Click();
    controller_->Button4Click();
    site_->Release(S(u"a.example"));
    Settle();
  }
}

TEST_F(RunControllerTest, ARefusedThreadStopsTheRunAndTheApplicationGoesOn) {
  struct RefusalCase {
    const char* name;
    QString workers;
    int refusedStart;  // which thread start (1-based) the system refuses
  };
  // With three workers the second start is refused inside Start; with one worker the first start
  // serves a and the refused second is the refill after a's end.
  const RefusalCase cases[] = {
      {"during Start", S(u"3"), 2},
      {"during a refill", S(u"1"), 2},
  };
  for (const RefusalCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The counter is shared through a pointer and is atomic, so the copy of the hook inside the
    // settings and this test read the same count.
    auto starts = std::make_shared<std::atomic<int>>(0);
    LookupSettings settings = site_->Settings();
    settings.startThread = [starts,
                            refused = row.refusedStart](T1& thread) -> std::optional<QString> {
      if (++*starts == refused) return S(u"no threads left");
      return LookupSettings::DefaultStartThread(thread);
    };
    Make(settings);
    view_.Reset();
    view_.urlList.text = S(u"a.example\nb.example\nc.example");
    view_.workerCount = row.workers;
    site_->Serve(S(u"a.example"), FiledPage(S(u"X")));

    controller_->Button3Click();
    ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
    Settle();
    EXPECT_EQ(view_.Calls(S(u"error")),
              QStringList{S(u"error Thread creation error: no threads left")});
    EXPECT_FALSE(controller_->Quarnlist().has_value());
    EXPECT_EQ(site_->Started(S(u"b.example")), 0);
    EXPECT_EQ(site_->Started(S(u"c.example")), 0);
    EXPECT_EQ(starts->load(), 2) << "nothing is tried after the refusal";
    const QStringList afterBox = view_.calls.mid(view_.calls.indexOf(kBoxClosed) + 1);
    // The refusal stops the run: after the error box nothing writes panel 0 again.
    EXPECT_FALSE(afterBox.join(u'|').contains(S(u"status0"))) << "a stopped run writes nothing";

    // The next Start works again.
    view_.Reset();
    view_.urlList.text = S(u"a.example");
    controller_->Button3Click();
    ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
    Settle();
    EXPECT_EQ(view_.log.lines, QStringList{S(u"a.example  X")});
  }
}

TEST_F(RunControllerTest, AnEndArrivingWhileABoxIsOpenIsHandledAfterTheHandler) {
  view_.urlList.text = S(u"a.example\nb.example");
  site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
  site_->Serve(S(u"b.example"), FiledPage(S(u"Y")));
  site_->Hold(S(u"a.example"));
  controller_->Button3Click();
  ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));

  // The message box's nested loop: the lookup completes in it, and its end comes in it.
  view_.whileBoxOpen = [&] {
    site_->Release(S(u"a.example"));
    ASSERT_TRUE(WaitUntil([&] { return !view_.outcomes.isEmpty(); }));
    Pump(50ms);
  };
  view_.workerCount.clear();
  const qsizetype mark = view_.calls.size();
  controller_->Button3Click();
  view_.whileBoxOpen = nullptr;
  view_.workerCount = S(u"1");
  EXPECT_EQ(CallsSince(mark),
            (QStringList{kMissing, S(u"stepit"), S(u"append a.example  X"),
                         S(u"status1 已经查询完1个网址"), S(u"outcome 0 filed"), kBoxClosed}));

  ASSERT_TRUE(WaitUntil([&] { return controller_->RunFinished(); }));
  Settle();
  // With kMissing at mark and kBoxClosed at mark+5, the refill's caption and panel 0 text come at
  // mark+6 and mark+7: the part of a's end that hands out the next line waits until the click's
  // handler has returned.
  EXPECT_EQ(CallsSince(mark).mid(6, 2),
            (QStringList{S(u"caption 得到1个有排名网址"), S(u"status0 已经查询完2个网址")}));
}

// Once CloseGate is called or the controller is destroyed, the held lookup's end reaches nothing:
// no call is recorded and b is never handed out.
TEST_F(RunControllerTest, AfterTheGateClosesNothingReachesTheView) {
  for (const char* how : {"CloseGate", "destroying the controller"}) {
    SCOPED_TRACE(how);
    Make(site_->Settings());
    view_.Reset();
    view_.urlList.text = S(u"a.example\nb.example");
    site_->Serve(S(u"a.example"), FiledPage(S(u"X")));
    site_->Hold(S(u"a.example"));
    controller_->Button3Click();
    ASSERT_TRUE(WaitUntil([&] { return site_->InFlight() == 1; }));
    const QStringList before = view_.calls;

    if (std::string(how) == "CloseGate") {
      controller_->CloseGate();
    } else {
      controller_.reset();
    }
    site_->Release(S(u"a.example"));
    Settle();
    EXPECT_EQ(view_.calls, before);
    EXPECT_EQ(site_->Started(S(u"b.example")), 0);
    if (!controller_) Make(site_->Settings());
  }
}

}  // namespace
}  // namespace corvand
