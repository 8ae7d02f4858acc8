// The fetch policy around every request of a run, against a site in memory and a clock the
// test holds: which failures are tried again and after what wait, Retry-After, the breaker
// with its probes, re-lookups and give-up, the control domain, and Stop ending every wait.
#include "run/fetch_policy.h"

#include "canned_site.h"
#include "fake_policy_clock.h"
#include "qt_printers.h"
#include "run/messages.h"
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
      {"429 without a Retry-After", Http(429), 3},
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
      EXPECT_EQ(outcome.failureReason, row.reply.failureReason);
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
TEST(FetchPolicyTest, ARetryAfterPausesEveryWorkerAndCostsNoRetry) {
  auto clock = std::make_shared<FakePolicyClock>(FakePolicyClock::Mode::Manual);
  Site site(clock, [](const QString& domain, int number, PolicyTime) {
    if (domain == u"a.example"_s && number == 1) return Http(429, 120s);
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
  for (int i = 1; i <= 10; ++i) outcomes.append(policy.Lookup(u"d%1.example"_s.arg(i)));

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

TEST(FetchPolicyTest, AFailureFollowedByAnswersStands) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString& domain, int, PolicyTime) {
    return domain == u"b.example"_s ? Http(500) : test::NotFiledPage();
  });
  Heard heard;
  FetchPolicy policy(site.Settings(), heard.Events());
  policy.Lookup(u"a.example"_s);
  const LookupOutcome b = policy.Lookup(u"b.example"_s);
  EXPECT_TRUE(b.inDoubt);
  for (int i = 1; i < kBreakerLookups; ++i) policy.Lookup(u"c%1.example"_s.arg(i));
  EXPECT_TRUE(heard.Latest().isEmpty()) << "a few answers could still be the outage's stragglers";
  policy.Lookup(u"last.example"_s);
  const QHash<quint64, LookupOutcome> settled = heard.Latest();
  ASSERT_EQ(settled.size(), 1);
  EXPECT_EQ(settled[b.ticket].status, Status::Failed);
  EXPECT_EQ(settled[b.ticket].failureReason, u"HTTP 500"_s);
  EXPECT_FALSE(settled[b.ticket].inDoubt);
  EXPECT_EQ(site.Count(), 2 + kBreakerLookups) << "no lookup was made again";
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
      {"failed", Http(404),
       u"not looked up: the control domain c.example did not come back filed (HTTP 404)"_s},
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

// Ten answers in a row without a filing ask the control again. Block pages from the fourth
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
  for (int i = 1; i <= 14; ++i) outcomes.append(policy.Lookup(u"d%1.example"_s.arg(i)));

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

TEST(FetchPolicyTest, AControlThatStillComesBackFiledConfirmsTheAnswers) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString& domain, int, PolicyTime) {
    return domain == u"c.example"_s ? test::FiledPage(u"C-1"_s) : test::NotFiledPage();
  });
  FetchPolicyOptions options;
  options.controlDomain = u"c.example"_s;
  Heard heard;
  FetchPolicy policy(site.Settings(options), heard.Events());
  QList<LookupOutcome> outcomes;
  for (int i = 1; i <= 12; ++i) outcomes.append(policy.Lookup(u"d%1.example"_s.arg(i)));
  const QHash<quint64, LookupOutcome> settled = heard.Latest();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(settled.value(outcomes[i].ticket).status, Status::NotFiled) << i;
    EXPECT_FALSE(settled.value(outcomes[i].ticket).inDoubt) << i;
  }
  EXPECT_TRUE(outcomes[10].inDoubt) << "a new streak";
  EXPECT_FALSE(settled.contains(outcomes[10].ticket));
  EXPECT_EQ(site.Domains().count(u"c.example"_s), 2);
  EXPECT_TRUE(policy.GiveUpReason().isEmpty());
}

TEST(FetchPolicyTest, WithoutAControlALongStreakAfterAFiledAnswerIsOnlyAWarning) {
  auto clock = std::make_shared<FakePolicyClock>();
  Site site(clock, [](const QString&, int number, PolicyTime) {
    return number == 1 ? test::FiledPage(u"A-1"_s) : test::NoDetailsPage();
  });
  Heard heard;
  FetchPolicy policy(site.Settings(), heard.Events());
  for (int i = 0; i < kBlockWarningAfter; ++i) {
    const LookupOutcome outcome = policy.Lookup(u"d%1.example"_s.arg(i));
    EXPECT_FALSE(outcome.inDoubt);
  }
  EXPECT_FALSE(policy.BlockWarning());
  const int changes = heard.changes.load();
  policy.Lookup(u"last.example"_s);
  EXPECT_TRUE(policy.BlockWarning());
  EXPECT_EQ(heard.changes.load(), changes + 1);
  EXPECT_TRUE(heard.Latest().isEmpty());
}

}  // namespace
}  // namespace corvand
