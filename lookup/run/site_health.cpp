#include "run/site_health.h"

#include <algorithm>
#include <cmath>

namespace corvand {

using std::chrono::milliseconds;

SiteHealth::Turn SiteHealth::NextTurn(PolicyTime now) const {
  if (gaveUp_ != GaveUp::No) return {Turn::Kind::GiveUp, {}};
  if (open_) {
    if (probing_) return {Turn::Kind::WaitForChange, {}};
    const PolicyTime at = std::max({nextProbe_, pauseUntil_, nextStart_});
    if (now < at) return {Turn::Kind::Wait, at};
    return {Turn::Kind::Probe, now};
  }
  const PolicyTime at = std::max(pauseUntil_, nextStart_);
  if (now < at) return {Turn::Kind::Wait, at};
  return {Turn::Kind::Go, now};
}

void SiteHealth::Started(PolicyTime now, bool probe, double random01) {
  milliseconds gap = rules_.delay;
  if (rules_.jitter && gap.count() > 0) {
    // Uniform in [0.5, 1.5] times the delay: the mean stays the delay.
    gap = milliseconds(std::llround(static_cast<double>(gap.count()) * (0.5 + random01)));
  }
  nextStart_ = now + gap;
  if (probe) probing_ = true;
}

SiteHealth::Change SiteHealth::Record(PolicyTime now, Reply reply, quint64 lookup, bool probe) {
  Change change;
  if (probe) probing_ = false;
  switch (reply) {
    case Reply::Answered:
      // While the site seems to be blocking, a page is no sign of health: a block page is a
      // page. Only its probe, the control domain come back filed, closes the breaker.
      if (open_ && cause_ == Cause::Blocking && !probe) break;
      answered_ = true;
      stallSince_.reset();
      if (open_) {
        // Any answer while it is open (a request sent before it opened) shows the site is
        // back as well as the probe's does.
        open_ = false;
        probeWait_ = kFirstProbeWait;
        change.closed = true;
      } else if (!streak_.isEmpty()) {
        change.streakEnded = true;
      }
      streak_.clear();
      break;
    case Reply::Unanswered:
      if (!stallSince_) stallSince_ = now;
      if (probe) {
        Reschedule(now, change);
        break;
      }
      if (!open_) {
        streak_.insert(lookup);
        if (streak_.size() >= kBreakerLookups) {
          OpenBreaker(now, Cause::NoAnswer, change);
        } else if (StallOver(now)) {
          // A site that asks again and again to wait, and so never opens the breaker.
          GiveUp(GaveUp::StoppedAnswering, change);
        }
      }
      break;
    case Reply::Inconclusive:
      if (probe) Reschedule(now, change);
      break;
  }
  return change;
}

void SiteHealth::PauseUntil(PolicyTime until) {
  pauseUntil_ = std::max(pauseUntil_, until);
}

SiteHealth::Change SiteHealth::OpenForBlocking(PolicyTime now) {
  Change change;
  if (!stallSince_) stallSince_ = now;
  if (open_) {
    cause_ = Cause::Blocking;
    return change;
  }
  OpenBreaker(now, Cause::Blocking, change);
  return change;
}

SiteHealth::Change SiteHealth::ProbeFailed(PolicyTime now) {
  Change change;
  probing_ = false;
  if (!stallSince_) stallSince_ = now;
  Reschedule(now, change);
  return change;
}

bool SiteHealth::NoteAnswer(bool filed) {
  if (filed) {
    noFiling_ = 0;
    filedSeen_ = true;
    return false;
  }
  ++noFiling_;
  if (!rules_.hasControl && filedSeen_ && noFiling_ >= kBlockWarningAfter) warned_ = true;
  return rules_.hasControl && noFiling_ >= kControlCheckAfter;
}

std::optional<PolicyTime> SiteHealth::PausedUntil(PolicyTime now) const {
  if (pauseUntil_ <= now) return std::nullopt;
  return pauseUntil_;
}

PolicyTime SiteHealth::NextProbe() const {
  return std::max(nextProbe_, pauseUntil_);
}

void SiteHealth::OpenBreaker(PolicyTime now, Cause cause, Change& change) {
  open_ = true;
  cause_ = cause;
  probing_ = false;
  probeWait_ = kFirstProbeWait;
  streak_.clear();
  change.opened = true;
  // A site that never answered in this run is not one that went away: it is the wrong
  // address, or it refuses this machine, and waiting helps nobody.
  if (!answered_) {
    GiveUp(GaveUp::NeverAnswered, change);
    return;
  }
  if (StallOver(now)) {
    GiveUp(cause == Cause::Blocking ? GaveUp::Blocking : GaveUp::StoppedAnswering, change);
    return;
  }
  nextProbe_ = std::min(now + probeWait_, *stallSince_ + rules_.giveUpAfter);
}

// A probe failed: the next waits twice as long, up to the longest wait, and the last one goes
// when the give-up budget runs out, so the run ends at its budget and not a wait later.
void SiteHealth::Reschedule(PolicyTime now, Change& change) {
  if (StallOver(now)) {
    GiveUp(cause_ == Cause::Blocking ? GaveUp::Blocking : GaveUp::StoppedAnswering, change);
    return;
  }
  probeWait_ = std::min(probeWait_ * 2, kLongestProbeWait);
  nextProbe_ = std::min(now + probeWait_, *stallSince_ + rules_.giveUpAfter);
}

bool SiteHealth::StallOver(PolicyTime now) const {
  return stallSince_ && now - *stallSince_ >= rules_.giveUpAfter;
}

void SiteHealth::GiveUp(GaveUp why, Change& change) {
  if (gaveUp_ != GaveUp::No) return;
  gaveUp_ = why;
  change.gaveUp = true;
}

}  // namespace corvand
