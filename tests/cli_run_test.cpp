// A run of the command line in this process, with the fetch replaced: the order of what it
// writes, waiting for the last lookups, and Ctrl+C.
#include "cli_run.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;

// Drives CliRun inside the test process instead of launching the program. Each case builds a
// LinePlan, either plain from a domain list or from PlanRun, and replaces LookupSettings::fetch
// with a lambda keyed by the domain cut from the request target. Standard output and error are
// captured through CliOutput callbacks, and the fixture can make standard output fail after a set
// number of writes. A QTimer calls a test callback every 5 ms on the run's event loop while Exec
// runs, which is how cases interrupt the run or release fetches they hold on a condition variable.
// The page helpers build canned results that the run records as filed with number A-1, as not
// filed, as having no details, or as a failure carrying a reason; Page itself marks the result ok
// with HTTP 200 and an HTML content type.
FetchedPage Page(const char* html) {
  FetchedPage page;
  page.ok = true;
  page.httpStatus = 200;
  page.contentType = "text/html; charset=utf-8";
  page.body = QByteArray(html);
  return page;
}

// The run records this page as filed with the number A-1, the text of its link, as the first TSV
// record shows.
FetchedPage FiledPage() {
  return Page(
      "<html><body><b>\xE8\xAF\xA6\xE7\xBB\x86\xE4\xBF\xA1\xE6\x81\xAF</b></td>"
      "<td><a href=\"/x/1.html\" target=\"_blank\">A-1</a></td></body></html>");
}

// The same opening as FiledPage without the link cell; the run records it as not-filed, so the
// cell with the link is what makes the other page filed.
FetchedPage NotFiledPage() {
  return Page(
      "<html><body><b>\xE8\xAF\xA6\xE7\xBB\x86\xE4\xBF\xA1\xE6\x81\xAF</b></td>"
      "</body></html>");
}

// Only failureReason is set; the run copies it into the record's reason column and into the line
// it writes to standard error, as c.example's "HTTP 404" shows in the first test.
FetchedPage Failure(const char* reason) {
  FetchedPage page;
  page.failureReason = QString::fromUtf8(reason);
  return page;
}

// The target is the path under the endpoint, e.g. "/search/a.example": split on '/', its sections
// are "", "search" and "a.example", and section 2 up to the end gives "a.example", the key every
// fetch lambda in this file switches on.
QString DomainOf(const LookupRequest& request) {
  return QString::fromLatin1(request.target).section(u'/', 2);
}

// Raw bytes exactly as the run handed them to the two output callbacks; cases reset it with {}
// between runs within one test.
struct Captured {
  QByteArray out;
  QByteArray err;
};

class CliRunTest : public ::testing::Test {
 protected:
  // Wraps the list in LinePlan::Plain and defers to the plan overload, so both overloads share one
  // setup.
  int Run(OutputFormat format, QStringList domains, int workers,
          std::function<FetchedPage(const QString&)> fetch,
          std::function<void(CliRun&)> whileRunning = {}) {
    return Run(format, LinePlan::Plain(domains), workers, std::move(fetch),
               std::move(whileRunning));
  }

  int Run(OutputFormat format, LinePlan plan, int workers,
          std::function<FetchedPage(const QString&)> fetch,
          std::function<void(CliRun&)> whileRunning = {}) {
    // Works on a copy of settings_, so a case can set fields such as startThread before calling
    // Run and each run starts from the same values.
    LookupSettings settings = settings_;
    // The endpoint only shapes the request target that DomainOf takes apart; the replaced fetch
    // below answers in place of the network.
    settings.site.endpoint = *ParseLookupBaseUrl(u"http://127.0.0.1:9/search/");
    // fetch is captured by value, so it outlives this frame. It runs off the event loop's thread:
    // the cases that block it on a condition variable rely on whileRunning still firing while it
    // waits.
    settings.fetch = [fetch](const LookupRequest& request, const FetchLimits&) {
      return fetch(DomainOf(request));
    };
    CliOutput output;
    // With writesLeft_ at -1 the count only falls further and never reaches 0, so every write
    // succeeds. With 1, the first write is kept and writesLeft_ drops to 0, and the second returns
    // the error text.
    output.out = [this](const QByteArray& b) -> std::optional<QString> {
      if (writesLeft_ == 0) return u"No space left on device"_s;
      --writesLeft_;
      captured_.out += b;
      return std::nullopt;
    };
    // Standard error never fails here, so the message about a failed write always reaches
    // captured_.err.
    output.err = [this](const QByteArray& b) { captured_.err += b; };
    // Decides whether control characters in a line are written as visible escapes; only the
    // escaping test sets it to true.
    output.escapeControls = escapeControls_;
    CliRun run(format, std::move(plan), workers, std::move(settings), output);
    // The timer is declared after run, so it is destroyed first; it is started before Exec, so its
    // timeouts fire inside Exec's loop with &run as the connection's context.
    QTimer watcher;
    if (whileRunning) {
      watcher.setInterval(5);
      QObject::connect(&watcher, &QTimer::timeout, &run,
                       [&run, whileRunning] { whileRunning(run); });
      watcher.start();
    }
    // Blocks until the run ends and returns its exit status, which the cases compare with the
    // kExit constants.
    return run.Exec();
  }

  // Filled by the output callbacks while Exec runs and read by the assertions afterwards.
  Captured captured_;
  bool escapeControls_ = false;
  // The base that each Run copies; only the refused-thread case changes it.
  LookupSettings settings_;
  int writesLeft_ = -1;  // writes standard output takes before it fails; -1: all
};

TEST_F(CliRunTest, RecordsComeInInputOrderAndTheRunWaitsForItsLastLookups) {
  // Line 0 ends last, long after the controller has declared the run finished at the first
  // end after the last dispatch; its record must still come, and first.
  auto fetch = [](const QString& domain) {
    // A 300 ms sleep makes the lookup of the first line end after the other three when there are 3
    // workers, which is what the ordering checks below need.
    if (domain == u"slow.example"_s) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return FiledPage();
    }
    // b is not filed, c fails with a reason and d gets a page the run records as no-details, so
    // each status appears once.
    if (domain == u"b.example"_s) return NotFiledPage();
    if (domain == u"c.example"_s) return Failure("HTTP 404");
    return Page("<html>nothing here</html>");
  };
  const QStringList domains{u"slow.example"_s, u"b.example"_s, u"c.example"_s, u"d.example"_s};

  // A single failed lookup, c.example's, is enough for kExitLookupFailed.
  EXPECT_EQ(Run(OutputFormat::Tsv, domains, 3, fetch), kExitLookupFailed);
  // TSV keeps input order: line number, domain, status, number and reason, tab-separated. Record 1
  // comes first even though its lookup ended last.
  EXPECT_EQ(captured_.out, QByteArray("1\tslow.example\tfiled\tA-1\t\n"
                                      "2\tb.example\tnot-filed\t\t\n"
                                      "3\tc.example\tfailed\t\tHTTP 404\n"
                                      "4\td.example\tno-details\t\t\n"));

  captured_ = {};
  // The Lines format writes only a line with a number or one that is not filed, in the order
  // lookups end: b.example ended before slow.example, and c (failed) and d (no details) write
  // nothing.
  EXPECT_EQ(Run(OutputFormat::Lines, domains, 3, fetch), kExitLookupFailed);
  EXPECT_EQ(captured_.out, QByteArray("b.example  \xE6\x9C\xAA\xE5\xA4\x87\xE6\xA1\x88\n"
                                      "slow.example  A-1\n"))
      << "the window's order: as lookups end";
  // The failure, which the result lines leave out, then the summary; and no progress line
  // when standard error is no terminal.
  EXPECT_TRUE(
      captured_.err.startsWith("corvand-cli: c.example: HTTP 404\n"
                               "corvand-cli: 4 lines in "))
      << captured_.err.toStdString();
  EXPECT_TRUE(captured_.err.endsWith(": 1 filed, 1 not filed, 1 no details, 1 failed\n"))
      << captured_.err.toStdString();
  // Exactly two lines: the failure of c.example and the summary.
  EXPECT_EQ(captured_.err.count('\n'), 2);
  EXPECT_FALSE(captured_.err.contains('\r'));
}

TEST_F(CliRunTest, OnATerminalTheUsersOwnEscapesAreShownNotObeyed) {
  // Each domain holds control characters: an ESC ] ... BEL sequence in the first, and U+009B
  // followed by "2J" in the second.
  const QStringList domains{u"a\x1b]0;pwned\x07.example"_s, u"b\u009b2J.example"_s};
  auto fetch = [](const QString&) { return NotFiledPage(); };
  const QByteArray notFiled = "  \xE6\x9C\xAA\xE5\xA4\x87\xE6\xA1\x88\n";

  escapeControls_ = true;
  EXPECT_EQ(Run(OutputFormat::Lines, domains, 1, fetch), kExitOk);
  EXPECT_EQ(captured_.out,
            "a\\x1b]0;pwned\\x07.example" + notFiled + "b\\u009b2J.example" + notFiled);

  captured_ = {};
  escapeControls_ = false;
  // Without escaping the bytes go out unchanged; U+009B is written as its UTF-8 pair C2 9B.
  EXPECT_EQ(Run(OutputFormat::Lines, domains, 1, fetch), kExitOk);
  EXPECT_EQ(captured_.out,
            "a\x1b]0;pwned\x07.example" + notFiled + "b\xC2\x9B" + "2J.example" + notFiled)
      << "into a file or a pipe the line goes as the list holds it";
}

TEST_F(CliRunTest, LinesLeftByARefusedThreadSayWhy) {
  int starts = 0;
  // Counts the calls. The second call refuses and every other call takes the default start, so
  // with one worker only a is looked up and b and c carry the refusal as their reason.
  settings_.startThread = [&starts](T1& thread) -> std::optional<QString> {
    if (++starts == 2) return u"Resource temporarily unavailable"_s;
    return LookupSettings::DefaultStartThread(thread);
  };
  // No lookup failed, yet lines left without an answer because a thread was refused still make the
  // exit kExitLookupFailed.
  EXPECT_EQ(Run(OutputFormat::Tsv, {u"a"_s, u"b"_s, u"c"_s}, 1,
                [](const QString&) { return NotFiledPage(); }),
            kExitLookupFailed);
  const QByteArray why =
      "not looked up: no thread could be started (Resource temporarily unavailable)";
  EXPECT_EQ(captured_.out,
            "1\ta\tnot-filed\t\t\n"
            "2\tb\tskipped\t\t" +
                why +
                "\n"
                "3\tc\tskipped\t\t" +
                why + "\n")
      << "nobody stopped this run";
  EXPECT_TRUE(captured_.err.contains(
      "corvand-cli: no thread could be started (Resource temporarily unavailable); the run "
      "stops\n"))
      << captured_.err.toStdString();
  // The run ended on its own after the refusal and no Interrupt was sent, so the summary does not
  // call it stopped.
  EXPECT_FALSE(captured_.err.contains("(stopped)")) << captured_.err.toStdString();
}

TEST_F(CliRunTest, ALineOverTheReadLimitIsRecordedAsLookedUp) {
  // The line is kMaxLineLength 'd' characters followed by more text, so the read cuts it inside
  // the run of 'd's.
  const QString longLine = QString(T1::kMaxLineLength, u'd') + u"-beyond.example"_s;
  QString seen;
  EXPECT_EQ(Run(OutputFormat::Jsonl, {longLine}, 1,
                [&seen](const QString& domain) {
                  seen = domain;
                  return NotFiledPage();
                }),
            kExitOk);
  // The lookup saw exactly the first kMaxLineLength characters and nothing of "-beyond.example".
  EXPECT_EQ(seen, QString(T1::kMaxLineLength, u'd'));
  EXPECT_EQ(captured_.out, "{\"line\":1,\"domain\":\"" + QByteArray(T1::kMaxLineLength, 'd') +
                               "\",\"status\":\"not-filed\"}\n")
      << "the record names what was looked up, not the rest of the line";
}

// writesLeft_ is 1: a's record goes out and b's write fails. c, d and e are then not looked up,
// which is the "3 not looked up (stopped)" in the summary.
TEST_F(CliRunTest, AFailedWriteStopsTheRunAndIsNoSuccess) {
  std::atomic<int> fetches{0};
  auto fetch = [&fetches](const QString&) {
    ++fetches;
    return NotFiledPage();
  };
  // Both formats write one line per not-filed record, so the same counts hold for each.
  for (const OutputFormat format : {OutputFormat::Tsv, OutputFormat::Lines}) {
    SCOPED_TRACE(format == OutputFormat::Tsv ? "tsv" : "lines");
    captured_ = {};
    fetches = 0;
    writesLeft_ = 1;
    EXPECT_EQ(Run(format, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, 1, fetch), kExitWriteFailed);
    EXPECT_EQ(captured_.out.count('\n'), 1) << "only what went out before the failure";
    EXPECT_TRUE(
        captured_.err.contains("corvand-cli: cannot write the results: No space left on "
                               "device\n"))
        << captured_.err.toStdString();
    EXPECT_EQ(captured_.err.count("cannot write"), 1) << "said once";
    // Two fetches: a, and b, whose record met the failed write; none after it.
    EXPECT_EQ(fetches.load(), 2) << "the lookup that met the failure is the last";
    EXPECT_TRUE(captured_.err.contains("3 not looked up (stopped)")) << captured_.err.toStdString();
  }
}

// Whichever write fails first, the header, a record copied or set aside before any lookup,
// or a lookup's own, nothing more is looked up: its results could not be written either.
TEST_F(CliRunTest, TheFirstFailedWriteStopsTheRunWhicheverWriteItIs) {
  std::atomic<int> fetches{0};
  auto fetch = [&fetches](const QString&) {
    ++fetches;
    return NotFiledPage();
  };
  // With --normalize, the empty line and the comment become skipped records that are set aside
  // before any lookup; without it, they are plain lines.
  const QStringList domains{u""_s, u"# note"_s, u"a"_s, u"b"_s};
  const struct {
    const char* name;
    OutputFormat format;
    bool normalize;
  } cases[] = {
      {"the csv header", OutputFormat::Csv, false},
      {"the records set aside by --normalize", OutputFormat::Tsv, true},
      {"the result lines copied before the lookups", OutputFormat::Lines, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    captured_ = {};
    fetches = 0;
    // 0 makes the first write of any kind fail, whether it is a header, a set-aside record or a
    // copied record.
    writesLeft_ = 0;
    PlannedRun planned = PlanRun(domains, {.normalize = row.normalize, .resumePath = {}});
    // PlanRun must accept these four lines for the plan to be worth running.
    ASSERT_TRUE(planned.ok);
    if (row.format == OutputFormat::Lines) {
      // --resume's answers are what the lines format writes before the lookups.
      LineRecord copied;
      copied.lineNumber = 3;
      copied.domain = u"a"_s;
      copied.status = LookupOutcome::Status::NotFiled;
      planned.plan.preset[2] = copied;
      planned.plan.lookups = {u"b"_s};
      planned.plan.lineOfLookup = {3};
    }
    // Each case ends with kExitWriteFailed and no fetch, since the failed write comes before the
    // first lookup starts.
    EXPECT_EQ(Run(row.format, planned.plan, 1, fetch), kExitWriteFailed);
    EXPECT_EQ(fetches.load(), 0) << "no lookup after the failed write";
    EXPECT_EQ(captured_.err.count("cannot write the results"), 1) << captured_.err.toStdString();
    EXPECT_TRUE(captured_.err.contains("not looked up (stopped)")) << captured_.err.toStdString();
  }
}

// Once the results cannot be written, that is what the exit status says, however the run then
// ends; and a lookup that fails after a stop has failed: it was looked up.
TEST_F(CliRunTest, AStopAfterAFailedWriteStillExitsThree) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> heldUnderWay{false};
  // Two workers run a and held together. a waits until held is blocked, so the stop triggered by
  // a's failed write finds held already under way.
  auto fetch = [&](const QString& domain) {
    if (domain == u"a"_s) {
      // Its record's write fails and stops the run; the other lookup must be under way by
      // then, or the stop would keep it from starting at all.
      while (!heldUnderWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return NotFiledPage();
    }
    heldUnderWay = true;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    return Failure("connection refused");
  };
  bool interrupted = false;
  // Acts once, after the failed write has been reported. It interrupts with SIGTERM before
  // releasing held, so held's failure ends after the stop.
  auto whileRunning = [&](CliRun& run) {
    if (interrupted || !captured_.err.contains("cannot write")) return;
    interrupted = true;
    run.Interrupt(SIGTERM);
    {
      const std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  };
  // With 0 writes left, a's record is the first write and it fails.
  writesLeft_ = 0;
  // The exit stays kExitWriteFailed even though a SIGTERM interrupt came later and held then
  // failed.
  EXPECT_EQ(Run(OutputFormat::Tsv, {u"a"_s, u"held"_s, u"c"_s}, 2, fetch, whileRunning),
            kExitWriteFailed);
  EXPECT_TRUE(interrupted);
}

TEST_F(CliRunTest, ALookupThatFailsAfterAStopIsRecordedAsFailed) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> underWay{false};
  // With one worker only a starts. Its fetch blocks until whileRunning has called Interrupt, so
  // the failure comes after the stop.
  auto fetch = [&](const QString&) {
    underWay = true;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    return Failure("connection refused");
  };
  bool interrupted = false;
  auto whileRunning = [&](CliRun& run) {
    if (!underWay || interrupted) return;
    interrupted = true;
    run.Interrupt();
    {
      const std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  };
  // The stop sets the exit code to kExitInterrupted, and b, never started, is skipped.
  EXPECT_EQ(Run(OutputFormat::Tsv, {u"a"_s, u"b"_s}, 1, fetch, whileRunning), kExitInterrupted);
  // a's failure is kept as failed with its reason rather than turned into skipped.
  EXPECT_EQ(captured_.out, QByteArray("1\ta\tfailed\t\tconnection refused\n"
                                      "2\tb\tskipped\t\tnot looked up: the run was stopped\n"));
}

TEST_F(CliRunTest, AllGoodIsExitZero) {
  // Two answers and no failures give kExitOk and one JSON line each.
  EXPECT_EQ(
      Run(OutputFormat::Jsonl, {u"a"_s, u"b"_s}, 1, [](const QString&) { return NotFiledPage(); }),
      kExitOk);
  EXPECT_EQ(captured_.out.count('\n'), 2);
}

TEST_F(CliRunTest, EmptyListLooksUpNothing) {
  int calls = 0;
  // An empty list never calls fetch, writes nothing to standard output, still exits with kExitOk,
  // and says on standard error that the list is empty.
  EXPECT_EQ(Run(OutputFormat::Tsv, QStringList(), 1,
                [&calls](const QString&) {
                  ++calls;
                  return NotFiledPage();
                }),
            kExitOk);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(captured_.out.isEmpty());
  EXPECT_TRUE(captured_.err.contains("empty")) << captured_.err.toStdString();
}

TEST_F(CliRunTest, InterruptLetsTheLookupUnderWayFinishAndSkipsTheRest) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> underWay{false};
  // Every fetch blocks until released and then returns a filed page; with one worker, only a is
  // under way when the interrupt comes.
  auto fetch = [&](const QString&) {
    underWay = true;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    return FiledPage();
  };
  bool interrupted = false;
  // Interrupts once, as soon as a's fetch is under way, then releases it so a can end after the
  // stop.
  auto whileRunning = [&](CliRun& run) {
    if (!underWay || interrupted) return;
    interrupted = true;
    run.Interrupt();
    {
      const std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  };

  // a ends after the stop and keeps its filed record; b and c are skipped with the stop as their
  // reason.
  EXPECT_EQ(Run(OutputFormat::Tsv, {u"a"_s, u"b"_s, u"c"_s}, 1, fetch, whileRunning),
            kExitInterrupted);
  EXPECT_EQ(captured_.out, QByteArray("1\ta\tfiled\tA-1\t\n"
                                      "2\tb\tskipped\t\tnot looked up: the run was stopped\n"
                                      "3\tc\tskipped\t\tnot looked up: the run was stopped\n"));
  // The stop message counts the lookups still to finish, here 1.
  EXPECT_TRUE(captured_.err.contains("stopping: 1 lookup under way will finish"))
      << captured_.err.toStdString();
  EXPECT_TRUE(
      captured_.err.contains("1 filed, 0 not filed, 0 no details, 0 failed, 2 not looked up "
                             "(stopped)\n"))
      << captured_.err.toStdString();
}

}  // namespace
}  // namespace corvand
