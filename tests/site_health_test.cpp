// One site's health as the fetch policy keeps it, with the time handed in: pacing gaps, the
// Retry-After pause, the pace a site's refusals ask for, the breaker's streak, probes and
// give-up, and the streak of pages without the details section.
#include "run/site_health.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using Kind = SiteHealth::Turn::Kind;
// What the tests feed the breaker: a reply with a status line, none at all, or nothing about
// the site.
struct Reply {
  static constexpr SiteReply Answered = SiteReply::Answer;
  static constexpr SiteReply Unanswered = SiteReply::Absent;
  static constexpr SiteReply Inconclusive = SiteReply::Local;
};

const PolicyTime kT0 = PolicyTime{} + 24h;

// A request's number, as Started gives it; these tests record what requests came to in the
// order they were sent unless a test says otherwise.
quint64 gSent = 0;
quint64 Next() {
  return ++gSent;
}

SiteHealth Health(std::chrono::milliseconds delay = 0ms, bool jitter = true,
                  std::chrono::milliseconds giveUpAfter = 600s) {
  return SiteHealth({delay, jitter, giveUpAfter});
}

// The site answered once: the breaker is then about a site that went away.
SiteHealth Answered(std::chrono::milliseconds giveUpAfter = 600s) {
  SiteHealth health = Health(0ms, true, giveUpAfter);
  health.Record(kT0, Reply::Answered, 1, Next(), false);
  return health;
}

TEST(SiteHealthTest, PacingGapsAreDrawnAroundTheDelay) {
  const struct {
    const char* name;
    std::chrono::milliseconds delay;
    bool jitter;
    double draw;
    std::chrono::milliseconds gap;
  } cases[] = {
      {"no delay, no gap", 0ms, true, 0.9, 0ms},
      {"the lowest draw is half the delay", 1000ms, true, 0.0, 500ms},
      {"the middle draw is the delay", 1000ms, true, 0.5, 1000ms},
      {"the highest draw is one and a half", 1000ms, true, 0.999, 1499ms},
      {"without jitter the delay whatever the draw", 1000ms, false, 0.0, 1000ms},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    SiteHealth health = Health(row.delay, row.jitter);
    ASSERT_EQ(health.NextTurn(kT0).kind, Kind::Go) << "the first request goes at once";
    health.Started(kT0, false, row.draw);
    const SiteHealth::Turn turn = health.NextTurn(kT0);
    if (row.gap == 0ms) {
      EXPECT_EQ(turn.kind, Kind::Go);
      continue;
    }
    ASSERT_EQ(turn.kind, Kind::Wait);
    EXPECT_EQ(turn.until - kT0, row.gap);
    EXPECT_EQ(health.NextTurn(kT0 + row.gap).kind, Kind::Go);
  }
}

TEST(SiteHealthTest, ARetryAfterPausesEveryRequestUntilItsEnd) {
  SiteHealth health = Answered();
  health.PauseUntil(kT0 + 120s);
  health.PauseUntil(kT0 + 30s);  // a shorter ask after a longer one does not cut it
  EXPECT_EQ(health.NextTurn(kT0 + 10s).kind, Kind::Wait);
  EXPECT_EQ(health.NextTurn(kT0 + 10s).until, kT0 + 120s);
  EXPECT_EQ(health.PausedUntil(kT0 + 10s), kT0 + 120s);
  EXPECT_EQ(health.NextTurn(kT0 + 120s).kind, Kind::Go);
  EXPECT_FALSE(health.PausedUntil(kT0 + 120s).has_value());
}

// Lookups, not tries: one domain the site cannot serve, tried again and again, never opens the
// breaker on its own.
TEST(SiteHealthTest, TheBreakerOpensAfterFiveLookupsInARowWithoutAnAnswer) {
  SiteHealth health = Answered();
  for (quint64 lookup = 2; lookup <= 5; ++lookup) {
    EXPECT_FALSE(health.Record(kT0, Reply::Unanswered, lookup, Next(), false).opened);
  }
  for (int again = 0; again < 5; ++again) {
    EXPECT_FALSE(health.Record(kT0, Reply::Unanswered, 5, Next(), false).opened)
        << "the same lookup";
  }
  EXPECT_FALSE(health.Record(kT0, Reply::Inconclusive, 9, Next(), false).opened)
      << "a failed proxy says nothing of the site";
  EXPECT_TRUE(health.Record(kT0, Reply::Unanswered, 6, Next(), false).opened);
  EXPECT_TRUE(health.Open());
  EXPECT_EQ(health.GivenUp(), SiteHealth::GaveUp::No);

  SiteHealth ended = Answered();
  for (quint64 lookup = 2; lookup <= 5; ++lookup) {
    ended.Record(kT0, Reply::Unanswered, lookup, Next(), false);
  }
  ended.Record(kT0, Reply::Answered, 6, Next(), false);
  for (quint64 lookup = 7; lookup <= 10; ++lookup) {
    EXPECT_FALSE(ended.Record(kT0, Reply::Unanswered, lookup, Next(), false).opened)
        << "an answer began the count again";
  }
}

// Failures await a verdict: the breaker opens (they are looked up once more), or the site
// answers a request sent after the last of them came back, and they were the names' own.
TEST(SiteHealthTest, FailuresStandOnceTheSiteAnswersARequestSentAfterThem) {
  SiteHealth health = Answered();
  const quint64 epoch = health.Epoch();
  const quint64 underWay = Next();  // sent before the failure came back
  health.Record(kT0, Reply::Unanswered, 2, Next(), false);
  EXPECT_FALSE(health.Record(kT0, Reply::Answered, 3, underWay, false).failuresStand)
      << "its request was on the way before the failure came back";
  EXPECT_EQ(health.Epoch(), epoch);
  EXPECT_TRUE(health.Record(kT0, Reply::Answered, 9, Next(), false).failuresStand);
  EXPECT_EQ(health.Epoch(), epoch + 1);
  EXPECT_FALSE(health.Record(kT0, Reply::Answered, 10, Next(), false).failuresStand) << "said once";
}

// Which replies say the site is not there: only those count toward the breaker and its
// budget; any status line shows the site is there.
TEST(SiteHealthTest, OnlyASiteThatIsNotThereOpensTheBreaker) {
  const struct {
    const char* name;
    SiteReply reply;
    bool opens;
    bool endsAsNeverAnswered;  // the same replies from the first request on
  } rows[] = {
      {"no reply at all", SiteReply::Absent, true, true},
      {"a gateway's 502", SiteReply::Gateway, true, false},
      {"a 500 for each name", SiteReply::Error, false, false},
      {"a 429", SiteReply::SlowDown, false, false},
      {"a 503 asking for a pause", SiteReply::Pause, false, false},
      {"a proxy that failed", SiteReply::Local, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SiteHealth health = Answered();
    bool opened = false;
    for (quint64 lookup = 2; lookup < 2 + kBreakerLookups; ++lookup) {
      opened = health.Record(kT0, row.reply, lookup, Next(), false).opened || opened;
    }
    EXPECT_EQ(opened, row.opens);

    SiteHealth fresh = Health();
    for (quint64 lookup = 1; lookup <= kBreakerLookups; ++lookup) {
      fresh.Record(kT0, row.reply, lookup, Next(), false);
    }
    EXPECT_EQ(fresh.GivenUp() == SiteHealth::GaveUp::NeverAnswered, row.endsAsNeverAnswered);
  }

  // A lookup made once more after an outage counts for nothing more.
  SiteHealth again = Answered();
  for (quint64 lookup = 2; lookup < 2 + kBreakerLookups; ++lookup) {
    EXPECT_FALSE(again.Record(kT0, SiteReply::Absent, lookup, Next(), false, false).opened);
  }
}

// A 429 asks for a slower pace: the gap grows on a refusal, once for the requests under way
// together, and never below what the refusals showed to be too fast.
TEST(SiteHealthTest, RefusalsSetThePace) {
  SiteHealth health = Health(10ms);
  EXPECT_FALSE(health.SlowedDown());
  const quint64 a = health.Started(kT0, false, 0.5);
  const quint64 b = health.Started(kT0 + 10ms, false, 0.5);
  health.Record(kT0, SiteReply::SlowDown, 2, a, false);
  EXPECT_TRUE(health.SlowedDown());
  EXPECT_EQ(health.RateGapNow(), RateGap::kFirstGap);
  health.Record(kT0, SiteReply::SlowDown, 3, b, false);
  EXPECT_EQ(health.RateGapNow(), RateGap::kFirstGap) << "under way together: one refusal";
  const quint64 again = health.Started(kT0 + 1s, false, 0.5);
  health.Record(kT0 + 1s, SiteReply::SlowDown, 2, again, false);
  EXPECT_EQ(health.RateGapNow(), RateGap::kFirstGap)
      << "the same name refused again is that name's trouble, not the pace's";
  const quint64 c = health.Started(kT0 + 1s, false, 0.0);
  EXPECT_EQ(health.NextTurn(kT0 + 1s).until - (kT0 + 1s), RateGap::kFirstGap)
      << "the site's pace is a floor the jittered delay does not go under";
  health.Record(kT0 + 1s, SiteReply::SlowDown, 4, c, false);
  EXPECT_EQ(health.RateGapNow(), RateGap::kFirstGap * 3 / 2) << "sent after it grew: grows again";
  for (int i = 0; i < 200; ++i) health.Record(kT0 + 2s, SiteReply::Answer, 5, c + 1, false);
  EXPECT_GE(health.RateGapNow(), RateGap::kFirstGap)
      << "not below what was refused for a few hundred answers";
  EXPECT_LT(health.RateGapNow(), RateGap::kFirstGap * 3 / 2) << "but eased off";
}

// Requests overlap: an answer to a request sent before the first failing one was sent tells
// nothing of the site since, and neither ends the streak nor closes the breaker.
// Requests overlap: an answer to a request sent before the failures began tells nothing of
// the site since. It begins the breaker's count again (lookups in a row, as they end), but it
// neither lets the failures stand nor closes the breaker.
TEST(SiteHealthTest, AnAnswerSentBeforeTheFailuresBeganIsOldNews) {
  SiteHealth health = Answered();
  QList<quint64> early;  // sent, their answers still on the way
  for (int i = 0; i < kBreakerLookups; ++i) early.append(Next());
  for (quint64 lookup = 2; lookup <= 5; ++lookup) {
    health.Record(kT0, Reply::Unanswered, lookup, Next(), false);
  }
  for (const quint64 sent : early) {
    EXPECT_FALSE(health.Record(kT0, Reply::Answered, 1, sent, false).failuresStand);
  }
  for (quint64 lookup = 6; lookup < 6 + kBreakerLookups - 1; ++lookup) {
    EXPECT_FALSE(health.Record(kT0, Reply::Unanswered, lookup, Next(), false).opened);
  }
  const quint64 lateButFresh = Next();
  EXPECT_TRUE(health.Record(kT0, Reply::Unanswered, 20, Next(), false).opened);
  EXPECT_FALSE(health.Record(kT0, Reply::Answered, 1, early.first(), false).closed);
  EXPECT_TRUE(health.Open());
  EXPECT_TRUE(health.Record(kT0, Reply::Answered, 21, lateButFresh, false).closed)
      << "a request sent after the failures began came back";
}

TEST(SiteHealthTest, AnOpenBreakerSendsOneProbeAfterWaitsThatDoubleToAMinute) {
  SiteHealth health = Answered();
  for (quint64 lookup = 2; lookup <= 6; ++lookup)
    health.Record(kT0, Reply::Unanswered, lookup, Next(), false);
  PolicyTime now = kT0;
  for (const auto wait : {2s, 4s, 8s, 16s, 32s, 60s, 60s}) {
    SCOPED_TRACE(wait.count());
    const SiteHealth::Turn turn = health.NextTurn(now);
    ASSERT_EQ(turn.kind, Kind::Wait);
    EXPECT_EQ(turn.until - now, wait);
    now = turn.until;
    ASSERT_EQ(health.NextTurn(now).kind, Kind::Probe);
    health.Started(now, true, 0.5);
    EXPECT_EQ(health.NextTurn(now).kind, Kind::WaitForChange) << "one probe at a time";
    health.Record(now, Reply::Unanswered, 100, Next(), true);
  }
  now = health.NextTurn(now).until;
  health.Started(now, true, 0.5);
  EXPECT_TRUE(health.Record(now, Reply::Answered, 100, Next(), true).closed)
      << "any answer closes it";
  EXPECT_EQ(health.NextTurn(now).kind, Kind::Go);

  // Open again, it starts from the first wait.
  for (quint64 lookup = 200; lookup < 205; ++lookup)
    health.Record(now, Reply::Unanswered, lookup, Next(), false);
  EXPECT_EQ(health.NextTurn(now).until - now, 2s);
}

TEST(SiteHealthTest, TheSiteIsGivenUpAtItsBudgetOrAtOnceWhenItNeverAnswered) {
  SiteHealth never = Health();
  for (quint64 lookup = 1; lookup <= 4; ++lookup)
    never.Record(kT0, Reply::Unanswered, lookup, Next(), false);
  const SiteHealth::Change opened = never.Record(kT0, Reply::Unanswered, 5, Next(), false);
  EXPECT_TRUE(opened.opened);
  EXPECT_TRUE(opened.gaveUp);
  EXPECT_EQ(never.GivenUp(), SiteHealth::GaveUp::NeverAnswered);
  EXPECT_EQ(never.NextTurn(kT0).kind, Kind::GiveUp);

  // The stall counts from the first request left without an answer; the last probe goes
  // when the budget runs out, not a whole wait later.
  SiteHealth gone = Answered(100s);
  for (quint64 lookup = 2; lookup <= 6; ++lookup)
    gone.Record(kT0, Reply::Unanswered, lookup, Next(), false);
  QList<std::chrono::seconds> probes;
  PolicyTime now = kT0;
  while (gone.GivenUp() == SiteHealth::GaveUp::No) {
    const SiteHealth::Turn turn = gone.NextTurn(now);
    ASSERT_EQ(turn.kind, Kind::Wait);
    now = turn.until;
    probes.append(std::chrono::duration_cast<std::chrono::seconds>(now - kT0));
    gone.Started(now, true, 0.5);
    gone.Record(now, Reply::Unanswered, 100, Next(), true);
  }
  EXPECT_EQ(probes, (QList<std::chrono::seconds>{2s, 6s, 14s, 30s, 62s, 100s}));
  EXPECT_EQ(gone.GivenUp(), SiteHealth::GaveUp::StoppedAnswering);

  // One name the site never answers, tried again and again, never opens the breaker; the
  // budget still ends it.
  SiteHealth asking = Answered(100s);
  EXPECT_FALSE(asking.Record(kT0, Reply::Unanswered, 2, Next(), false).gaveUp);
  EXPECT_FALSE(asking.Record(kT0 + 99s, Reply::Unanswered, 2, Next(), false).gaveUp);
  EXPECT_TRUE(asking.Record(kT0 + 100s, Reply::Unanswered, 2, Next(), false).gaveUp);
}

TEST(SiteHealthTest, WhileBlockingOnlyTheControlsProbeClosesTheBreaker) {
  SiteHealth health = Answered();
  EXPECT_TRUE(health.OpenForBlocking(kT0).opened);
  EXPECT_EQ(health.OpenCause(), SiteHealth::Cause::Blocking);
  EXPECT_FALSE(health.Record(kT0, Reply::Answered, 7, Next(), false).closed)
      << "a page sent before it opened may be a block page too";
  const PolicyTime probe = health.NextTurn(kT0).until;
  EXPECT_EQ(probe - kT0, 2s);
  health.Started(probe, true, 0.5);
  health.ProbeFailed(probe);  // the control still came back without its filing
  const PolicyTime second = health.NextTurn(probe).until;
  EXPECT_EQ(second - probe, 4s);
  health.Started(second, true, 0.5);
  EXPECT_TRUE(health.Record(second, Reply::Answered, 0, Next(), true).closed);
}

TEST(SiteHealthTest, OnlyPagesWithoutDetailsBeforeAnyFilingMakeTheWarning) {
  SiteHealth unfiled = Health();
  for (int i = 0; i < kBlockWarningAfter * 2; ++i) unfiled.NotePage(true, false);
  EXPECT_FALSE(unfiled.BlockWarning()) << "a list of unfiled domains is no sign of blocking";

  SiteHealth invalid = Health();
  for (int i = 1; i < kBlockWarningAfter; ++i) invalid.NotePage(false, false);
  EXPECT_FALSE(invalid.BlockWarning());
  invalid.NotePage(false, false);
  EXPECT_TRUE(invalid.BlockWarning());

  SiteHealth vouched = Health();
  vouched.NotePage(true, true);
  for (int i = 0; i < kBlockWarningAfter * 2; ++i) vouched.NotePage(false, false);
  EXPECT_FALSE(vouched.BlockWarning()) << "a filed answer can vouch: the run checks instead";
}

}  // namespace
}  // namespace corvand
