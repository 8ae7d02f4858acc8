// How one lookup site is doing in a run, as the fetch policy sees it: when its next request may
// start (the pacing gap, a Retry-After pause), its breaker (open once lookups in a row got no
// answer, probed, closed by an answer), when the run gives the site up, and the streak of
// answers without a filing number. One instance per site; pure: the time and the random draw
// come in as arguments, and the policy holds the lock and does the waiting.
#pragma once

#include "run/fetch_policy_options.h"
#include "run/policy_clock.h"

#include <QSet>
#include <QtGlobal>
#include <optional>

namespace corvand {

class SiteHealth {
 public:
  struct Rules {
    std::chrono::milliseconds delay{0};
    bool jitter = true;
    std::chrono::milliseconds giveUpAfter{600'000};
    bool hasControl = false;  // a control domain settles streaks without a filing
  };
  explicit SiteHealth(Rules rules) : rules_(rules) {}

  // Whether a request may start now.
  struct Turn {
    enum class Kind {
      Go,             // send now
      Probe,          // send now as the open breaker's one probe
      Wait,           // not before `until`
      WaitForChange,  // not until something changes: the probe is under way
      GiveUp,         // the run has given this site up
    };
    Kind kind = Kind::Go;
    PolicyTime until{};
  };
  Turn NextTurn(PolicyTime now) const;
  // A request starts now, after Go or Probe; the next may start a pacing gap later, the gap
  // drawn with `random01` from [0, 1).
  void Started(PolicyTime now, bool probe, double random01);

  // What a request came to, for the breaker: any reply but 429 and 5xx is an answer; no reply,
  // 429 and 5xx are none; anything else (a proxy that failed, this machine) tells nothing.
  enum class Reply { Answered, Unanswered, Inconclusive };
  struct Change {
    bool opened = false;
    bool closed = false;
    bool streakEnded = false;  // an answer ended a streak of failures without opening
    bool gaveUp = false;
  };
  // `lookup` names the lookup the request was made for: it counts once in the breaker's streak
  // however many of its tries fail, so one domain the site cannot serve never opens it alone.
  Change Record(PolicyTime now, Reply reply, quint64 lookup, bool probe);
  // The site asked that nothing more be sent before `until`.
  void PauseUntil(PolicyTime until);
  // The control domain came back without its filing: the breaker opens (or stays open) for
  // blocking, and only a control that comes back filed closes it.
  Change OpenForBlocking(PolicyTime now);
  // A blocking breaker's probe (the control domain) still came back without its filing.
  Change ProbeFailed(PolicyTime now);

  // An answer came back, with a filing number or without one. True when the control domain is
  // due: with one, kControlCheckAfter answers in a row without a filing.
  bool NoteAnswer(bool filed);
  // The control domain was asked about the streak; a new streak begins.
  void StreakChecked() { noFiling_ = 0; }
  // Without a control domain: kBlockWarningAfter answers in a row without a filing came after
  // a filed one at some point in the run.
  bool BlockWarning() const { return warned_; }

  enum class Cause { NoAnswer, Blocking };
  enum class GaveUp { No, NeverAnswered, StoppedAnswering, Blocking };
  bool Open() const { return open_; }
  Cause OpenCause() const { return cause_; }
  GaveUp GivenUp() const { return gaveUp_; }
  bool AnsweredOnce() const { return answered_; }
  // When the site asked to be left alone until, if that is still ahead.
  std::optional<PolicyTime> PausedUntil(PolicyTime now) const;
  // When the breaker's next probe goes, while it is open.
  PolicyTime NextProbe() const;

 private:
  void OpenBreaker(PolicyTime now, Cause cause, Change& change);
  void Reschedule(PolicyTime now, Change& change);
  bool StallOver(PolicyTime now) const;
  void GiveUp(GaveUp why, Change& change);

  const Rules rules_;
  PolicyTime nextStart_{};   // pacing
  PolicyTime pauseUntil_{};  // Retry-After
  // The breaker.
  QSet<quint64> streak_;  // the lookups of the current streak of unanswered requests
  bool open_ = false;
  Cause cause_ = Cause::NoAnswer;
  bool probing_ = false;
  std::chrono::milliseconds probeWait_ = kFirstProbeWait;
  PolicyTime nextProbe_{};
  // Since when the site has not answered; unset while it answers.
  std::optional<PolicyTime> stallSince_;
  bool answered_ = false;
  GaveUp gaveUp_ = GaveUp::No;
  // Answers without a filing number.
  int noFiling_ = 0;
  bool filedSeen_ = false;
  bool warned_ = false;
};

}  // namespace corvand
