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

quint64 SiteHealth::Started(PolicyTime now, bool probe, double random01) {
  milliseconds gap = rules_.delay;
  if (rules_.jitter && gap.count() > 0) {
    // Uniform in [0.5, 1.5] times the delay: the mean stays the delay.
    gap = milliseconds(std::llround(static_cast<double>(gap.count()) * (0.5 + random01)));
  }
  // The site's own pace is a floor, not jittered: a gap drawn below it would be refused.
  nextStart_ = now + std::max(gap, rate_.Gap());
  if (probe) probing_ = true;
  return ++sent_;
}

SiteHealth::Change SiteHealth::Record(PolicyTime now, SiteReply reply, quint64 lookup, quint64 sent,
                                      bool probe, bool counts) {
  Change change;
  if (probe) {
    probing_ = false;
    // Another answer closed the breaker while the probe was out: it tells nothing new.
    if (!open_) return change;
  }
  if (reply == SiteReply::SlowDown) {
    // One name refused again and again is that name's trouble: only a lookup's first refusal
    // says the run goes too fast.
    if (!refusedLookups_.contains(lookup)) {
      if (refusedLookups_.size() >= kRefusedLookupsKept) refusedLookups_.clear();
      refusedLookups_.insert(lookup);
      rate_.Refused(sent, std::max(sent_, sent));
    }
  } else if (reply != SiteReply::Local && reply != SiteReply::Pause && !SiteMissing(reply)) {
    rate_.Answered();
  }
  if (reply == SiteReply::Local || (!counts && SiteMissing(reply))) {
    if (probe) Reschedule(now, change);
    return change;
  }
  // A gateway's 502 is a status line: the address is right, so the run does not end as if the
  // site had never been there, but the site behind it still counts as missing.
  if (StatusCame(reply)) answered_ = true;
  if (!SiteMissing(reply)) {
    lastAnswered_ = std::max(lastAnswered_, sent);
    if (open_) {
      // While the site seems to be blocking, a page is no sign of health: a block page is
      // a page. Only its probe, the known-good name come back filed, closes the breaker.
      if (cause_ == Cause::Blocking && !probe) return change;
      // An answer to a request sent before the failures that opened it is old news; one
      // sent after they began shows the site is back as well as the probe's does.
      if (!probe && streakSince_ && sent < *streakSince_) return change;
      open_ = false;
      probeWait_ = kFirstProbeWait;
      change.closed = true;
      ++epoch_;
    }
    stallSince_.reset();
    // Any reply begins the breaker's count again: names in a row, as they end.
    streak_.clear();
    streakSince_.reset();
    if (!change.closed && pendingMark_ && sent > *pendingMark_) {
      pendingMark_.reset();
      change.failuresStand = true;
      ++epoch_;
    }
    return change;
  }
  // The site has since answered a request sent after this one: it is there, and this failure
  // is most likely the name's (a page it never finishes, say). It does not count against the
  // site, but it still awaits the verdict: requests sent together reach the site in any
  // order, and it may have been the first one after it went down.
  if (!probe && sent < lastAnswered_) {
    if (!open_) pendingMark_ = std::max({pendingMark_.value_or(0), sent_, sent});
    return change;
  }
  if (!stallSince_) stallSince_ = now;
  if (probe) {
    Reschedule(now, change);
    return change;
  }
  if (!open_) {
    streak_.insert(lookup);
    streakSince_ = std::min(streakSince_.value_or(sent), sent);
    pendingMark_ = std::max({pendingMark_.value_or(0), sent_, sent});
    if (streak_.size() >= kBreakerLookups) {
      OpenBreaker(now, Cause::NoAnswer, change);
    } else if (StallOver(now)) {
      GiveUp(GaveUp::StoppedAnswering, change);
    }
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

void SiteHealth::NotePage(bool details, bool filed) {
  if (filed) filedSeen_ = true;
  if (details) {
    noDetails_ = 0;
    return;
  }
  ++noDetails_;
  if (!filedSeen_ && noDetails_ >= kBlockWarningAfter) warned_ = true;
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
  pendingMark_.reset();
  change.opened = true;
  ++epoch_;
  ++openings_;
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
