// The fetch policy around every request of a run, against a site in memory and a clock the
// test holds: which failures are tried again and after what wait, Retry-After, the breaker
// with its probes, re-lookups and give-up, the control domain, and Stop ending every wait.
#include "run/fetch_policy.h"

#include "canned_site.h"
#include "fake_policy_clock.h"
#include "qt_printers.h"
#include "run/messages.h"
#include "run/reply_rules.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::FakePolicyClock;
using Status = LookupOutcome::Status;

FetchedPage Failure(FetchFailureKind kind, const QString& reason, long status = 0) {
  FetchedPage page;
  page.failureKind = kind;
  page.failureReason = reason;
  page.httpStatus = status;
  return page;
}

FetchedPage Refused() {
  return Failure(FetchFailureKind::Refused, u"connection refused"_s);
}

FetchedPage Http(long status, std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
  FetchedPage page = Failure(FetchFailureKind::HttpStatus, u"HTTP %1"_s.arg(status), status);
  page.retryAfter = retryAfter;
  return page;
}

template <typename Set>
FetchPolicyOptions Options(Set set) {
  FetchPolicyOptions options;
  set(options);
  return options;
}

// A site in memory: `answer` picks each request's reply from its domain, its number (from 1)
// and the time on the test's clock; every request is recorded with that time.
class Site {
 public:
  using Answer = std::function<FetchedPage(const QString& domain, int number, PolicyTime now)>;
  Site(std::shared_ptr<FakePolicyClock> clock, Answer answer)
      : clock_(std::move(clock)), answer_(std::move(answer)) {}

  struct Request {
    QString domain;
    std::chrono::milliseconds at;  // since the clock was made
  };

  LookupSettings Settings(FetchPolicyOptions options = {}) {
    LookupSettings settings;
    settings.site.endpoint = *ParseLookupBaseUrl(u"http://lookup.test/search/"_s);
    settings.policy = std::move(options);
    settings.clock = clock_;
    settings.fetch = [this](const LookupRequest& request, const FetchLimits&) {
      const QString domain = QString::fromLatin1(request.target.mid(8));
      int number = 0;
      {
        const std::lock_guard lock(mutex_);
        requests_.append({domain, clock_->Elapsed()});
        number = static_cast<int>(requests_.size());
      }
      return answer_(domain, number, clock_->Now());
    };
    return settings;
  }

  QList<Request> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  int Count() const { return static_cast<int>(Requests().size()); }
  QStringList Domains() const {
    QStringList domains;
    for (const Request& request : Requests()) domains.append(request.domain);
    return domains;
  }

 private:
  std::shared_ptr<FakePolicyClock> clock_;
  Answer answer_;
  mutable std::mutex mutex_;
  QList<Request> requests_;
};

// What the policy says through its events.
struct Heard {
  FetchPolicy::Events Events() {
    FetchPolicy::Events events;
    events.settled = [this](quint64 ticket, const LookupOutcome& outcome) {
      const std::lock_guard lock(mutex);
      settled.append({ticket, outcome});
    };
    events.changed = [this] { ++changes; };
    return events;
  }
  // The last word on each ticket.
  QHash<quint64, LookupOutcome> Latest() const {
    const std::lock_guard lock(mutex);
    QHash<quint64, LookupOutcome> latest;
    for (const auto& [ticket, outcome] : settled) latest.insert(ticket, outcome);
    return latest;
  }
  mutable std::mutex mutex;
  QList<std::pair<quint64, LookupOutcome>> settled;
  std::atomic<int> changes{0};
};

TEST(FetchPolicyTest, OnlyWhatAnotherTryMayMendIsTriedAgain) {
  FetchedPage overCap = Failure(FetchFailureKind::OverCap, u"reply over 4 MiB"_s, 200);
  const struct {
    const char* name;
    FetchedPage reply;
    int tries;  // with two retries
  } cases[] = {
      {"a time-out", Failure(FetchFailureKind::TimedOut, u"timed out after 30 s"_s), 3},
      {"a refused connection", Refused(), 3},
      {"a reset connection", Failure(FetchFailureKind::Reset, u"connection reset"_s), 3},
      {"closed without a reply",
       Failure(FetchFailureKind::NoReply, u"connection closed without a reply"_s), 3},
      {"a reply cut short", Failure(FetchFailureKind::CutShort, u"reply cut short"_s, 200), 3},
      {"408", Http(408), 3},
      {"429 without a Retry-After: a wait, not a retry", Http(429), 1 + kMostWaitsPerLookup},
      {"500", Http(500), 3},
      {"502", Http(502), 3},
      {"503 without a Retry-After", Http(503), 3},
      {"504", Http(504), 3},
      {"404", Http(404), 1},
      {"403", Http(403), 1},
      {"501", Http(501), 1},
      {"a reply over the cap", overCap, 1},
      {"a reply that cannot be read", Failure(FetchFailureKind::Malformed, u"malformed reply"_s),
       1},
      {"a host name that does not resolve",
       Failure(FetchFailureKind::NameNotFound, u"could not resolve host"_s), 1},
      {"a proxy that would not relay", Failure(FetchFailureKind::Proxy, u"proxy refused"_s), 1},
      {"a page that came", test::NoDetailsPage(), 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [&row](const QString&, int, PolicyTime) { return row.reply; });
    FetchPolicyOptions options;
    options.retries = 2;
    FetchPolicy policy(site.Settings(options));
    const LookupOutcome outcome = policy.Lookup(u"a.example"_s);
    EXPECT_EQ(site.Count(), row.tries);
    EXPECT_EQ(outcome.status == Status::Failed, row.reply.ok == false);
    if (!row.reply.ok) {
      EXPECT_EQ(outcome.failureReason, row.reply.httpStatus == 429
                                           ? KeptAskingToWaitReason(kMostWaitsPerLookup)
                                           : row.reply.failureReason);
    }
  }
}

TEST(FetchPolicyTest, ALookupThatPassesOnARetryIsAnAnswer) {
  const struct {
    const char* name;
    int retries;
    int failuresFirst;
    int tries;
    Status status;
  } cases[] = {
      {"no retries: the failure stands", 0, 1, 1, Status::Failed},
      {"a good page is never fetched again", 3, 0, 1, Status::NotFiled},
      {"passes on the second retry", 3, 2, 3, Status::NotFiled},
      {"the retries run out", 2, 5, 3, Status::Failed},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [&row](const QString&, int number, PolicyTime) {
      return number <= row.failuresFirst ? Http(503) : test::NotFiledPage();
    });
    FetchPolicyOptions options;
    options.retries = row.retries;
    FetchPolicy policy(site.Settings(options));
    EXPECT_EQ(policy.Lookup(u"a.example"_s).status, row.status);
    EXPECT_EQ(site.Count(), row.tries);
  }
}

// Full jitter: the wait before retry k is drawn from [0, min(60 s, base * 2^k)].
TEST(FetchPolicyTest, RetryWaitsAreDrawnUpToAMinute) {
  auto clock = std::make_shared<FakePolicyClock>();
  clock->SetDraws({0.5});
  Site site(clock, [](const QString&, int, PolicyTime) { return Http(502); });
  FetchPolicyOptions options;
  options.retries = 7;
  FetchPolicy policy(site.Settings(options));
  policy.Lookup(u"a.example"_s);
  QList<std::chrono::milliseconds> waits;
  const QList<Site::Request> requests = site.Requests();
  for (qsizetype i = 1; i < requests.size(); ++i) waits.append(requests[i].at - requests[i - 1].at);
  EXPECT_EQ(waits, (QList<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));

  auto low = std::make_shared<FakePolicyClock>();
  low->SetDraws({0.0});
  Site eager(low, [](const QString&, int, PolicyTime) { return Http(502); });
  options.retryBase = 200ms;
  FetchPolicy quick(eager.Settings(options));
  quick.Lookup(u"a.example"_s);
  EXPECT_EQ(eager.Count(), 8);
  EXPECT_EQ(low->Elapsed(), 0ms) << "a draw of 0 is no wait at all";
}

TEST(FetchPolicyTest, RequestsStartTheDelayApartAcrossThreads) {
  const struct {
    const char* name;
    bool jitter;
    QList<double> draws;
    QList<std::chrono::milliseconds> gaps;
  } cases[] = {
      {"without jitter", false, {0.9}, {60ms, 60ms, 60ms}},
      {"with jitter, each gap drawn in turn", true, {0.0, 1.0, 0.5}, {30ms, 90ms, 60ms}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    clock->SetDraws(row.draws);
    Site site(clock, [](const QString&, int, PolicyTime) { return test::NotFiledPage(); });
    FetchPolicyOptions options;
    options.delay = 60ms;
    options.jitter = row.jitter;
    FetchPolicy policy(site.Settings(options));
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&policy] { policy.Lookup(u"a.example"_s); });
    for (std::thread& worker : workers) worker.join();
    ASSERT_EQ(site.Count(), 4);
    // The first goes at once; each later one starts where a wait for its turn ended.
    const QList<std::chrono::milliseconds> starts =
        QList<std::chrono::milliseconds>{0ms} + clock->JumpedTo();
    QList<std::chrono::milliseconds> gaps;
    for (qsizetype i = 1; i < starts.size(); ++i) gaps.append(starts[i] - starts[i - 1]);
    EXPECT_EQ(gaps, row.gaps);
  }
}

// A Retry-After pauses every worker, not only the one that got it, and the lookup goes again
// after it without spending a retry. The clock is the test's: nothing moves until it moves it.
// A 503 that asks for a pause (a 429 also slows the pace down; see below).
TEST(FetchPolicyTest, ARetryAfterPausesEveryWorkerAndCostsNoRetry) {
  auto clock = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  Site site(clock, [](const QString& domain, int number, PolicyTime) {
    if (domain == u"a.example"_s && number == 1) return Http(503, 120s);
    return test::FiledPage(u"X-1"_s);
  });
  Heard heard;
  FetchPolicy policy(site.Settings(), heard.Events());
  LookupOutcome a;
  LookupOutcome b;
  std::thread first([&] { a = policy.Lookup(u"a.example"_s); });
  ASSERT_TRUE(test::WaitUntil([&] { return policy.Notice().kind != SiteNotice::Kind::None; }));
  EXPECT_EQ(policy.Notice().kind, SiteNotice::Kind::AskedToWait);
  EXPECT_EQ(policy.Notice().left, 120s);
  EXPECT_GE(heard.changes.load(), 1);
  std::thread second([&] { b = policy.Lookup(u"b.example"_s); });
  test::Pump(50ms);
  EXPECT_EQ(site.Count(), 1) << "the other worker waits too";
  clock->Advance(30s);
  EXPECT_EQ(policy.Notice().left, 90s);
  clock->Advance(90s);
  first.join();
  second.join();
  EXPECT_EQ(a.status, Status::Filed);
  EXPECT_EQ(b.status, Status::Filed);
  ASSERT_EQ(site.Count(), 3);
  for (const Site::Request& request : site.Requests().mid(1)) EXPECT_GE(request.at, 120s);
  EXPECT_EQ(policy.Notice().kind, SiteNotice::Kind::None);
}

TEST(FetchPolicyTest, ARetryAfterLongerThanTheLongestWaitFailsTheLookupSayingSo) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString&, int, PolicyTime) { return Http(503, 301s); });
  FetchPolicyOptions options;
  options.retries = 3;
  FetchPolicy policy(site.Settings(options));
  const LookupOutcome outcome = policy.Lookup(u"a.example"_s);
  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_EQ(outcome.failureReason,
            u"the site asked to wait 301 s, longer than the longest wait of 300 s"_s);
  EXPECT_EQ(site.Count(), 1) << "nor is it retried: the site said how long";
  EXPECT_EQ(clock->Elapsed(), 0ms);

  // Exactly the longest wait is still waited for.
  auto atTheEdge = std::make_shared<FakePolicyClock>();
  Site edge(atTheEdge, [](const QString&, int number, PolicyTime) {
    return number == 1 ? Http(503, 300s) : test::FiledPage(u"A-1"_s);
  });
  FetchPolicy waiting(edge.Settings());
  EXPECT_EQ(waiting.Lookup(u"a.example"_s).status, Status::Filed);
  EXPECT_EQ(atTheEdge->Elapsed(), 300s);
}

// The countdown rounds up: 1.5 s left reads 2 s, and a wait never reads 0 while it lasts.
TEST(FetchPolicyTest, TheNoticeCountsDownInWholeSecondsRoundedUp) {
  auto clock = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  Site site(clock, [](const QString&, int number, PolicyTime) {
    return number == 1 ? Http(503, 2s) : test::FiledPage(u"A-1"_s);
  });
  FetchPolicy policy(site.Settings());
  LookupOutcome outcome;
  std::thread lookup([&] { outcome = policy.Lookup(u"a.example"_s); });
  ASSERT_TRUE(
      test::WaitUntil([&] { return policy.Notice().kind == SiteNotice::Kind::AskedToWait; }));
  EXPECT_EQ(policy.Notice().left, 2s);
  clock->Advance(500ms);
  EXPECT_EQ(policy.Notice().left, 2s) << "1.5 s left";
  clock->Advance(1400ms);
  EXPECT_EQ(policy.Notice().left, 1s) << "0.1 s left";
  clock->Advance(100ms);
  lookup.join();
  EXPECT_EQ(outcome.status, Status::Filed);
}

// A stop must end every wait at once, and no request may start after it. The clock never
// moves here: a wait that the stop did not end would hold the test until its guard.
TEST(FetchPolicyTest, AStopEndsEveryWaitAndNoRequestStartsAfterIt) {
  const struct {
    const char* name;
    FetchPolicyOptions options;
    FetchedPage reply;
    int before;  // lookups made before the one that waits, each one request
    Status status;
    QString reason;
  } cases[] = {
      {"waiting for its turn: nothing was sent", Options([](auto& o) { o.delay = 1h; }),
       test::NotFiledPage(), 1, Status::Skipped, kStoppedReason.toString()},
      {"waiting to retry: the failure stands", Options([](auto& o) { o.retries = 3; }), Http(500),
       0, Status::Failed, u"HTTP 500"_s},
      {"waiting out a Retry-After", {}, Http(429, 200s), 0, Status::Failed, u"HTTP 429"_s},
      {"waiting for the breaker's probe",
       {},
       Refused(),
       4,
       Status::Failed,
       u"connection refused"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
    // The first request answers, so that the breaker is about a site that went away.
    const bool breaker = row.reply.failureKind == FetchFailureKind::Refused;
    Site site(clock, [&](const QString&, int number, PolicyTime) {
      return breaker && number == 1 ? test::NotFiledPage() : row.reply;
    });
    FetchPolicy policy(site.Settings(row.options));
    if (breaker) policy.Lookup(u"first.example"_s);
    for (int i = 0; i < row.before; ++i) policy.Lookup(u"before%1.example"_s.arg(i));
    const int sent = site.Count();
    std::atomic<bool> done{false};
    LookupOutcome outcome;
    std::thread waiting([&] {
      outcome = policy.Lookup(u"w.example"_s);
      done = true;
    });
    // Into its wait: after its first request, except where its turn never comes.
    const int firstRequests = row.status == Status::Skipped ? 0 : 1;
    ASSERT_TRUE(test::WaitUntil([&] { return site.Count() == sent + firstRequests; }));
    test::Pump(20ms);
    ASSERT_FALSE(done.load());
    policy.Stop();
    ASSERT_TRUE(test::WaitUntil([&] { return done.load(); }, 5s));
    waiting.join();
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.failureReason, row.reason);
    EXPECT_FALSE(outcome.inDoubt) << "nothing will settle it after a stop";
    EXPECT_LE(site.Count(), sent + 1) << "at most the waiting lookup's own first request";
    EXPECT_EQ(policy.RequestsUnderWay(), 0);
    const LookupOutcome after = policy.Lookup(u"after.example"_s);
    EXPECT_EQ(after.status, Status::Skipped);
    EXPECT_EQ(after.failureReason, kStoppedReason.toString());
  }
  auto clock = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  Site site(clock, [](const QString&, int, PolicyTime) { return test::NotFiledPage(); });
  FetchPolicy stopped(site.Settings());
  stopped.Stop();
  EXPECT_EQ(stopped.Lookup(u"a.example"_s).status, Status::Skipped);
  EXPECT_EQ(site.Count(), 0) << "stopped before its first turn";
}

// One worker, lookups one after another, the site down for a minute of the test's time after
// its second request: the failures that opened the breaker are looked up again once it
// answers, and every line ends with its answer.
TEST(FetchPolicyTest, AnOutageOpensTheBreakerAndTheLookupsItFailedAreMadeAgain) {
  auto clock = std::make_shared<FakePolicyClock>();
  std::optional<PolicyTime> downSince;
  int whileDown = 0;
  Site site(clock, [&](const QString& domain, int number, PolicyTime now) {
    if (number == 2) downSince = now;
    if (downSince && now < *downSince + 60s) {
      ++whileDown;
      return Refused();
    }
    return test::FiledPage(domain);
  });
  Heard heard;
  FetchPolicy policy(site.Settings(), heard.Events());
  QList<LookupOutcome> outcomes;
  // Keyed by their tickets, which count the lookups from 1.
  quint64 keys = 0;
  for (int i = 1; i <= 10; ++i) outcomes.append(policy.Lookup(u"d%1.example"_s.arg(i), ++keys));

  // d2 to d5 failed while the breaker was opening; d6 opened it and, like the lookups after
  // it, made one probe, which failed, and made room for the next line's; d10's probe found
  // the site back. Each of them was looked up again, and every line's last word is its filing.
  const QHash<quint64, LookupOutcome> settled = heard.Latest();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const bool failedFirst = i >= 1 && i <= 8;
    EXPECT_EQ(outcomes[i].inDoubt, failedFirst);
    const LookupOutcome last = failedFirst ? settled.value(outcomes[i].ticket) : outcomes[i];
    EXPECT_EQ(last.status, Status::Filed);
    EXPECT_FALSE(last.inDoubt);
    EXPECT_TRUE(last.value.contains(u"d%1.example"_s.arg(i + 1))) << "its own answer";
  }
  // Probes after 2, 4, 8, 16 and 32 s: the fifth comes after the minute.
  EXPECT_EQ(clock->Elapsed(), 62s);
  EXPECT_EQ(whileDown, 5 + 4) << "the five lookups that opened it, then one probe a wait";
  EXPECT_EQ(site.Count(), 10 + 5 + 4) << "each line answered once, after its failures";
  EXPECT_EQ(policy.Notice().kind, SiteNotice::Kind::None);
  EXPECT_TRUE(policy.GiveUpReason().isEmpty());
}

// One name's trouble is that name's: a site that gives a status line for it is there, and the
// failure is final at once; a failure that found the site missing waits for the next reply to
// a request sent after it, and then stands.
TEST(FetchPolicyTest, AFailureFollowedByAnswersStands) {
  const struct {
    const char* name;
    FetchedPage failure;
    bool held;
  } rows[] = {
      {"the site's own 500", Http(500), false},
      {"a 404", Http(404), false},
      {"a gateway's 502", Http(502), true},
      {"no reply", Refused(), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [&row](const QString& domain, int, PolicyTime) {
      return domain == u"b.example"_s ? row.failure : test::NotFiledPage();
    });
    Heard heard;
    FetchPolicy policy(site.Settings(), heard.Events());
    policy.Lookup(u"a.example"_s, 1);
    const LookupOutcome b = policy.Lookup(u"b.example"_s, 2);
    EXPECT_EQ(b.inDoubt, row.held);
    EXPECT_EQ(b.status, Status::Failed);
    EXPECT_TRUE(heard.Latest().isEmpty());
    policy.Lookup(u"c.example"_s, 3);
    const QHash<quint64, LookupOutcome> settled = heard.Latest();
    if (row.held) {
      ASSERT_EQ(settled.size(), 1);
      EXPECT_EQ(settled[2].status, Status::Failed);
      EXPECT_EQ(settled[2].failureReason, row.failure.failureReason);
      EXPECT_FALSE(settled[2].inDoubt);
    } else {
      EXPECT_TRUE(settled.isEmpty());
    }
    EXPECT_EQ(site.Count(), 3) << "no lookup was made again";
  }
}

TEST(FetchPolicyTest, ASiteThatNeverAnsweredEndsTheRunWhenTheBreakerOpens) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString&, int, PolicyTime) { return Refused(); });
  Heard heard;
  FetchPolicy policy(site.Settings(), heard.Events());
  QList<LookupOutcome> outcomes;
  for (int i = 1; i <= 8; ++i) outcomes.append(policy.Lookup(u"d%1.example"_s.arg(i)));
  EXPECT_EQ(site.Count(), 5);
  EXPECT_EQ(clock->Elapsed(), 0ms) << "no probe: a site never reached is not waited for";
  EXPECT_EQ(policy.GiveUpReason(), kNeverAnsweredReason.toString());
  EXPECT_GE(heard.changes.load(), 1);
  EXPECT_EQ(outcomes[4].status, Status::Failed);
  EXPECT_FALSE(outcomes[4].inDoubt);
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(outcomes[i].status, Status::Skipped) << i;
    EXPECT_EQ(outcomes[i].failureReason, kNeverAnsweredReason.toString()) << i;
  }
}

TEST(FetchPolicyTest, ASiteThatStopsAnsweringIsGivenUpAtItsBudget) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString&, int number, PolicyTime) {
    return number == 1 ? test::NotFiledPage() : Refused();
  });
  FetchPolicyOptions options;
  options.giveUpAfter = 100s;
  FetchPolicy policy(site.Settings(options));
  // Each line after the fifth failure makes one probe while the breaker is open.
  for (int i = 1; i <= 20 && policy.GiveUpReason().isEmpty(); ++i) {
    policy.Lookup(u"d%1.example"_s.arg(i));
  }
  EXPECT_EQ(clock->Elapsed(), 100s) << "the last probe goes when the budget runs out";
  EXPECT_EQ(site.Count(), 1 + 5 + 6) << "probes after 2, 6, 14, 30, 62 and 100 s";
  EXPECT_EQ(policy.GiveUpReason(), u"not looked up: the site has not answered for 100 s"_s);
  const LookupOutcome later = policy.Lookup(u"later.example"_s);
  EXPECT_EQ(later.status, Status::Skipped);
  EXPECT_EQ(site.Count(), 12);
}

TEST(FetchPolicyTest, TheControlDomainIsAskedFirstAndEndsTheRunWhenNotFiled) {
  const struct {
    const char* name;
    FetchedPage control;
    QString reason;  // empty: the run goes on
  } cases[] = {
      {"filed", test::FiledPage(u"C-1"_s), {}},
      {"not filed", test::NotFiledPage(),
       u"not looked up: the control domain c.example did not come back filed (not filed)"_s},
      {"no details", test::NoDetailsPage(),
       u"not looked up: the control domain c.example did not come back filed (no details)"_s},
      {"failed to ask: no word on its filing", Http(404), {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [&row](const QString& domain, int, PolicyTime) {
      return domain == u"c.example"_s ? row.control : test::FiledPage(u"A-1"_s);
    });
    FetchPolicyOptions options;
    options.controlDomain = u"c.example"_s;
    FetchPolicy policy(site.Settings(options));
    const LookupOutcome a = policy.Lookup(u"a.example"_s);
    const LookupOutcome b = policy.Lookup(u"b.example"_s);
    EXPECT_EQ(policy.GiveUpReason(), row.reason);
    if (row.reason.isEmpty()) {
      EXPECT_EQ(site.Domains(), (QStringList{u"c.example"_s, u"a.example"_s, u"b.example"_s}));
      EXPECT_EQ(a.status, Status::Filed);
    } else {
      EXPECT_EQ(site.Domains(), QStringList{u"c.example"_s}) << "nothing after it";
      for (const LookupOutcome& outcome : {a, b}) {
        EXPECT_EQ(outcome.status, Status::Skipped);
        EXPECT_EQ(outcome.failureReason, row.reason);
      }
    }
  }
}

// Ten pages in a row without details ask the control again. Block pages from the fourth
// line's request on: the control has lost its filing too, so those ten answers were block
// pages; the breaker opens, its probe the control, until the site stops blocking.
TEST(FetchPolicyTest, ABlockPageIsNotAnAnswer) {
  auto clock = std::make_shared<FakePolicyClock>();
  std::atomic<bool> blocking{false};
  clock->OnJump([&](PolicyTime) {
    if (clock->Elapsed() >= 30s) blocking = false;
  });
  Site site(clock, [&](const QString& domain, int number, PolicyTime) {
    if (number == 5) blocking = true;  // the control and three lines answered before
    if (blocking) return test::NoDetailsPage();
    return test::FiledPage(domain);
  });
  FetchPolicyOptions options;
  options.controlDomain = u"c.example"_s;
  Heard heard;
  FetchPolicy policy(site.Settings(options), heard.Events());
  QList<LookupOutcome> outcomes;
  quint64 keys = 0;
  for (int i = 1; i <= 14; ++i) outcomes.append(policy.Lookup(u"d%1.example"_s.arg(i), ++keys));

  const QHash<quint64, LookupOutcome> settled = heard.Latest();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outcomes[i].status, Status::Filed) << i;
  for (int i = 3; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outcomes[i].inDoubt);
    ASSERT_TRUE(settled.contains(outcomes[i].ticket));
    EXPECT_EQ(settled[outcomes[i].ticket].status, Status::Failed);
    EXPECT_EQ(settled[outcomes[i].ticket].failureReason, kBlockingReason.toString());
  }
  EXPECT_EQ(outcomes[13].status, Status::Filed) << "after the site stopped blocking";
  EXPECT_FALSE(outcomes[13].inDoubt);
  // The control first, the three lines, ten block pages, the control again, then the probes
  // (the control) after 2, 4, 8 and 16 s until it came back filed, then the last line.
  const QStringList domains = site.Domains();
  EXPECT_EQ(domains.first(), u"c.example"_s);
  EXPECT_EQ(domains.mid(14, 5), QStringList(5, u"c.example"_s));
  EXPECT_EQ(domains.last(), u"d14.example"_s);
  EXPECT_EQ(clock->Elapsed(), 30s);
}

// A list of names the site calls invalid: the name the site vouches with (the control domain,
// else one that came back filed earlier in the run) still comes back filed, and the pages
// stand as they came. Not-filed pages are answers and are never held at all.
TEST(FetchPolicyTest, PagesWithoutDetailsStandWhenTheSiteStillVouches) {
  const struct {
    const char* name;
    QString control;
    QString checked;  // the name asked about the streak
  } rows[] = {
      {"the control domain", u"c.example"_s, u"c.example"_s},
      {"a name filed earlier in the run", {}, u"good.example"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [](const QString& domain, int, PolicyTime) {
      if (domain == u"c.example"_s || domain == u"good.example"_s) return test::FiledPage(u"C-1"_s);
      if (domain.startsWith(u"unfiled"_s)) return test::NotFiledPage();
      return test::NoDetailsPage();
    });
    FetchPolicyOptions options;
    options.controlDomain = row.control;
    Heard heard;
    FetchPolicy policy(site.Settings(options), heard.Events());
    quint64 keys = 0;
    EXPECT_EQ(policy.Lookup(u"good.example"_s, ++keys).status, Status::Filed);
    for (int i = 1; i <= 20; ++i) {
      EXPECT_FALSE(policy.Lookup(u"unfiled%1.example"_s.arg(i), ++keys).inDoubt) << i;
    }
    QList<LookupOutcome> outcomes;
    for (int i = 1; i <= 25; ++i) {
      outcomes.append(policy.Lookup(u"invalid%1.example"_s.arg(i), ++keys));
    }
    const QHash<quint64, LookupOutcome> settled = heard.Latest();
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(outcomes[i].inDoubt);
      EXPECT_EQ(settled.value(outcomes[i].ticket).status, Status::NoDetails);
      EXPECT_FALSE(settled.value(outcomes[i].ticket).inDoubt);
    }
    EXPECT_TRUE(outcomes[20].inDoubt) << "a new streak";
    EXPECT_FALSE(settled.contains(outcomes[20].ticket));
    EXPECT_EQ(site.Domains().count(row.checked), 1 + 2)
        << "asked once for itself (or first, as the control), then after every ten pages";
    EXPECT_TRUE(policy.GiveUpReason().isEmpty());
    EXPECT_FALSE(policy.BlockWarning());
    EXPECT_TRUE(policy.ChangedSites().isEmpty());
    const auto standing = policy.Finish();
    EXPECT_EQ(standing.size(), 5) << "the new streak stands as it came at the run's end";
  }
}

// With nothing to vouch for the site (no control domain, no filed answer yet), a long streak of
// pages without details can only be warned of; it is not held.
TEST(FetchPolicyTest, WithNothingToVouchALongStreakIsOnlyAWarning) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString&, int, PolicyTime) { return test::NoDetailsPage(); });
  Heard heard;
  FetchPolicy policy(site.Settings(), heard.Events());
  quint64 keys = 0;
  for (int i = 1; i < kBlockWarningAfter; ++i) {
    EXPECT_FALSE(policy.Lookup(u"d%1.example"_s.arg(i), ++keys).inDoubt);
  }
  EXPECT_FALSE(policy.BlockWarning());
  const int changes = heard.changes.load();
  policy.Lookup(u"last.example"_s, ++keys);
  EXPECT_TRUE(policy.BlockWarning());
  EXPECT_EQ(heard.changes.load(), changes + 1);
  EXPECT_TRUE(heard.Latest().isEmpty());
  EXPECT_EQ(site.Count(), kBlockWarningAfter);
}

// A site that answers one name with 429 and Retry-After: 0 is not hammered: the lookup waits
// the retry base each time, fails after kMostWaitsPerLookup waits, and the names after it are
// answered; the site's pace slows down, and the breaker never opens for it.
TEST(FetchPolicyTest, ANameTheSiteKeepsRefusingFailsAfterAFewWaits) {
  const struct {
    const char* name;
    FetchedPage refusal;
  } rows[] = {
      {"429 with Retry-After: 0", Http(429, 0s)},
      {"429 with Retry-After: 2", Http(429, 2s)},
      {"429 without Retry-After", Http(429)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [&row](const QString& domain, int, PolicyTime) {
      return domain == u"busy.example"_s ? row.refusal : test::FiledPage(domain);
    });
    FetchPolicy policy(site.Settings());
    const LookupOutcome busy = policy.Lookup(u"busy.example"_s);
    EXPECT_EQ(busy.status, Status::Failed);
    EXPECT_EQ(busy.failureReason, KeptAskingToWaitReason(kMostWaitsPerLookup));
    EXPECT_EQ(site.Count(), 1 + kMostWaitsPerLookup);
    const auto base =
        std::chrono::duration_cast<std::chrono::seconds>(FetchPolicyOptions{}.retryBase);
    const auto asked = std::max(row.refusal.retryAfter.value_or(0s), base);
    EXPECT_GE(clock->Elapsed(), asked * kMostWaitsPerLookup);
    EXPECT_EQ(policy.Notice().kind, SiteNotice::Kind::SlowingDown);
    EXPECT_EQ(policy.Notice().gap, RateGap::kFirstGap) << "grown once, for the one name";
    for (int i = 1; i <= 10; ++i) {
      EXPECT_EQ(policy.Lookup(u"d%1.example"_s.arg(i)).status, Status::Filed) << i;
    }
    EXPECT_EQ(site.Count(), 1 + kMostWaitsPerLookup + 10);
    EXPECT_TRUE(policy.GiveUpReason().isEmpty());
  }
}

// A list with names the site fails for, at the start or in the middle: each is asked, fails
// with its own reason, and is asked once more at most; every name after them is answered.
TEST(FetchPolicyTest, NamesTheSiteFailsForNeverLoopNorEndTheRun) {
  const struct {
    const char* name;
    FetchedPage failure;
    int filedFirst;
    int mostRequests;
  } rows[] = {
      {"500 for five names after a filed one", Http(500), 1, 26},
      {"500 for the first five names", Http(500), 0, 25},
      // The five open the breaker: the fifth is its first probe, the next name its second,
      // which finds the site there, and each of the five is asked once more.
      {"a gateway's 502 for five names", Http(502), 1, 26 + 2 + 5},
      {"a gateway's 502 for the first five names", Http(502), 0, 25 + 2 + 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto clock = std::make_shared<FakePolicyClock>();
    Site site(clock, [&row](const QString& domain, int, PolicyTime) {
      return domain.startsWith(u"bad"_s) ? row.failure : test::FiledPage(domain);
    });
    Heard heard;
    FetchPolicy policy(site.Settings(), heard.Events());
    QStringList names;
    for (int i = 0; i < row.filedFirst; ++i) names.append(u"first.example"_s);
    for (int i = 1; i <= 5; ++i) names.append(u"bad%1.example"_s.arg(i));
    for (int i = 1; i <= 20; ++i) names.append(u"good%1.example"_s.arg(i));
    QList<LookupOutcome> outcomes;
    quint64 keys = 0;
    for (const QString& name : std::as_const(names)) outcomes.append(policy.Lookup(name, ++keys));
    for (const auto& [key, outcome] : policy.Finish())
      outcomes[static_cast<qsizetype>(key - 1)] = outcome;
    const QHash<quint64, LookupOutcome> settled = heard.Latest();
    for (qsizetype i = 0; i < names.size(); ++i) {
      const LookupOutcome last = settled.value(static_cast<quint64>(i + 1), outcomes[i]);
      EXPECT_FALSE(last.inDoubt) << i;
      EXPECT_EQ(last.status, names[i].startsWith(u"bad"_s) ? Status::Failed : Status::Filed) << i;
      if (names[i].startsWith(u"bad"_s)) {
        EXPECT_EQ(last.failureReason, row.failure.failureReason) << i;
      }
    }
    EXPECT_LE(site.Count(), row.mostRequests);
    EXPECT_LE(clock->Elapsed(), 2s + 4s) << "two probes' waits at most";
    EXPECT_TRUE(policy.GiveUpReason().isEmpty());
  }
}

}  // namespace
}  // namespace corvand
