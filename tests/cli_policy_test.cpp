// The command line against a site that pushes back, in this process with a clock the test
// holds: its options as parsed, the records it writes, the progress line and the exit status
// for each thing the fetch policy does.
#include "cli_options.h"
#include "cli_run.h"
#include "fake_policy_clock.h"
#include "pushback_site.h"
#include "run/messages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::FakePolicyClock;
using test::PushbackSite;

struct Finished {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QStringList Records() const {
    QStringList records = QString::fromUtf8(out).split(u'\n');
    if (!records.isEmpty() && records.last().isEmpty()) records.removeLast();
    return records;
  }
};

class CliPolicyTest : public ::testing::Test {
 protected:
  // corvand-cli with these options over these lines, against the site, on the test's clock.
  Finished Run(QStringList args, const QStringList& domains,
               std::function<void()> whileRunning = {}) {
    args.prepend(u"corvand-cli"_s);
    args << u"--base-url"_s << site_.BaseUrl();
    const CommandLine commandLine = ParseCommandLine(args, site_.BaseUrl());
    EXPECT_EQ(commandLine.action, CommandLine::Action::Run) << commandLine.text.toStdString();
    LookupSettings settings = SettingsFor(commandLine.options);
    settings.clock = clock_;
    Finished finished;
    CliOutput output;
    output.out = [&finished](const QByteArray& bytes) -> std::optional<QString> {
      finished.out += bytes;
      return std::nullopt;
    };
    liveErr_.clear();
    output.err = [this, &finished](const QByteArray& bytes) {
      finished.err += bytes;
      liveErr_ += bytes;
    };
    output.progress = progress_;
    output.quiet = commandLine.options.quiet;
    CliRun run(commandLine.options.format, domains, commandLine.options.workers,
               std::move(settings), output);
    QTimer watcher;
    if (whileRunning) {
      watcher.setInterval(5);
      QObject::connect(&watcher, &QTimer::timeout, &run, whileRunning);
      watcher.start();
    }
    finished.exitCode = run.Exec();
    return finished;
  }

  static QStringList Domains(int count) {
    QStringList domains;
    for (int i = 1; i <= count; ++i) domains.append(u"d%1.example"_s.arg(i));
    return domains;
  }

  // The site comes back once the clock has passed `at`.
  void ComeBackAt(std::chrono::milliseconds at) {
    clock_->OnJump([this, at](PolicyTime) {
      if (clock_->Elapsed() >= at) site_.ComeBack();
    });
  }

  PushbackSite site_;
  std::shared_ptr<FakePolicyClock> clock_ = std::make_shared<FakePolicyClock>();
  bool progress_ = false;
  QByteArray liveErr_;  // standard error so far, while the run goes on
};

const QStringList kTsv{u"--format"_s, u"tsv"_s};

TEST_F(CliPolicyTest, RequestsAreSpacedByTheDelayAcrossWorkers) {
  site_.FileEveryDomain();
  const struct {
    const char* name;
    QStringList args;
    QList<double> draws;
    QList<std::chrono::milliseconds> starts;  // of the second to the fourth request
  } cases[] = {
      {"exactly the delay", {u"--delay"_s, u"1000"_s, u"--no-jitter"_s}, {0.0}, {1s, 2s, 3s}},
      {"drawn from half to one and a half times it",
       {u"--delay"_s, u"1000"_s},
       {0.0, 1.0, 0.5},
       {500ms, 2000ms, 3000ms}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    clock_ = std::make_shared<FakePolicyClock>();
    clock_->SetDraws(row.draws);
    const Finished f = Run(kTsv + row.args + QStringList{u"--workers"_s, u"3"_s}, Domains(4));
    EXPECT_EQ(f.exitCode, kExitOk) << f.err.toStdString();
    EXPECT_EQ(f.Records().size(), 4);
    EXPECT_EQ(clock_->JumpedTo(), row.starts);
  }
}

TEST_F(CliPolicyTest, ARetryAfterIsWaitedOutAndTheProgressLineCountsItDown) {
  site_.FileEveryDomain();
  site_.RateLimit(1, "120");
  clock_ = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  progress_ = true;
  bool counted = false;
  bool over = false;
  const Finished f = Run(kTsv, {u"a.example"_s}, [&] {
    if (!counted && liveErr_.contains("the site asked to wait: going on in 2 min 00 s")) {
      counted = true;
      clock_->Advance(30s);
    } else if (counted && !over &&
               liveErr_.contains("the site asked to wait: going on in 1 min 30 s")) {
      over = true;
      clock_->Advance(90s);
    }
  });
  EXPECT_TRUE(counted) << "the wait was shown";
  EXPECT_EQ(f.exitCode, kExitOk) << f.err.toStdString();
  EXPECT_EQ(f.out, "1\ta.example\tfiled\tICP-a.example\t\n");
  EXPECT_EQ(site_.Requests(), 2) << "the lookup went again after the wait, on no retry";
  EXPECT_EQ(clock_->Elapsed(), 120s);
}

TEST_F(CliPolicyTest, ALongerRetryAfterThanMaxWaitFailsTheLookupSayingSo) {
  site_.FileEveryDomain();
  site_.RateLimit(1, "400", 503);
  const Finished f = Run(kTsv + QStringList{u"--max-wait"_s, u"300"_s}, {u"a.example"_s});
  EXPECT_EQ(f.exitCode, kExitLookupFailed);
  EXPECT_EQ(f.out,
            "1\ta.example\tfailed\t\tthe site asked to wait 400 s, longer than the longest wait "
            "of 300 s\n");
  EXPECT_EQ(clock_->Elapsed(), 0ms);
}

// However long the site asks to wait, in seconds or as a date, the count cannot overflow and
// the record says what was asked: from a year on, only that it was more than a year.
TEST_F(CliPolicyTest, ARetryAfterOfAYearOrMoreIsReportedAsMoreThanAYear) {
  site_.FileEveryDomain();
  const struct {
    const char* name;
    QByteArray retryAfter;
    QByteArray reason;
  } cases[] = {
      {"a second short of a year", "31535999",
       "the site asked to wait 31535999 s, longer than the longest wait of 86400 s"},
      {"a year", "31536000",
       "the site asked to wait more than a year (the longest wait is 86400 s)"},
      {"more digits than any count holds", QByteArray(100, '9'),
       "the site asked to wait more than a year (the longest wait is 86400 s)"},
      {"a date far ahead", "Fri, 31 Dec 9999 23:59:59 GMT",
       "the site asked to wait more than a year (the longest wait is 86400 s)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    clock_ = std::make_shared<FakePolicyClock>();
    site_.RateLimit(1, row.retryAfter, 503);
    const Finished f = Run(kTsv + QStringList{u"--max-wait"_s, u"86400"_s}, {u"a.example"_s});
    EXPECT_EQ(f.exitCode, kExitLookupFailed);
    EXPECT_EQ(f.out.toStdString(), ("1\ta.example\tfailed\t\t" + row.reason + '\n').toStdString());
    EXPECT_EQ(clock_->Elapsed(), 0ms);
  }
}

// Twenty lines at two workers; the site goes down after its third request and is back after a
// minute of the run's clock. While it is down each line after the breaker opened makes one
// probe, after 2, 4, 8, 16 and 32 s; the one after the minute finds the site back, and every
// line ends with its answer, the failed ones looked up again.
TEST_F(CliPolicyTest, AnOutageIsWaitedOutAndNoLineFailsBecauseOfIt) {
  site_.FileEveryDomain();
  site_.GoDownAfter(3);
  ComeBackAt(60s);
  const Finished f = Run(kTsv + QStringList{u"--workers"_s, u"2"_s}, Domains(20));
  EXPECT_EQ(f.exitCode, kExitOk) << f.err.toStdString();
  const QStringList records = f.Records();
  ASSERT_EQ(records.size(), 20) << f.out.toStdString();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(records[i], u"%1\td%1.example\tfiled\tICP-d%1.example\t"_s.arg(i + 1));
  }
  EXPECT_GE(clock_->Elapsed(), 60s);
  EXPECT_LE(site_.Requests(), 20) << "refused requests never reach it; each line is answered once";
}

// The run's clock moves only when the test moves it, so what is said can be read as it stands.
TEST_F(CliPolicyTest, WhileTheBreakerIsOpenTheRunSaysSoAndWhenTheNextTryIs) {
  site_.FileEveryDomain();
  site_.GoDownAfter(1);
  clock_ = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  progress_ = true;
  bool seen = false;
  const Finished f = Run(kTsv, Domains(7), [&] {
    if (seen || !liveErr_.contains("the site is not answering: next try in 2 s")) return;
    seen = true;
    site_.ComeBack();
    clock_->Advance(2s);
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(f.exitCode, kExitOk) << f.err.toStdString();
  EXPECT_EQ(f.Records().size(), 7);
  EXPECT_EQ(f.out.count("\tfiled\t"), 7);
  EXPECT_TRUE(f.err.contains("corvand-cli: the site is not answering: next try in 2 s\n"))
      << "said once as a line of its own, not only on the progress line";
}

TEST_F(CliPolicyTest, ASiteThatNeverAnsweredEndsTheRunWithTheRestSkipped) {
  site_.GoDown();
  const Finished f = Run(kTsv, Domains(8));
  EXPECT_EQ(f.exitCode, kExitLookupFailed);
  const QStringList records = f.Records();
  ASSERT_EQ(records.size(), 8) << f.out.toStdString();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(records[i].endsWith(u"\tfailed\t\tconnection refused"_s));
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(records[i],
              u"%1\td%1.example\tskipped\t\tnot looked up: the site never answered"_s.arg(i + 1));
  }
  EXPECT_TRUE(
      f.err.contains("corvand-cli: giving up: the site never answered; the lines not "
                     "looked up are recorded as skipped\n"))
      << f.err.toStdString();
  EXPECT_TRUE(f.err.contains("3 not looked up")) << f.err.toStdString();
  EXPECT_EQ(clock_->Elapsed(), 0ms);
}

// After the fifth failure each line makes one probe, after 2, 6, 14, 30, 62 and 100 s of the
// run's clock; the last goes when the budget runs out, and the rest are not looked up.
TEST_F(CliPolicyTest, ASiteThatStopsAnsweringIsGivenUpAtTheBudget) {
  site_.FileEveryDomain();
  site_.GoDownAfter(2);
  const Finished f = Run(kTsv + QStringList{u"--give-up-after"_s, u"100"_s}, Domains(15));
  EXPECT_EQ(f.exitCode, kExitLookupFailed);
  const QStringList records = f.Records();
  ASSERT_EQ(records.size(), 15) << f.out.toStdString();
  EXPECT_TRUE(records[1].endsWith(u"\tfiled\tICP-d2.example\t"_s));
  for (int i = 2; i < 12; ++i) {
    EXPECT_TRUE(records[i].endsWith(u"\tfailed\t\tconnection refused"_s)) << i;
  }
  for (int i = 12; i < 15; ++i) {
    EXPECT_TRUE(
        records[i].endsWith(u"\tskipped\t\tnot looked up: the site has not answered for 100 s"_s))
        << records[i].toStdString();
  }
  EXPECT_EQ(clock_->Elapsed(), 100s);
}

TEST_F(CliPolicyTest, AControlDomainTellsBlockPagesFromAnswers) {
  site_.File(u"c.example"_s, u"C-1"_s);
  site_.FileEveryDomain();
  site_.BlockFrom(5);  // the control and three lines answer first
  clock_->OnJump([this](PolicyTime) {
    if (clock_->Elapsed() >= 30s) site_.Unblock();
  });
  const Finished f = Run(kTsv + QStringList{u"--control-domain"_s, u"c.example"_s}, Domains(14));
  EXPECT_EQ(f.exitCode, kExitLookupFailed);
  const QStringList records = f.Records();
  ASSERT_EQ(records.size(), 14) << f.out.toStdString();
  for (const int i : {0, 1, 2, 13}) EXPECT_TRUE(records[i].contains(u"\tfiled\t"_s)) << i;
  for (int i = 3; i < 13; ++i) {
    EXPECT_EQ(records[i], u"%1\td%1.example\tfailed\t\t"_s.arg(i + 1) + kBlockingReason.toString());
  }
  EXPECT_EQ(site_.Domains().first(), u"c.example"_s) << "the control first";
}

TEST_F(CliPolicyTest, AControlThatIsNotFiledEndsTheRunBeforeAnyLine) {
  site_.File(u"c.example"_s, QString());
  site_.FileEveryDomain();
  const Finished f = Run(kTsv + QStringList{u"--control-domain"_s, u"c.example"_s}, Domains(3));
  EXPECT_EQ(f.exitCode, kExitLookupFailed);
  const QString why =
      u"not looked up: the control domain c.example did not come back filed (not filed)"_s;
  EXPECT_EQ(f.Records(), (QStringList{u"1\td1.example\tskipped\t\t"_s + why,
                                      u"2\td2.example\tskipped\t\t"_s + why,
                                      u"3\td3.example\tskipped\t\t"_s + why}));
  EXPECT_EQ(site_.Domains(), QStringList{u"c.example"_s});
  EXPECT_TRUE(f.err.contains("giving up: the control domain c.example did not come back filed"))
      << f.err.toStdString();
}

// Judged by the page: pages without details with nothing to vouch for the site are warned
// of; after filed answers the run asks a filed name again and, as it came back without its
// filing, takes the pages for block pages; a list of unfiled names is a list of answers.
TEST_F(CliPolicyTest, StreaksOfPagesAreJudgedByThePageAndChecked) {
  const QByteArray warning =
      "corvand-cli: warning: 20 lookups in a row came back without the details section before "
      "any filed answer; the site may be blocking (--control-domain lets the run check it)\n";
  const struct {
    const char* name;
    int filedFirst;   // lines filed before the rest
    bool blockPages;  // the rest get block pages; else they are not filed
    int exitCode;
    bool warned;
  } rows[] = {
      {"block pages from the start", 0, true, kExitOk, true},
      {"not-filed answers after a filed one", 1, false, kExitOk, false},
      {"block pages after filed ones", 2, true, kExitLookupFailed, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    site_.Unblock();
    QStringList domains;
    for (int i = 0; i < row.filedFirst + kBlockWarningAfter; ++i) {
      domains.append(u"r%1d%2.example"_s.arg(&row - rows).arg(i));
      site_.File(domains[i], i < row.filedFirst ? u"ICP-"_s + domains[i] : QString());
    }
    if (row.blockPages) site_.BlockFrom(site_.Requests() + row.filedFirst + 1);
    const Finished f = Run({u"--quiet"_s, u"--give-up-after"_s, u"30"_s}, domains);
    EXPECT_EQ(f.exitCode, row.exitCode) << f.err.toStdString();
    EXPECT_EQ(f.err.contains(warning), row.warned) << f.err.toStdString();
    EXPECT_FALSE(f.err.contains("not answering")) << f.err.toStdString();
  }
}

// --quiet takes away what a scheduled run need not mail (progress, a line per failure, the
// summary) and keeps every error and warning.
TEST_F(CliPolicyTest, QuietKeepsEveryWarningAndErrorAndDropsOnlyTheRunsChatter) {
  site_.FileEveryDomain();
  const QByteArray hint = "corvand-cli: every lookup so far got no reply from ";
  const struct {
    const char* name;
    std::function<void()> setUp;
    QStringList args;
    int lines;
    QList<QByteArray> kept;     // said once, with --quiet and without it
    QList<QByteArray> dropped;  // said without --quiet only
  } cases[] = {
      {"a site that never answered",
       [this] { site_.GoDown(); },
       {},
       8,
       {"corvand-cli: giving up: the site never answered; the lines not looked up are recorded "
        "as skipped\n",
        hint},
       {"corvand-cli: d1.example: connection refused\n", "corvand-cli: 8 lines in "}},
      {"an outage waited out",
       [this] {
         site_.GoDownAfter(site_.Requests() + 3);
         ComeBackAt(60s);
       },
       kTsv,
       8,
       {"corvand-cli: the site is not answering: next try in "},
       {"corvand-cli: 8 lines in "}},
      {"block pages after filed answers",
       [this] { site_.BlockFrom(site_.Requests() + 3); },
       kTsv,
       2 + kBlockWarningAfter,
       {"corvand-cli: the site seems to be blocking: next try in ",
        "corvand-cli: giving up: the site seems to be blocking"},
       {"corvand-cli: 22 lines in "}},
  };
  for (const auto& row : cases) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
      clock_ = std::make_shared<FakePolicyClock>();
      site_.ComeBack();
      site_.Unblock();
      row.setUp();
      const Finished f =
          Run(row.args + (quiet ? QStringList{u"--quiet"_s} : QStringList{}), Domains(row.lines));
      for (const QByteArray& said : row.kept) {
        EXPECT_TRUE(f.err.contains(said)) << said.toStdString() << "\n" << f.err.toStdString();
        if (quiet) {
          EXPECT_EQ(f.err.count(said), 1) << said.toStdString() << "\n" << f.err.toStdString();
        }
      }
      for (const QByteArray& said : row.dropped) {
        EXPECT_EQ(f.err.contains(said), !quiet) << said.toStdString() << "\n"
                                                << f.err.toStdString();
      }
    }
  }
  site_.ComeBack();
}

// A stored answer is served whatever state the site is in: a run whose site never answers is
// given up, yet every line with a fresh answer in the history still gets it, and only the
// others are skipped.
TEST_F(CliPolicyTest, AGivenUpRunStillServesWhatTheHistoryHas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString history = dir.filePath(u"h.sqlite"_s);
  const QStringList fromHistory{u"--history"_s, history, u"--max-age"_s, u"1h"_s};
  site_.FileEveryDomain();
  const QStringList all = Domains(12);
  ASSERT_EQ(Run(kTsv + fromHistory, all.mid(5, 5)).exitCode, kExitOk);

  site_.GoDown();
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    const Finished f =
        Run(kTsv + fromHistory + QStringList{u"--workers"_s, QString::number(workers)}, all);
    const QStringList records = f.Records();
    ASSERT_EQ(records.size(), 12) << f.err.toStdString();
    for (int i = 0; i < 12; ++i) {
      const QString status = records[i].split(u'\t').value(2);
      if (i >= 5 && i < 10) {
        EXPECT_EQ(status, u"filed"_s) << records[i].toStdString();
      } else {
        EXPECT_TRUE(status == u"failed"_s || status == u"skipped"_s) << records[i].toStdString();
      }
    }
    EXPECT_TRUE(f.err.contains("giving up: the site never answered")) << f.err.toStdString();
  }
}

}  // namespace
}  // namespace corvand
