// --due with --max-age and --budget: which names a run asks (never answered and oldest first,
// at most the budget, the pace's share when few are due), and a watch of 10,000 names over 30
// simulated days on an injected clock, its requests counted at the stand-in site.
#include "cli_options.h"
#include "cli_run.h"
#include "due_lines.h"
#include "run/due_plan.h"
#include "standin_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Times = QList<std::optional<Clock::time_point>>;

// A fixed "now", 20,000 days after the clock's epoch, so that the plans do not depend on the wall
// clock.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(24 * 20'000));

// Takes fractional days: 0.001 is 86.4 seconds.
Clock::time_point DaysAgo(double days) {
  return kStart - std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double, std::ratio<86'400>>(days));
}

// ask, served and waiting hold indexes into answered. In the first row, name 1 (never answered)
// comes first, then the oldest due names: 3 at 40 days, 0 at 31 days, and 4 at exactly 30 days,
// which counts as due. Name 2, a day old, is served from its answer. The third row shows that a
// due name over the budget is served from its old answer, while a never-answered name over the
// budget waits.
TEST(DuePlanTest, NeverAnsweredAndOldestComeFirstWithinTheBudget) {
  const struct {
    const char* name;
    Times answered;
    std::chrono::seconds maxAge;
    std::optional<int> budget;
    QList<int> ask;
    QList<int> served;
    QList<int> waiting;
  } rows[] = {
      {"every kind, no budget",
       {DaysAgo(31), std::nullopt, DaysAgo(1), DaysAgo(40), DaysAgo(30)},
       std::chrono::hours(24 * 30),
       std::nullopt,
       {1, 3, 0, 4},
       {2},
       {}},
      {"the budget takes the never answered, then the oldest",
       {DaysAgo(31), std::nullopt, DaysAgo(1), DaysAgo(40), std::nullopt},
       std::chrono::hours(24 * 30),
       3,
       {1, 4, 3},
       {0, 2},
       {}},
      {"never answered over the budget wait",
       {std::nullopt, std::nullopt, std::nullopt, DaysAgo(50)},
       std::chrono::hours(24 * 30),
       2,
       {0, 1},
       {3},
       {2}},
      {"an answer ahead of the clock is as none",
       {kStart + 1h, DaysAgo(2)},
       std::chrono::hours(24 * 30),
       std::nullopt,
       {0},
       {1},
       {}},
      {"a run right after another has no share",
       {DaysAgo(0.001), DaysAgo(0.001), DaysAgo(0.001)},
       std::chrono::hours(24 * 30),
       10,
       {},  // 3 × 0.001 / 30 days, rounded down
       {0, 1, 2},
       {}},
      {"few due: the pace's share of the oldest young ones",
       // 30 names, the newest answer a day old: a 30-day age shares out 1 a day; one is due.
       [] {
         Times t;
         // Ages run from 1 to 15.5 days in half-day steps, so index 29 is the oldest.
         for (int i = 0; i < 30; ++i) t.append(DaysAgo(1 + i * 0.5));
         return t;
       }(),
       std::chrono::hours(24 * 15),
       std::nullopt,
       {29, 28},  // ages 15.5 and 15: due; the share is 30 × 1 / 15 = 2
       [] {
         QList<int> l;
         for (int i = 0; i < 28; ++i) l.append(i);
         return l;
       }(),
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DuePlan plan = PlanDue(row.answered, kStart, row.maxAge, row.budget);
    EXPECT_EQ(plan.ask, row.ask);
    EXPECT_EQ(plan.served, row.served);
    EXPECT_EQ(plan.waiting, row.waiting);
  }
}

TEST(DueRunTest, ARunStoppedWithCtrlCLeavesTheRestAndTheNextRunAsksNothingTwice) {
  QTemporaryDir dir;
  QStringList names;
  for (int i = 0; i < 40; ++i) names.append(u"n%1.example"_s.arg(i));
  // The fetch set below answers every lookup in-process, so no request is meant to reach this base
  // URL.
  const CommandLine command = ParseCommandLine(
      {u"corvand-cli"_s, u"--due"_s, u"--max-age"_s, u"30d"_s, u"--budget"_s, u"40"_s,
       u"--history"_s, dir.filePath(u"history.sqlite"_s), u"--format"_s, u"tsv"_s},
      u"http://127.0.0.1:9/search/"_s);
  ASSERT_EQ(command.action, CommandLine::Action::Run) << command.text.toStdString();
  std::mutex mutex;
  QHash<QString, int> asked;
  const auto runOnce = [&](bool interrupt) {
    CliOptions options = command.options;
    LinePlan plan = LinePlan::Plain(names);
    ApplyDue(plan, options, {});
    LookupSettings settings = SettingsFor(options);
    // One worker (the 1 given to CliRun) and 20 ms per fetch make 40 lookups take at least 800 ms,
    // so the 200 ms interrupt lands part of the way through.
    settings.fetch = [&](const LookupRequest& request, const FetchLimits&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::lock_guard lock(mutex);
      // Counts by the third '/'-separated field of the request target, so a name asked twice shows
      // a count of 2.
      ++asked[QString::fromLatin1(request.target).section(u'/', 2)];
      FetchedPage page;
      page.ok = true;
      page.httpStatus = 200;
      page.contentType = "text/html; charset=utf-8";
      page.body = u"<html><body><b>详细信息</b></td><td>-</td></body></html>"_s.toUtf8();
      return page;
    };
    CliOutput output;
    output.out = [](const QByteArray&) -> std::optional<QString> { return std::nullopt; };
    output.err = [](const QByteArray&) {};
    output.quiet = true;
    CliRun run(options.format, std::move(plan), 1, std::move(settings), output);
    QTimer stop;
    stop.setSingleShot(true);
    // Interrupts the run as Ctrl-C would, through the run's own SIGINT handling.
    QObject::connect(&stop, &QTimer::timeout, &run, [&run] { run.Interrupt(SIGINT); });
    if (interrupt) stop.start(200);
    return run.Exec();
  };
  EXPECT_EQ(runOnce(true), kExitInterrupted);
  const qsizetype first = asked.size();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 40) << "stopped part of the way";
  // The second run asks only what the interrupted run left. Across all three runs each name must
  // be asked exactly once, which shows that the answers from the interrupted run were kept in the
  // history.
  EXPECT_EQ(runOnce(false), kExitOk);
  // Every name answered: a run right after asks nothing at all.
  EXPECT_EQ(runOnce(false), kExitOk);
  EXPECT_EQ(asked.size(), 40);
  for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
    EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " asked twice";
  }
}

// The number the stand-in site answers at /requests-served.
long long RequestsServed(int port) {
  // A blocking socket and "Connection: close" let the read loop end when the site closes the
  // connection. The number is read from the body after the blank line. Returns -1 when the
  // connection fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const char request[] = "GET /requests-served HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  (void)!::write(fd, request, sizeof request - 1);
  QByteArray reply;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
  ::close(fd);
  return reply.mid(reply.indexOf("\r\n\r\n") + 4).trimmed().toLongLong();
}

// Budget arithmetic: 25 days × 400 never-answered names covers all 10,000 names. On days 26 to 30
// the oldest answer is at most 29 days old, so nothing is due and a run asks only the pace's
// share: 10,000 × 1 day / 30 days ≈ 333, as the due-plan table works it.
TEST(DueWatchTest, TenThousandNamesWithA30DayAgeAndABudgetOf400SettleNear340ADay) {
  QTemporaryDir dir;
  const QString history = dir.filePath(u"history.sqlite"_s);
  QStringList names;
  QByteArray filings;
  for (int i = 0; i < 10'000; ++i) {
    names.append(u"w%1.example"_s.arg(i, 5, 10, QChar(u'0')));
    // Every name an answer the history keeps: a third filed, the rest not.
    filings += names.last().toUtf8() +
               (i % 3 == 0 ? u"\tfiled\t京ICP备%1号\tutf-8\n"_s.arg(10'000'000 + i).toUtf8()
                           : "\tnot-filed\t\tutf-8\n");
  }
  QFile data(dir.filePath(u"filings.tsv"_s));
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  data.write(filings);
  data.close();
  test::StandinProcess site(QString::fromUtf8(CORVAND_STANDIN_PROGRAM),
                            {u"--data"_s, data.fileName()});

  // The atomic lets the injected clock be read from any thread while the loop moves it forward
  // between runs.
  std::atomic<qint64> nowMs{
      std::chrono::duration_cast<std::chrono::milliseconds>(kStart.time_since_epoch()).count()};
  const auto clock = [&nowMs] {
    return Clock::time_point(std::chrono::milliseconds(nowMs.load()));
  };
  const CommandLine command = ParseCommandLine(
      {u"corvand-cli"_s, u"--due"_s, u"--max-age"_s, u"30d"_s, u"--budget"_s, u"400"_s,
       u"--history"_s, history, u"--workers"_s, u"8"_s, u"--format"_s, u"tsv"_s, u"--quiet"_s},
      site.BaseUrl());
  ASSERT_EQ(command.action, CommandLine::Action::Run) << command.text.toStdString();

  QList<long long> perDay;
  QSet<int> askedBy25;
  long long before = RequestsServed(site.Port());
  ASSERT_EQ(before, 0);
  for (int day = 1; day <= 30; ++day) {
    CliOptions options = command.options;
    options.history.clock = clock;
    LinePlan plan = LinePlan::Plain(names);
    ApplyDue(plan, options, {});
    // No line may be planned twice while never-answered names remain.
    if (day <= 25) {
      for (const int line : plan.lineOfLookup) {
        EXPECT_FALSE(askedBy25.contains(line)) << "asked twice: line " << line << " on day " << day;
        askedBy25.insert(line);
      }
    }
    QByteArray out;
    CliOutput output;
    output.out = [&out](const QByteArray& bytes) -> std::optional<QString> {
      out += bytes;
      return std::nullopt;
    };
    output.err = [](const QByteArray&) {};
    output.quiet = true;
    output.cachedFields = CachedFields::Present;
    const qsizetype asked = plan.lookups.size();
    CliRun run(options.format, std::move(plan), options.workers, SettingsFor(options), output);
    EXPECT_EQ(run.Exec(), kExitOk) << "day " << day;
    // Every name gets one record each day, whether it is asked or served from history.
    EXPECT_EQ(out.count('\n'), 10'000) << "every name has its record, day " << day;
    EXPECT_EQ(out.count("\tno-details\t"), 0);
    // Skipped records are the never-answered names still waiting. On day 1 that is 10,000 − 400 =
    // 9,600, and none remain after day 25.
    EXPECT_EQ(out.count("\tskipped\t"), day <= 25 ? 10'000 - 400 * day : 0) << "day " << day;
    const long long served = RequestsServed(site.Port());
    perDay.append(served - before);
    // The site's count must match the lookups planned for the day: no retries and no extra
    // requests.
    EXPECT_EQ(served - before, asked) << "day " << day;
    before = served;
    // One simulated day passes between runs, as a daily timer would fire.
    nowMs += 24LL * 3600 * 1000;  // the timer's next day
  }
  SCOPED_TRACE(::testing::PrintToString(perDay));
  for (int day = 1; day <= 25; ++day) EXPECT_EQ(perDay[day - 1], 400) << "day " << day;
  EXPECT_EQ(askedBy25.size(), 10'000) << "every name answered in the first 25 days";
  for (int day = 26; day <= 30; ++day) {
    EXPECT_GE(perDay[day - 1], 330) << "day " << day;
    EXPECT_LE(perDay[day - 1], 350) << "day " << day;
  }
}

}  // namespace
}  // namespace corvand
