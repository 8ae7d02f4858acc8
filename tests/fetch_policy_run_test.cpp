// Whole runs through the run controller with the fetch policy in the way: the outage a run
// must ride out by itself, and what the controller makes of outcomes in doubt.
#include "run/run_controller.h"

#include "canned_site.h"
#include "fake_policy_clock.h"
#include "history/history_store.h"
#include "memory_run_view.h"
#include "run/messages.h"
#include "run_until_done.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <mutex>
#include <thread>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Status = LookupOutcome::Status;

// The last word on every line, as a front end keeps it.
class FinalOutcomes : public test::MemoryRunView {
 public:
  QHash<int, LookupOutcome> outcomes;
  QList<int> settledLines;
  void ReportOutcome(qint32 line, const LookupOutcome& outcome) override {
    outcomes.insert(line, outcome);
  }
  void SettleOutcome(qint32 line, const LookupOutcome& outcome) override {
    outcomes.insert(line, outcome);
    settledLines.append(line);
  }
};

FetchedPage Refused() {
  FetchedPage page;
  page.failureKind = FetchFailureKind::Refused;
  page.failureReason = u"connection refused"_s;
  return page;
}

const QString kSiteAddress = u"http://lookup.test/search/"_s;

// A run's settings on the test site, timed by `clock`; the test gives the fetch.
LookupSettings OnTestSite(std::shared_ptr<test::FakePolicyClock> clock) {
  LookupSettings settings;
  settings.site.endpoint = *ParseLookupBaseUrl(kSiteAddress);
  settings.clock = std::move(clock);
  return settings;
}

QString DomainOf(const LookupRequest& request) {
  return QString::fromLatin1(request.target.mid(8));
}

// A thousand lines at sixteen workers; from the 300th request the site is down for a minute
// of the run's clock. Few requests reach it while it is down, the run goes on by itself when
// it is back, and no line ends failed or unfiled because of it.
TEST(FetchPolicyRunTest, AThousandLinesAtSixteenWorkersRideOutAMinuteLongOutage) {
  auto clock = std::make_shared<test::FakePolicyClock>();
  std::mutex mutex;
  std::optional<PolicyTime> downSince;
  int requests = 0;
  int whileDown = 0;
  LookupSettings settings = OnTestSite(clock);
  settings.fetch = [&](const LookupRequest& request, const FetchLimits&) {
    // Each request takes a little real time, so that the workers' requests overlap as they
    // would on a network and many are in flight when the site goes down.
    std::this_thread::sleep_for(2ms);
    const std::lock_guard lock(mutex);
    const PolicyTime now = clock->Now();
    if (++requests == 300) downSince = now;
    if (downSince && now < *downSince + 60s) {
      ++whileDown;
      return Refused();
    }
    return test::FiledPage(u"ICP-"_s + DomainOf(request));
  };
  FinalOutcomes view;
  for (int i = 0; i < 1000; ++i) view.urlList.lines.append(u"d%1.example"_s.arg(i));
  view.workerCount = u"16"_s;
  RunController controller(view, std::move(settings));
  ASSERT_TRUE(test::RunUntilDone(controller, 120s));

  EXPECT_GT(whileDown, 0);
  EXPECT_LE(whileDown, 16 + 30);
  EXPECT_GE(clock->Elapsed(), 60s) << "the run waited the outage out";
  EXPECT_LT(clock->Elapsed(), 60s + 60s) << "and went on at the first probe after it";
  EXPECT_TRUE(controller.GiveUpReason().isEmpty());
  ASSERT_EQ(view.outcomes.size(), 1000);
  int failed = 0;
  for (int i = 0; i < 1000; ++i) {
    const LookupOutcome& outcome = view.outcomes.value(i);
    if (outcome.status != Status::Filed || outcome.inDoubt) ++failed;
    EXPECT_TRUE(outcome.value.contains(u"d%1.example"_s.arg(i))) << i;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(view.settledLines.isEmpty()) << "the lines that failed as it went down";
  EXPECT_EQ(view.log.lines.size(), 1000) << "every line's result, late ones included";
  for (const QString& line : std::as_const(view.log.lines)) {
    EXPECT_FALSE(line.endsWith(kNotFiledSuffix)) << line.toStdString();
  }
  EXPECT_EQ(view.status[0], kRunFinishedText.toString()) << "the wait's text is gone";
}

// Outcomes in doubt get no result line until settled; those still in doubt when the run is
// over stand as they are, and their lines come then.
TEST(FetchPolicyRunTest, OutcomesStillInDoubtAtTheEndStandAsTheyAre) {
  auto clock = std::make_shared<test::FakePolicyClock>();
  LookupSettings settings = OnTestSite(clock);
  settings.policy.controlDomain = u"c.example"_s;
  settings.fetch = [](const LookupRequest& request, const FetchLimits&) {
    const QString domain = DomainOf(request);
    if (domain == u"c.example"_s || domain == u"a.example"_s) return test::FiledPage(u"F-1"_s);
    if (domain == u"down.example"_s) return Refused();
    return test::NotFiledPage();
  };
  FinalOutcomes view;
  view.urlList.lines = {u"a.example"_s, u"b.example"_s, u"c2.example"_s, u"down.example"_s};
  RunController controller(view, std::move(settings));
  ASSERT_TRUE(test::RunUntilDone(controller, 30s));
  EXPECT_EQ(view.log.lines,
            (QStringList{u"a.example  F-1"_s, u"b.example  未备案"_s, u"c2.example  未备案"_s}))
      << "the unfiled lines came once the run was over, in their order";
  EXPECT_EQ(view.settledLines, (QList<int>{1, 2, 3}));
  EXPECT_EQ(view.outcomes.value(3).status, Status::Failed);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(view.outcomes.value(i).inDoubt) << i;
}

// The lookups that failed as the site went down are handed out in doubt and answered only
// after it is back: those answers are kept in the history like every other.
TEST(FetchPolicyRunTest, AnswersSettledAfterAnOutageAreKeptInTheHistory) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto clock = std::make_shared<test::FakePolicyClock>();
  int requests = 0;
  LookupSettings settings = OnTestSite(clock);
  settings.history.path = dir.filePath(u"history.sqlite"_s);
  settings.history.reportChanges = true;
  settings.fetch = [&](const LookupRequest& request, const FetchLimits&) {
    // One worker: the requests come one at a time. Down from the third to the seventh.
    ++requests;
    if (requests >= 3 && requests <= 7) return Refused();
    return test::FiledPage(u"ICP-"_s + DomainOf(request));
  };
  FinalOutcomes view;
  for (int i = 0; i < 8; ++i) view.urlList.lines.append(u"d%1.example"_s.arg(i));
  view.workerCount = u"1"_s;
  RunController controller(view, std::move(settings));
  ASSERT_TRUE(test::RunUntilDone(controller, 60s));
  ASSERT_FALSE(view.settledLines.isEmpty()) << "the outage settled some lines late";

  const auto store = HistoryStore::Open(dir.filePath(u"history.sqlite"_s));
  for (int i = 0; i < 8; ++i) {
    const QString domain = u"d%1.example"_s.arg(i);
    SCOPED_TRACE(domain.toStdString());
    ASSERT_EQ(view.outcomes.value(i).status, Status::Filed);
    const std::optional<StoredAnswer> kept = store->Latest(domain, kSiteAddress);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->answer.number, u"ICP-"_s + domain);
  }
}

}  // namespace
}  // namespace corvand
