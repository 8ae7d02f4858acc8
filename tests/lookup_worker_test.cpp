/*
 * Runs single lookup workers against a CannedSite and checks, as one ordered list of calls,
 * everything that reaches the window: the list read ("read N"), the fetch step, the appended log
 * line, the status text, the outcome and the end. RecordingHost turns the worker's callbacks into
 * entries in RecordingRunView's call list, and Start adds the end callback. All workers share one
 * UiGate and one WorkerPool. Each test waits until T1::LiveWorkers() is 0. The cases also cover
 * stop requests, thrown fetches, a refused thread and a closed gate.
 */
#include "canned_site.h"
#include "qt_printers.h"
#include "recording_run_view.h"
#include "run/Unit2.h"
#include "run/messages.h"
#include "run/ui_gate.h"
#include "wait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::CannedSite;
using test::FailedPage;
using test::FiledPage;
using test::NoDetailsPage;
using test::NotFiledPage;
using test::RecordingRunView;
using test::WaitUntil;

// The user-interface side of a single worker, recording into the view's call list.
class RecordingHost : public WorkerHost {
 public:
  explicit RecordingHost(RecordingRunView& view) : view_(view) {}
  // The count ProgressStatusText is given; 1 yields the "已经查询完1个网址" text that every case expects
  // in status pane 1.
  qint32 dispatched = 1;

  // Also checks that the callback arrives on the UI thread before recording "stepit".
  void WorkerFetched(T1&) override {
    test::ExpectUiThread("WorkerFetched");
    view_.calls.append(QStringLiteral("stepit"));
  }
  void WorkerStatus(T1&) override { view_.SetStatusText(1, ProgressStatusText(dispatched)); }
  // Recorded under the worker's TmpNum, which gives entries such as "outcome 0 filed".
  void WorkerOutcome(T1& worker, const LookupOutcome& outcome) override {
    view_.ReportOutcome(worker.TmpNum, outcome);
  }

 private:
  RecordingRunView& view_;
};

class LookupWorker : public ::testing::Test {
 protected:
  // Held pages are released first so no fetch stays blocked. The fixture then waits for every
  // worker to end, and only then closes the gate.
  void TearDown() override {
    site_->ReleaseAll();
    EXPECT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }));
    gate_->Close();
  }

  // Starts a worker for line `num`; its end records what the results pane held by then.
  T1* Start(qint32 num, LookupSettings settings) {
    // The end callback records how many log lines existed by then, which shows whether the line
    // was appended before the end. It also checks that the end runs on the UI thread.
    return T1::Create(&view_.urlList, &view_.log, num, 1, &host_, gate_, pool_,
                      std::make_shared<const LookupSettings>(std::move(settings)),
                      [this](T1* sender) {
                        test::ExpectUiThread("OnTerminate");
                        view_.calls.append(QStringLiteral("end %1, log holds %2")
                                               .arg(sender->TmpNum)
                                               .arg(view_.log.lines.size()));
                        ++ends_;
                      });
  }

  // Runs one worker to its end and until it has freed itself.
  void RunOne(qint32 num, LookupSettings settings) {
    Start(num, std::move(settings));
    // Waits for both the end callback and the worker freeing itself, so the next case starts with
    // no live worker.
    ASSERT_TRUE(WaitUntil([this] { return ends_ == 1 && T1::LiveWorkers() == 0; }));
  }

  RecordingRunView view_;
  RecordingHost host_{view_};
  std::shared_ptr<UiGate> gate_ = UiGate::Create();
  std::shared_ptr<WorkerPool> pool_ = std::make_shared<WorkerPool>("corvand::T1");
  // Serves the canned pages and counts, per domain, how many fetches have started; Hold and
  // Release keep a fetch waiting.
  std::shared_ptr<CannedSite> site_ = CannedSite::Make();
  int ends_ = 0;
};

struct FormCase {
  const char* name;
  QString line;    // the list's only line
  QString served;  // the domain the site sees
  FetchedPage page;
  QStringList expected;  // every call after the read, the end included
};

// The log line is the domain, two blanks and the answer. For example, " f.example " becomes
// "append  f.example   " plus the filing number, and an empty anchor gives "append e.example  ".
// Cases with no details or a failed fetch append nothing, so the end reports 0 log lines.
TEST_F(LookupWorker, EachOutcomeLeavesItsLineStatusAndEndInOrder) {
  const QString filed = QStringLiteral("粤ICP备12345678号-1");
  const FormCase cases[] = {
      {"found",
       QStringLiteral("a.example"),
       QStringLiteral("a.example"),
       FiledPage(filed),
       {QStringLiteral("stepit"), QStringLiteral("append a.example  ") + filed,
        QStringLiteral("status1 已经查询完1个网址"), QStringLiteral("outcome 0 filed"),
        QStringLiteral("end 0, log holds 1")}},
      {"not filed",
       QStringLiteral("b.example"),
       QStringLiteral("b.example"),
       NotFiledPage(),
       {QStringLiteral("stepit"), QStringLiteral("append b.example  未备案"),
        QStringLiteral("status1 已经查询完1个网址"), QStringLiteral("outcome 0 not-filed"),
        QStringLiteral("end 0, log holds 1")}},
      {"no details section",
       QStringLiteral("c.example"),
       QStringLiteral("c.example"),
       NoDetailsPage(),
       {QStringLiteral("stepit"), QStringLiteral("status1 已经查询完1个网址"),
        QStringLiteral("outcome 0 no-details"), QStringLiteral("end 0, log holds 0")}},
      {"failed fetch",
       QStringLiteral("d.example"),
       QStringLiteral("d.example"),
       FailedPage(404, QStringLiteral("HTTP 404")),
       {QStringLiteral("stepit"), QStringLiteral("status1 已经查询完1个网址"),
        QStringLiteral("outcome 0 failed"), QStringLiteral("end 0, log holds 0")}},
      {"empty anchor text: the value is one blank",
       QStringLiteral("e.example"),
       QStringLiteral("e.example"),
       FiledPage(QString()),
       {QStringLiteral("stepit"), QStringLiteral("append e.example  "),
        QStringLiteral("status1 已经查询完1个网址"), QStringLiteral("outcome 0 filed"),
        QStringLiteral("end 0, log holds 1")}},
      {"blanks around the domain are kept",
       QStringLiteral(" f.example "),
       QStringLiteral(" f.example "),
       FiledPage(filed),
       {QStringLiteral("stepit"), QStringLiteral("append  f.example   ") + filed,
        QStringLiteral("status1 已经查询完1个网址"), QStringLiteral("outcome 0 filed"),
        QStringLiteral("end 0, log holds 1")}},
      {"an empty line asks for the base path alone",
       QString(),
       QString(),
       NotFiledPage(),
       {QStringLiteral("stepit"), QStringLiteral("append   未备案"),
        QStringLiteral("status1 已经查询完1个网址"), QStringLiteral("outcome 0 not-filed"),
        QStringLiteral("end 0, log holds 1")}},
  };
  for (const FormCase& row : cases) {
    SCOPED_TRACE(row.name);
    view_.calls.clear();
    view_.log.lines.clear();
    ends_ = 0;
    // The row's line, followed by a newline, becomes the list's only line. Calls, log and end
    // count are cleared first, because the view is shared by every row.
    view_.urlList.text = row.line + u'\n';
    site_->Serve(row.served, row.page);
    // site_ is shared across rows, so the fetch count is compared with its value before this row's
    // run.
    const int before = site_->Started(row.served);
    RunOne(0, site_->Settings());
    EXPECT_EQ(site_->Started(row.served), before + 1);
    EXPECT_EQ(view_.calls, QStringList{QStringLiteral("read 0")} + row.expected);
  }
}

// The 4096 a's are the only part fetched and logged; "tail.example" on the same line and the next
// line are never read.
TEST_F(LookupWorker, ReadsAtMost4096CharactersOfItsLine) {
  const QString domain = QString(4096, u'a');
  view_.urlList.text = domain + QStringLiteral("tail.example\nnext\n");
  site_->Serve(domain, NotFiledPage());
  RunOne(0, site_->Settings());
  EXPECT_EQ(site_->Started(domain), 1);
  EXPECT_EQ(view_.log.lines, QStringList{domain + QStringLiteral("  未备案")});
}

TEST_F(LookupWorker, LinePastTheEndReadsEmpty) {
  // Lines were deleted during the run; the worker still looks up what it reads.
  view_.urlList.text = QStringLiteral("a.example\n");
  site_->Serve(QString(), NotFiledPage());
  RunOne(3, site_->Settings());
  EXPECT_EQ(view_.calls.first(), QStringLiteral("read 3"));
  EXPECT_EQ(site_->Started(QString()), 1);
  EXPECT_EQ(view_.log.lines, QStringList{QStringLiteral("  未备案")});
}

TEST_F(LookupWorker, StoppedBeforeItBeginsItDoesNothingButEnd) {
  view_.urlList.text = QStringLiteral("a.example\n");
  site_->Serve(QStringLiteral("a.example"), FiledPage(QStringLiteral("X")));
  LookupSettings settings = site_->Settings();
  // The stop request lands after creation and before the thread body begins.
  settings.startThread = [](T1& thread) -> std::optional<QString> {
    thread.Terminate();
    thread.start();
    return std::nullopt;
  };
  RunOne(0, settings);
  EXPECT_EQ(site_->TotalStarted(), 0);
  EXPECT_EQ(view_.calls, (QStringList{QStringLiteral("outcome 0 skipped"),
                                      QStringLiteral("end 0, log holds 0")}));
}

TEST_F(LookupWorker, StoppedDuringItsLookupItStillWritesLineAndStatus) {
  view_.urlList.text = QStringLiteral("a.example\n");
  site_->Serve(QStringLiteral("a.example"), FiledPage(QStringLiteral("X")));
  site_->Hold(QStringLiteral("a.example"));
  T1* worker = Start(0, site_->Settings());
  // The fetch is held, so the stop arrives while the worker is inside its lookup.
  ASSERT_TRUE(WaitUntil([&] { return site_->Started(QStringLiteral("a.example")) == 1; }));
  // After the release, the worker still logs its line and sets the status exactly once.
  worker->Terminate();
  site_->Release(QStringLiteral("a.example"));
  ASSERT_TRUE(WaitUntil([this] { return ends_ == 1 && T1::LiveWorkers() == 0; }));
  EXPECT_EQ(view_.log.lines, QStringList{QStringLiteral("a.example  X")});
  EXPECT_EQ(view_.Calls(QStringLiteral("status1")).size(), 1);
}

TEST_F(LookupWorker, WhateverTheFetchThrowsIsAFailedLookup) {
  struct ThrowCase {
    const char* name;
    std::function<FetchedPage(const LookupRequest&, const FetchLimits&)> fetch;
    QString reason;
  };
  const ThrowCase cases[] = {
      {"std::exception",
       [](const LookupRequest&, const FetchLimits&) -> FetchedPage {
         // A std::exception adds its what() text to the reason; any other thrown value gives plain
         // "lookup failed".
         throw std::runtime_error("socket gone");
       },
       QStringLiteral("lookup failed: socket gone")},
      {"anything else", [](const LookupRequest&, const FetchLimits&) -> FetchedPage { throw 7; },
       QStringLiteral("lookup failed")},
  };
  view_.urlList.text = QStringLiteral("a.example\n");
  for (const ThrowCase& row : cases) {
    SCOPED_TRACE(row.name);
    view_.calls.clear();
    view_.outcomes.clear();
    ends_ = 0;
    // A default LookupSettings with only fetch replaced, so no canned site is involved.
    LookupSettings settings;
    settings.fetch = row.fetch;
    RunOne(0, settings);
    EXPECT_EQ(view_.calls, (QStringList{QStringLiteral("read 0"), QStringLiteral("stepit"),
                                        QStringLiteral("status1 已经查询完1个网址"),
                                        QStringLiteral("outcome 0 failed"),
                                        QStringLiteral("end 0, log holds 0")}));
    ASSERT_EQ(view_.outcomes.size(), 1);
    EXPECT_EQ(view_.outcomes.first().second.failureReason, row.reason);
  }
}

TEST_F(LookupWorker, RefusedThreadThrowsWithTheSystemsReasonAndLeavesNothing) {
  LookupSettings settings = site_->Settings();
  // A returned reason stands for a thread the system refused. Create then throws
  // ThreadCreationError carrying that reason.
  settings.startThread = [](T1&) -> std::optional<QString> {
    return QStringLiteral("Resource temporarily unavailable");
  };
  try {
    Start(0, settings);
    FAIL() << "no ThreadCreationError";
  } catch (const ThreadCreationError& error) {
    EXPECT_EQ(error.reason, QStringLiteral("Resource temporarily unavailable"));
  }
  EXPECT_EQ(T1::LiveWorkers(), 0);
  // Events are pumped to give any queued callback the chance to arrive; none does, and no worker
  // is left alive.
  test::Pump(20ms);
  EXPECT_EQ(ends_, 0);
  EXPECT_TRUE(view_.calls.isEmpty());
}

TEST_F(LookupWorker, AfterTheGateClosesNothingReachesTheWindowAndTheWorkerStillGoes) {
  view_.urlList.text = QStringLiteral("a.example\n");
  site_->Serve(QStringLiteral("a.example"), FiledPage(QStringLiteral("X")));
  site_->Hold(QStringLiteral("a.example"));
  Start(0, site_->Settings());
  ASSERT_TRUE(WaitUntil([&] { return site_->Started(QStringLiteral("a.example")) == 1; }));
  // The gate is closed while the fetch is held. After the release, nothing but the earlier read
  // reaches the view, not even the end, yet the worker still finishes.
  gate_->Close();
  site_->Release(QStringLiteral("a.example"));
  ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }));
  EXPECT_EQ(view_.calls, QStringList{QStringLiteral("read 0")});
  EXPECT_EQ(ends_, 0);
}

TEST_F(LookupWorker, WorkersWaitingOnTheGateAreReleasedWhenItCloses) {
  // Nothing pumps the event loop, so each worker's first hand-over waits until Close.
  view_.urlList.text = QStringLiteral("a\nb\nc\n");
  for (qint32 n = 0; n < 3; ++n) Start(n, site_->Settings());
  // The pause lets the workers reach the gate. Even their list reads wait there, so after Close no
  // call is recorded and no fetch has started.
  QThread::msleep(50);
  gate_->Close();
  ASSERT_TRUE(WaitUntil([] { return T1::LiveWorkers() == 0; }));
  EXPECT_TRUE(view_.calls.isEmpty());
  EXPECT_EQ(site_->TotalStarted(), 0);
}

}  // namespace
}  // namespace corvand
