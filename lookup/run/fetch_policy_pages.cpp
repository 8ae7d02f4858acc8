// The fetch policy's judgement of pages: the control domain before the first lookup, the
// streak of pages without the details section and the check that settles it, and the blocking
// breaker's probe.
#include "run/fetch_policy.h"

#include "run/fetch_policy_parts.h"
#include "run/reply_rules.h"

using namespace Qt::StringLiterals;

namespace corvand {

using namespace fetch_policy_detail;
using std::chrono::milliseconds;

void FetchPolicy::ProbeWithCheck(std::unique_lock<std::mutex>& lock, Site& site, quint64 sent) {
  const QString name = CheckName(site);
  ++underWay_;
  lock.unlock();
  const FetchedPage page = FetchOnce(site, name);
  const bool filed =
      page.ok && Judge(name, page, site.where).status == LookupOutcome::Status::Filed;
  lock.lock();
  --underWay_;
  const PolicyTime now = clock_->Now();
  if (filed) {
    Apply(site, site.health.Record(now, SiteReply::Answer, kControlLookup, sent, true));
  } else if (!page.ok) {
    // A probe that could not ask is no word on the filing: the next one asks again.
    Apply(site, site.health.Record(now, ClassifyReply(page), kControlLookup, sent, true));
  } else {
    Apply(site, site.health.ProbeFailed(now));
  }
  changed_.notify_all();
}

LookupOutcome FetchPolicy::LookupControl(Site& site, const QString& domain) {
  Ended ended = Tries(site, domain, Job{}, /*control=*/true, Leg{});
  switch (ended.kind) {
    case Ended::Kind::Answer:
      return Judge(domain, ended.page, site.where);
    case Ended::Kind::Failure:
      return std::move(ended.failure);
    case Ended::Kind::Passed:
    case Ended::Kind::NotSent:
      break;
  }
  return NotLookedUp(domain, kStoppedReason.toString());
}

QString FetchPolicy::AwaitControl(Site& site) {
  if (options_.controlDomain.isEmpty()) return {};
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!giveUpReason_.isEmpty()) return giveUpReason_;
    if (stopped_) return kStoppedReason.toString();
    if (site.control == ControlState::Failed || site.left) return kStoppedReason.toString();
    if (site.control == ControlState::Passed) return {};
    if (site.control == ControlState::Asking) {
      changed_.wait(lock);
      continue;
    }
    // The first lookup at a site asks the control domain there before its own.
    site.control = ControlState::Asking;
    lock.unlock();
    const LookupOutcome outcome = LookupControl(site, options_.controlDomain);
    lock.lock();
    switch (outcome.status) {
      case LookupOutcome::Status::Filed:
        site.control = ControlState::Passed;
        break;
      case LookupOutcome::Status::Skipped:
        // Stopped meanwhile, or the site was given up while it was asked.
        site.control = site.left ? ControlState::Failed : ControlState::NotAsked;
        break;
      case LookupOutcome::Status::Failed:
        // A control that could not be asked is no word on its filing: the lookups go on, and
        // the control is asked again when the site's pages need a check.
        site.control = ControlState::Passed;
        break;
      case LookupOutcome::Status::NotFiled:
      case LookupOutcome::Status::NoDetails:
        site.control = ControlState::Failed;
        Leave(site, ControlNotFiledReason(options_.controlDomain, StatusWords(outcome)));
        break;
    }
    changed_.notify_all();
  }
}

LookupOutcome FetchPolicy::Answered(Site& site, const Job& job, const QString& domain,
                                    LookupOutcome outcome, quint64 sent, Leg leg) {
  outcome.ticket = job.ticket;
  const bool details = outcome.status == LookupOutcome::Status::Filed ||
                       outcome.status == LookupOutcome::Status::NotFiled;
  const bool filed = outcome.status == LookupOutcome::Status::Filed;
  std::unique_lock lock(mutex_);
  // A page that came but could not be judged (memory ran out): a failure of this machine.
  if (!details && outcome.status != LookupOutcome::Status::NoDetails) return outcome;

  site.health.NotePage(details, filed);
  if (filed) site.knownGood = domain;
  const bool checkable = !CheckName(site).isEmpty();
  if (details) {
    // The site served its details section after the pages without it to requests sent
    // before this one: those were the names' own pages.
    PagesStand(site, sent);
  } else if (!leg.again && job.mayHold && !stopped_ && (checkable || site.left)) {
    // May be a block page or a changed page: held until the site is checked, or moved to
    // another site with the rest when this one has been left meanwhile.
    outcome.inDoubt = true;
    site.noDetails.append({job.ticket, job.key, domain, outcome, sent});
  }
  if (!site.warned && site.health.BlockWarning() && !checkable) {
    site.warned = true;
    Changed();
  }
  // A request sent before the site was left came back after: its lookup goes elsewhere too.
  if (site.left) MoveAway(site);
  const PolicyTime now = clock_->Now();
  if (site.noDetails.size() >= kControlCheckAfter && !site.checking && !stopped_ && !site.left &&
      (!site.recheckAt || now >= *site.recheckAt)) {
    CheckSite(lock, site);
  }
  return outcome;
}

void FetchPolicy::CheckSite(std::unique_lock<std::mutex>& lock, Site& site) {
  const QString name = CheckName(site);
  site.checking = true;
  lock.unlock();
  const LookupOutcome check = LookupControl(site, name);
  lock.lock();
  site.checking = false;
  switch (check.status) {
    case LookupOutcome::Status::Filed:
      // The site still vouches for the name: those pages were the names' own.
      site.recheckAt.reset();
      site.checkFailures = 0;
      PagesStand(site, std::nullopt);
      break;
    case LookupOutcome::Status::Skipped:
      break;
    case LookupOutcome::Status::Failed: {
      // Asking failed: no word on the filing. The pages stay held, and the site is asked again
      // later, each time after twice the wait.
      const milliseconds wait = std::min<milliseconds>(
          kLongestProbeWait, kFirstProbeWait * (qint64{1} << std::min(site.checkFailures, 10)));
      ++site.checkFailures;
      site.recheckAt = clock_->Now() + wait;
      break;
    }
    case LookupOutcome::Status::NotFiled:
    case LookupOutcome::Status::NoDetails:
      if (OthersServe(site)) {
        // Its page has changed: those lookups, and every one after, are made at the next site.
        site.pageChanged = true;
        changedSites_.append({site.where.name, true});
        site.passedOver = SiteChangedReason(name);
        Leave(site, {});
        break;
      }
      // The name it vouched with lost its filing: the streak's pages were block pages.
      for (Doubt& doubt : site.noDetails) {
        LookupOutcome failed = doubt.outcome;
        failed.status = LookupOutcome::Status::Failed;
        failed.value.clear();
        failed.failureReason = kBlockingReason.toString();
        Settle(doubt.key, failed);
      }
      site.noDetails.clear();
      Apply(site, site.health.OpenForBlocking(clock_->Now()));
      break;
  }
  changed_.notify_all();
}

void FetchPolicy::PagesStand(Site& site, std::optional<quint64> sent) {
  for (qsizetype i = 0; i < site.noDetails.size();) {
    if (sent && site.noDetails[i].sent > *sent) {
      ++i;
      continue;
    }
    Settle(site.noDetails[i].key, site.noDetails[i].outcome);
    site.noDetails.removeAt(i);
  }
}

QString FetchPolicy::CheckName(const Site& site) const {
  return options_.controlDomain.isEmpty() ? site.knownGood : options_.controlDomain;
}

}  // namespace corvand
