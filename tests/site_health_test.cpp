// One site's health as the fetch policy keeps it, with the time handed in: pacing gaps, the
// Retry-After pause, the breaker's streak, probes and give-up, and the streak of answers
// without a filing number.
#include "run/site_health.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using Kind = SiteHealth::Turn::Kind;
using Reply = SiteHealth::Reply;

const PolicyTime kT0 = PolicyTime{} + 24h;

// A request's number, as Started gives it; these tests record what requests came to in the
// order they were sent unless a test says otherwise.
quint64 gSent = 0;
quint64 Next() {
  return ++gSent;
}

SiteHealth Health(std::chrono::milliseconds delay = 0ms, bool jitter = true,
                  std::chrono::milliseconds giveUpAfter = 600s, bool control = false) {
  return SiteHealth({delay, jitter, giveUpAfter, control});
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

// Failures await a verdict: the breaker opens (they are looked up again), or enough answers
// come after them that they were the domains' own.
TEST(SiteHealthTest, FailuresStandOnceFiveAnswersInARowCameAfterThem) {
  SiteHealth health = Answered();
  const quint64 epoch = health.Epoch();
  health.Record(kT0, Reply::Unanswered, 2, Next(), false);
  for (quint64 lookup = 3; lookup < 3 + kBreakerLookups - 1; ++lookup) {
    EXPECT_FALSE(health.Record(kT0, Reply::Answered, lookup, Next(), false).failuresStand);
  }
  EXPECT_EQ(health.Epoch(), epoch);
  EXPECT_TRUE(health.Record(kT0, Reply::Answered, 9, Next(), false).failuresStand);
  EXPECT_EQ(health.Epoch(), epoch + 1);
  EXPECT_FALSE(health.Record(kT0, Reply::Answered, 10, Next(), false).failuresStand) << "said once";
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

  // A site that asks again and again to wait never opens the breaker; the budget still ends it.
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

TEST(SiteHealthTest, AnswersWithoutAFilingAreCounted) {
  SiteHealth checked = Health(0ms, true, 600s, /*control=*/true);
  for (int i = 1; i < kControlCheckAfter; ++i) EXPECT_FALSE(checked.NoteAnswer(false)) << i;
  EXPECT_TRUE(checked.NoteAnswer(false)) << "the control domain is due";
  checked.StreakChecked();
  EXPECT_FALSE(checked.NoteAnswer(false));
  EXPECT_FALSE(checked.BlockWarning()) << "with a control domain the control says it";

  SiteHealth warned = Health();
  for (int i = 0; i < kBlockWarningAfter * 2; ++i) warned.NoteAnswer(false);
  EXPECT_FALSE(warned.BlockWarning()) << "a list of unfiled domains is no sign of blocking";
  warned.NoteAnswer(true);
  for (int i = 1; i < kBlockWarningAfter; ++i) warned.NoteAnswer(false);
  EXPECT_FALSE(warned.BlockWarning());
  warned.NoteAnswer(false);
  EXPECT_TRUE(warned.BlockWarning());
}

}  // namespace
}  // namespace corvand
