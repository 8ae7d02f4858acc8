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
  // drawn with `random01` from [0, 1). Returns the request's number, counted from 1, which
  // goes back into Record with what it came to.
  quint64 Started(PolicyTime now, bool probe, double random01);

  // What a request came to, for the breaker: any reply but 429 and 5xx is an answer; no reply,
  // 429 and 5xx are none; anything else (a proxy that failed, this machine) tells nothing.
  enum class Reply { Answered, Unanswered, Inconclusive };
  struct Change {
    bool opened = false;
    bool closed = false;
    // The failures since the last verdict stand: kBreakerLookups answers in a row came after
    // them and the breaker did not open. (Fewer would not do: requests overlap, and the answer
    // to one sent as the site went down may come after the first failures of the outage.)
    bool failuresStand = false;
    bool gaveUp = false;
  };
  // `lookup` names the lookup the request was made for: it counts once in the breaker's streak
  // however many of its tries fail, so one domain the site cannot serve never opens it alone.
  // `sent` is the request's number, for the order of requests rather than of replies: a
  // failure of a request older than one the site has answered does not count (the site was
  // there after it); an answer to a request sent before the failures that opened the breaker
  // does not close it, and one sent before the first failure awaiting a verdict does not
  // speak for that failure.
  Change Record(PolicyTime now, Reply reply, quint64 lookup, quint64 sent, bool probe);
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
  // Goes up with every verdict on the failures so far (they stand, or the breaker opened) and
  // when the breaker closes: a failure counted in one epoch awaits that epoch's verdict.
  quint64 Epoch() const { return epoch_; }
  // How often the breaker has opened.
  quint64 Openings() const { return openings_; }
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
  QSet<quint64> streak_;      // the lookups of the current streak of unanswered requests
  quint64 sent_ = 0;          // requests started
  quint64 lastAnswered_ = 0;  // the latest request, by when it was sent, that was answered
  // The number of the first request of the current streak (and open breaker) that failed.
  std::optional<quint64> streakSince_;
  // The number of the first request of the failures awaiting a verdict, if any, and the
  // answers in a row since the last of them to requests sent after that first one.
  std::optional<quint64> pendingSince_;
  int answersSince_ = 0;
  bool open_ = false;
  Cause cause_ = Cause::NoAnswer;
  bool probing_ = false;
  std::chrono::milliseconds probeWait_ = kFirstProbeWait;
  PolicyTime nextProbe_{};
  // Since when the site has not answered; unset while it answers.
  std::optional<PolicyTime> stallSince_;
  bool answered_ = false;
  quint64 epoch_ = 0;
  quint64 openings_ = 0;
  GaveUp gaveUp_ = GaveUp::No;
  // Answers without a filing number.
  int noFiling_ = 0;
  bool filedSeen_ = false;
  bool warned_ = false;
};

}  // namespace corvand
