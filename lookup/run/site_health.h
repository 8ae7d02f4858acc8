// How one lookup site is doing in a run, as the fetch policy sees it: when its next request may
// start (the pacing gap, the pace its refusals asked for, a Retry-After pause), its breaker
// (open once several different names in a row found the site not there, probed, closed by any
// reply), when the run gives the site up, and the streak of pages without the details section.
// One instance per site; pure: the time and the random draw come in as arguments, and the
// policy holds the lock and does the waiting.
#pragma once

#include "run/fetch_policy_options.h"
#include "run/policy_clock.h"
#include "run/rate_gap.h"
#include "run/reply_rules.h"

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
  // drawn with `random01` from [0, 1), and never sooner than the pace the site's refusals
  // asked for. Returns the request's number, counted from 1, which goes back into Record
  // with what it came to.
  quint64 Started(PolicyTime now, bool probe, double random01);

  struct Change {
    bool opened = false;
    bool closed = false;
    // The failures awaiting a verdict stand: the site answered a request sent after the last
    // of them came back, and the breaker did not open, so they were the names' own.
    bool failuresStand = false;
    bool gaveUp = false;
  };
  // What a request came to (see ClassifyReply). Only a site that is not there (SiteMissing)
  // counts toward the breaker and the give-up budget; any reply with a status line shows the
  // site is there, closes the breaker and resets the budget; a 429 also slows the pace.
  // `lookup` names the lookup the request was made for: it counts once in the breaker's streak
  // however many of its tries fail, so one domain the site cannot serve never opens it alone.
  // `sent` is the request's number, for the order of requests rather than of replies: a
  // failure of a request older than one the site has answered does not count (the site was
  // there after it); an answer to a request sent before the failures that opened the breaker
  // does not close it. `counts` false: a lookup made once more after an outage, whose failure
  // is its own and counts for nothing more.
  Change Record(PolicyTime now, SiteReply reply, quint64 lookup, quint64 sent, bool probe,
                bool counts = true);
  // The site asked that nothing more be sent before `until`.
  void PauseUntil(PolicyTime until);
  // The control domain came back without its filing: the breaker opens (or stays open) for
  // blocking, and only a control that comes back filed closes it.
  Change OpenForBlocking(PolicyTime now);
  // A blocking breaker's probe (the control domain) still came back without its filing.
  Change ProbeFailed(PolicyTime now);

  // A page came: with the details section or without it, and filed or not. A not-filed page
  // has its details section and is an answer like a filed one: only pages without the section
  // make a streak.
  void NotePage(bool details, bool filed);
  // kBlockWarningAfter pages in a row without the details section came before any filed
  // answer: nothing the site said can vouch for it, so the run can only warn.
  bool BlockWarning() const { return warned_; }
  bool FiledSeen() const { return filedSeen_; }

  // The pace the site's refusals asked for, and whether it still holds the run back.
  std::chrono::milliseconds RateGapNow() const { return rate_.Gap(); }
  bool SlowedDown() const { return rate_.Raised(); }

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
  // While failures await a verdict: the requests started when the last of them came back. An
  // answer to a request sent after that settles them.
  std::optional<quint64> pendingMark_;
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
  RateGap rate_;
  // The lookups refused so far, so that each counts once for the pace; forgotten in bulk now
  // and then, which costs at most one more growth.
  static constexpr qsizetype kRefusedLookupsKept = 4096;
  QSet<quint64> refusedLookups_;
  // Pages without the details section in a row.
  int noDetails_ = 0;
  bool filedSeen_ = false;
  bool warned_ = false;
};

}  // namespace corvand
