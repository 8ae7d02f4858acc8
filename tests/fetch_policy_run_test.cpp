// Whole runs through the run controller with the fetch policy in the way: the outage a run
// must ride out by itself, and outcomes the policy held until it could judge them reaching the
// view once, final.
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

// Every line's word, as a front end gets it: once, and final.
class FinalOutcomes : public test::MemoryRunView {
 public:
  QHash<int, LookupOutcome> outcomes;
  QList<int> order;  // the lines, in the order their outcomes came
  int twice = 0;
  int inDoubt = 0;
  void ReportOutcome(qint32 line, const LookupOutcome& outcome) override {
    if (outcomes.contains(line)) ++twice;
    if (outcome.inDoubt) ++inDoubt;
    outcomes.insert(line, outcome);
    order.append(line);
  }
  // Lines whose outcome came after a later line's: those the policy held.
  QList<int> Late() const {
    QList<int> late;
    int highest = -1;
    for (const int line : order) {
      if (line < highest) late.append(line);
      highest = std::max(highest, line);
    }
    return late;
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
  EXPECT_FALSE(view.Late().isEmpty()) << "the lines that failed as it went down";
  EXPECT_EQ(view.twice, 0);
  EXPECT_EQ(view.inDoubt, 0);
  EXPECT_EQ(view.log.lines.size(), 1000) << "every line's result, late ones included";
  for (const QString& line : std::as_const(view.log.lines)) {
    EXPECT_FALSE(line.endsWith(kNotFiledSuffix)) << line.toStdString();
  }
  EXPECT_EQ(view.status[0], kRunFinishedText.toString()) << "the wait's text is gone";
}

// Outcomes the policy holds get no result line and no report until it can judge them; those
// still held when the run is over stand as they came, and come then.
TEST(FetchPolicyRunTest, OutcomesStillHeldAtTheEndStandAsTheyAre) {
  auto clock = std::make_shared<test::FakePolicyClock>();
  LookupSettings settings = OnTestSite(clock);
  settings.policy.controlDomain = u"c.example"_s;
  settings.fetch = [](const LookupRequest& request, const FetchLimits&) {
    const QString domain = DomainOf(request);
    if (domain == u"c.example"_s || domain == u"a.example"_s) return test::FiledPage(u"F-1"_s);
    if (domain == u"down.example"_s) return Refused();
    if (domain.startsWith(u"invalid"_s)) return test::NoDetailsPage();
    return test::NotFiledPage();
  };
  FinalOutcomes view;
  view.urlList.lines = {u"a.example"_s, u"invalid1.example"_s, u"b.example"_s,
                        u"invalid2.example"_s, u"down.example"_s};
  RunController controller(view, std::move(settings));
  ASSERT_TRUE(test::RunUntilDone(controller, 30s));
  EXPECT_EQ(view.log.lines, (QStringList{u"a.example  F-1"_s, u"b.example  未备案"_s}));
  EXPECT_EQ(view.order, (QList<int>{0, 1, 2, 3, 4}))
      << "a page with details lets the one before it stand at once; the rest stand at the end";
  EXPECT_EQ(view.outcomes.value(1).status, Status::NoDetails);
  EXPECT_EQ(view.outcomes.value(3).status, Status::NoDetails);
  EXPECT_EQ(view.outcomes.value(4).status, Status::Failed);
  EXPECT_EQ(view.twice, 0);
  EXPECT_EQ(view.inDoubt, 0);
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
  EXPECT_EQ(view.twice, 0);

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

// With a control domain, a not-filed answer is an answer like any other: a filing that seems
// gone is asked about once more within its lookup, and the change is reported and kept.
TEST(FetchPolicyRunTest, WithAControlDomainARevokedFilingIsConfirmedAndReported) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  bool revoked = false;
  int askedForA = 0;
  const auto run = [&] {
    auto clock = std::make_shared<test::FakePolicyClock>();
    LookupSettings settings = OnTestSite(clock);
    settings.policy.controlDomain = u"c.example"_s;
    settings.history.path = dir.filePath(u"history.sqlite"_s);
    settings.history.reportChanges = true;
    settings.fetch = [&](const LookupRequest& request, const FetchLimits&) {
      const QString domain = DomainOf(request);
      if (domain == u"a.example"_s) ++askedForA;
      if (domain == u"c.example"_s || (domain == u"a.example"_s && !revoked)) {
        return test::FiledPage(u"F-1"_s);
      }
      return test::NotFiledPage();
    };
    auto view = std::make_unique<FinalOutcomes>();
    view->urlList.lines = {u"a.example"_s, u"b.example"_s};
    RunController controller(*view, std::move(settings));
    EXPECT_TRUE(test::RunUntilDone(controller, 30s));
    return view;
  };
  run();
  revoked = true;
  askedForA = 0;
  const auto view = run();
  const LookupOutcome a = view->outcomes.value(0);
  EXPECT_EQ(a.status, Status::NotFiled);
  EXPECT_EQ(a.change, ChangeKind::NoLongerFiled);
  EXPECT_EQ(askedForA, 2) << "asked once more to confirm";
  const auto store = HistoryStore::Open(dir.filePath(u"history.sqlite"_s));
  EXPECT_EQ(store->Latest(u"a.example"_s, kSiteAddress)->answer.status, AnswerStatus::NotFiled);
}

}  // namespace
}  // namespace corvand
