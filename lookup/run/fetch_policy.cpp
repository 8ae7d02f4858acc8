// The fetch policy's walk over the sites, the tries of one lookup at one site and their waits,
// what a site's health says, and what the run is told.
#include "run/fetch_policy.h"

#include "run/fetch_policy_parts.h"
#include "run/messages.h"
#include "run/reply_rules.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace corvand {

using namespace fetch_policy_detail;
using std::chrono::milliseconds;

FetchPolicy::FetchPolicy(const LookupSettings& settings, Events events)
    : limits_(settings.limits),
      fetch_(settings.fetch ? settings.fetch : FetchPage),
      options_(settings.policy),
      clock_(settings.clock ? settings.clock : PolicyClock::System()),
      events_(std::move(events)) {
  SiteHealth::Rules rules;
  rules.delay = std::max(options_.delay, milliseconds::zero());
  rules.jitter = options_.jitter;
  rules.giveUpAfter = std::max(std::chrono::duration_cast<milliseconds>(options_.giveUpAfter),
                               milliseconds::zero());
  sites_.push_back(std::make_unique<Site>(settings.site, rules));
  for (const LookupSite& site : settings.fallbackSites) {
    sites_.push_back(std::make_unique<Site>(site, rules));
  }
  for (const std::unique_ptr<Site>& site : sites_) {
    site->session = std::make_unique<SiteSession>(site->where, fetch_, limits_, clock_);
  }
}

FetchPolicy::~FetchPolicy() = default;

LookupOutcome FetchPolicy::Lookup(const QString& domain, std::optional<quint64> key) {
  Job job;
  {
    const std::lock_guard lock(mutex_);
    job.ticket = ++lastTicket_;
  }
  job.key = key.value_or(0);
  job.mayHold = key.has_value();
  LookupOutcome outcome = LookupAnywhere(domain, job, /*again=*/false);
  // Whoever is about, once a breaker has closed, makes the lookups that failed while it
  // opened; the worker that closed it is always about. So are the lookups a site left behind.
  for (const std::unique_ptr<Site>& site : sites_) LookUpAgain(*site);
  LookUpElsewhere();
  return outcome;
}

LookupOutcome FetchPolicy::LookupAnywhere(const QString& domain, const Job& job, bool again) {
  QList<const Site*> tried;
  std::optional<LookupOutcome> failed;  // at a site that was not the last to try
  std::optional<LookupOutcome> skipped;
  for (;;) {
    Choice choice;
    {
      const std::lock_guard lock(mutex_);
      choice = Choose(tried);
    }
    if (!choice.site) break;
    choice.leg.again = again;
    std::optional<LookupOutcome> outcome = LookupAt(*choice.site, domain, job, choice.leg);
    // Passed over: its breaker opened meanwhile; the choice is made again.
    if (!outcome) continue;
    tried.append(choice.site);
    if (outcome->status == LookupOutcome::Status::Skipped) {
      // The site was left or the run is over: the next choice tells which.
      skipped = std::move(outcome);
      continue;
    }
    if (outcome->status == LookupOutcome::Status::Failed && !choice.leg.last) {
      {
        const std::lock_guard lock(mutex_);
        choice.site->passedOver = outcome->failureReason;
      }
      failed = std::move(outcome);
      continue;
    }
    return std::move(*outcome);
  }
  // No site is left to try. A failure met on the way is the lookup's, and final: the site it
  // came from was not its last when it came.
  if (failed) return std::move(*failed);
  const std::lock_guard lock(mutex_);
  if (skipped && giveUpReason_.isEmpty() && !stopped_) return std::move(*skipped);
  return NotLookedUp(domain, giveUpReason_.isEmpty() ? kStoppedReason.toString() : giveUpReason_);
}

FetchPolicy::Choice FetchPolicy::Choose(const QList<const Site*>& tried) {
  if (stopped_ || !giveUpReason_.isEmpty()) return {};
  QList<Site*> candidates;
  for (const std::unique_ptr<Site>& site : sites_) {
    if (!site->left && !tried.contains(site.get())) candidates.append(site.get());
  }
  if (candidates.isEmpty()) return {};
  Choice choice;
  choice.leg.last = candidates.size() == 1;
  const PolicyTime now = clock_->Now();
  // The first that serves: its breaker closed, or its probe due (the lookup is the probe).
  for (Site* site : std::as_const(candidates)) {
    if (!site->health.Open() || site->health.NextTurn(now).kind == SiteHealth::Turn::Kind::Probe) {
      choice.site = site;
      choice.leg.mayPass = candidates.size() > 1;
      return choice;
    }
  }
  // Every breaker open: the lookup waits for the probe that comes first.
  choice.site = *std::min_element(
      candidates.cbegin(), candidates.cend(),
      [](const Site* a, const Site* b) { return a->health.NextProbe() < b->health.NextProbe(); });
  return choice;
}

std::optional<LookupOutcome> FetchPolicy::LookupAt(Site& site, const QString& domain,
                                                   const Job& job, Leg leg) {
  if (const QString why = AwaitControl(site); !why.isEmpty()) return NotLookedUp(domain, why);
  Ended ended = Tries(site, domain, job, /*control=*/false, leg);
  switch (ended.kind) {
    case Ended::Kind::Answer:
      return Answered(site, job, domain, Judge(domain, ended.page, site.where), ended.sent, leg);
    case Ended::Kind::Failure:
      return std::move(ended.failure);
    case Ended::Kind::Passed:
      return std::nullopt;
    case Ended::Kind::NotSent:
      break;
  }
  const std::lock_guard lock(mutex_);
  return NotLookedUp(domain, giveUpReason_.isEmpty() ? kStoppedReason.toString() : giveUpReason_);
}

FetchPolicy::Ended FetchPolicy::Tries(Site& site, const QString& domain, const Job& job,
                                      bool control, Leg leg) {
  const quint64 lookup = control ? kControlLookup : job.ticket;
  std::optional<Tried> last;  // the last failure
  int retries = 0;
  int waits = 0;
  for (;;) {
    std::optional<Tried> tried = TryOnce(site, domain, lookup, control, leg);
    std::unique_lock lock(mutex_);
    if (!tried) {
      // Stopped or given up: no more tries, and no verdict to wait for.
      if (!last) return {};
      return EndFailed(site, job, domain, last->page, {}, false, control, leg);
    }
    // Another site serves while this one's breaker is open: the lookup goes there.
    if (tried->passed) return {Ended::Kind::Passed, {}, {}};
    if (tried->page.ok) return {Ended::Kind::Answer, std::move(tried->page), {}, tried->sent};
    last = std::move(tried);
    const FetchedPage& page = last->page;
    // A site that is not there may be at the start of an outage: such a failure awaits the
    // verdict on the failures it came with, unless that verdict has already been given. A
    // lookup made once more is final whatever it meets.
    const bool missing = SiteMissing(ClassifyReply(page));
    const bool doubtful =
        missing && !leg.again && (site.health.Open() || site.health.Epoch() == last->epoch);

    const PolicyTime now = clock_->Now();
    if (const std::optional<milliseconds> wait = AskedWait(page, options_.retryBase)) {
      if (page.retryAfter && *page.retryAfter > options_.maxWait) {
        return EndFailed(site, job, domain, page,
                         WaitTooLongReason(*page.retryAfter, options_.maxWait), false, control,
                         leg);
      }
      if (waits >= kMostWaitsPerLookup) {
        return EndFailed(site, job, domain, page, KeptAskingToWaitReason(waits), false, control,
                         leg);
      }
      ++waits;
      // Every worker's next request at the site waits, and this lookup goes again after it
      // without spending a retry.
      site.health.PauseUntil(now + *wait);
      Changed();
      continue;
    }
    // A failed probe ends its lookup, to be looked up again once the breaker closes: the next
    // probe is the next line's lookup, so that a domain the site cannot serve never holds the
    // breaker open by itself, nor its worker from the rest of the list.
    if (last->probe && site.health.Open()) {
      return EndFailed(site, job, domain, page, {}, doubtful, control, leg);
    }
    // The breaker is open, or opened and closed again since this try was sent (this failure
    // may have opened it): the lookup goes again after it, and that is no retry either. A
    // lookup made once more does not go round again.
    if (!leg.again &&
        (site.health.Open() || site.health.Openings() != last->openings || last->probe)) {
      continue;
    }
    if (!MayPassAgain(page) || retries >= options_.retries) {
      return EndFailed(site, job, domain, page, {}, doubtful, control, leg);
    }
    ++retries;
    const PolicyTime until = now + RetryWait(options_.retryBase, retries, clock_->Random());
    while (!stopped_ && giveUpReason_.isEmpty() && clock_->Now() < until) {
      clock_->WaitUntil(lock, changed_, until);
    }
  }
}

FetchPolicy::Ended FetchPolicy::EndFailed(Site& site, const Job& job, const QString& domain,
                                          const FetchedPage& page, const QString& reason,
                                          bool doubtful, bool control, Leg leg) {
  Ended ended;
  ended.kind = Ended::Kind::Failure;
  ended.page = page;
  LookupOutcome& outcome = ended.failure;
  outcome = Judge(domain, page, site.where);
  if (!reason.isEmpty()) outcome.failureReason = reason;
  if (control) return ended;
  outcome.ticket = job.ticket;
  // Not the lookup's last site: the failure is not its outcome, the next site's is.
  if (!leg.last) return ended;
  // Held while the lock that saw the streak is still held, so the verdict finds it.
  if (doubtful && job.mayHold && !stopped_ && giveUpReason_.isEmpty()) {
    outcome.inDoubt = true;
    const bool elsewhere = site.left || (site.health.Open() && OthersServe(site));
    (elsewhere            ? moved_
     : site.health.Open() ? site.lookAgain
                          : site.failed)
        .append({job.ticket, job.key, domain, outcome, 0});
  }
  return ended;
}

std::optional<FetchPolicy::Tried> FetchPolicy::TryOnce(Site& site, const QString& domain,
                                                       quint64 lookup, bool control, Leg leg) {
  std::unique_lock lock(mutex_);
  bool probe = false;
  quint64 sent = 0;
  for (;;) {
    if (stopped_ || !giveUpReason_.isEmpty()) return std::nullopt;
    // While the site is checked, nothing else goes there: the check's answer decides what the
    // pages around it are worth.
    if (!control && (site.control == ControlState::Asking || site.checking)) {
      changed_.wait(lock);
      continue;
    }
    const PolicyTime now = clock_->Now();
    const SiteHealth::Turn turn = site.health.NextTurn(now);
    if (turn.kind == SiteHealth::Turn::Kind::GiveUp || site.left) return std::nullopt;
    if (leg.mayPass && site.health.Open() && turn.kind != SiteHealth::Turn::Kind::Probe) {
      Tried passed;
      passed.passed = true;
      return passed;
    }
    if (turn.kind == SiteHealth::Turn::Kind::Wait) {
      clock_->WaitUntil(lock, changed_, turn.until);
      continue;
    }
    if (turn.kind == SiteHealth::Turn::Kind::WaitForChange) {
      changed_.wait(lock);
      continue;
    }
    probe = turn.kind == SiteHealth::Turn::Kind::Probe;
    sent = site.health.Started(now, probe, clock_->Random());
    // A site that seems to be blocking answers every page; only the name it vouches with
    // tells whether it still does.
    if (probe && site.health.OpenCause() == SiteHealth::Cause::Blocking) {
      ProbeWithCheck(lock, site, sent);
      continue;
    }
    break;
  }
  const quint64 openings = site.health.Openings();
  ++underWay_;
  lock.unlock();
  FetchedPage page = FetchOnce(site, domain);
  lock.lock();
  --underWay_;
  // A request sent before the breaker opened may fail after it opened, or even after it
  // closed again (a 30 s time-out outlives a short outage): that failure was the outage's,
  // not the start of a new streak, and the lookup simply goes again.
  const SiteReply reply = ClassifyReply(page);
  const bool stale = SiteMissing(reply) && !probe && site.health.Openings() != openings;
  const bool slowedBefore = site.health.SlowedDown();
  if (!stale) {
    Apply(site, site.health.Record(clock_->Now(), reply, lookup, sent, probe, !leg.again));
  }
  if (site.health.SlowedDown() != slowedBefore) Changed();
  // The lookups waiting for the probe to come back look again.
  if (probe) changed_.notify_all();
  return Tried{std::move(page), site.health.Epoch(), openings, probe, sent};
}

void FetchPolicy::Apply(Site& site, const SiteHealth::Change& change) {
  if (change.opened && site.health.OpenCause() == SiteHealth::Cause::NoAnswer) {
    // Looked up once more once the site is back, or at once at another site that serves.
    (OthersServe(site) ? moved_ : site.lookAgain) += site.failed;
    site.failed.clear();
  }
  if (change.failuresStand) {
    // The site answered after them and the breaker did not open: those failures were the
    // names' own.
    for (Doubt& doubt : site.failed) Settle(doubt.key, doubt.outcome);
    site.failed.clear();
  }
  if (change.gaveUp) {
    switch (site.health.GivenUp()) {
      case SiteHealth::GaveUp::NeverAnswered:
        Leave(site, kNeverAnsweredReason.toString());
        break;
      case SiteHealth::GaveUp::Blocking:
        Leave(site, kBlockingGiveUpReason.toString());
        break;
      case SiteHealth::GaveUp::StoppedAnswering:
      case SiteHealth::GaveUp::No:
        Leave(site, StoppedAnsweringReason(options_.giveUpAfter));
        break;
    }
  }
  if (change.opened || change.closed || change.gaveUp) Changed();
  if (change.opened || change.closed || change.failuresStand || change.gaveUp) {
    changed_.notify_all();
  }
}

void FetchPolicy::Leave(Site& site, const QString& reason) {
  if (site.left) return;
  site.left = true;
  if (site.passedOver.isEmpty()) site.passedOver = reason;
  const bool last = std::all_of(sites_.cbegin(), sites_.cend(),
                                [](const std::unique_ptr<Site>& each) { return each->left; });
  // The last site: what it holds stands as the run leaves it.
  if (last) {
    GiveUp(reason);
    return;
  }
  MoveAway(site);
  Changed();
  changed_.notify_all();
}

bool FetchPolicy::OthersServe(const Site& site) const {
  return std::any_of(sites_.cbegin(), sites_.cend(), [&site](const std::unique_ptr<Site>& each) {
    return each.get() != &site && !each->left;
  });
}

void FetchPolicy::GiveUp(const QString& reason) {
  if (!giveUpReason_.isEmpty()) return;
  giveUpReason_ = reason;
  Changed();
  changed_.notify_all();
}

void FetchPolicy::Changed() {
  if (events_.changed) events_.changed();
}

FetchedPage FetchPolicy::FetchOnce(const Site& site, const QString& domain) const {
  // A fetch must never take the worker down with it: whatever escapes is a failed fetch.
  FetchedPage failed;
  failed.failureKind = FetchFailureKind::Local;
  try {
    // The site's kind makes the request and reads the reply: the policy judges what came.
    return site.session->Exchange(domain);
  } catch (const std::exception& e) {
    failed.failureReason = u"lookup failed: "_s + QString::fromLocal8Bit(e.what());
  } catch (...) {
    failed.failureReason = u"lookup failed"_s;
  }
  return failed;
}

void FetchPolicy::Stop() {
  {
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  changed_.notify_all();
}

bool FetchPolicy::Stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

int FetchPolicy::RequestsUnderWay() const {
  const std::lock_guard lock(mutex_);
  return underWay_;
}

SiteNotice FetchPolicy::Notice() const {
  const std::lock_guard lock(mutex_);
  SiteNotice notice;
  if (stopped_ || !giveUpReason_.isEmpty()) return notice;
  const PolicyTime now = clock_->Now();
  // What holds the run up: the first site that serves (its breaker closed), else the open
  // breaker whose probe comes first.
  const Site* first = nullptr;
  for (const std::unique_ptr<Site>& site : sites_) {
    if (site->left) continue;
    if (!site->health.Open()) {
      first = site.get();
      break;
    }
    if (!first || site->health.NextProbe() < first->health.NextProbe()) first = site.get();
  }
  if (!first) return notice;
  const SiteHealth& health = first->health;
  notice.site = first->where.name;
  if (health.Open()) {
    notice.kind = health.OpenCause() == SiteHealth::Cause::Blocking
                      ? SiteNotice::Kind::Blocking
                      : SiteNotice::Kind::NotAnswering;
    notice.left = RoundedUp(now, health.NextProbe());
  } else if (const std::optional<PolicyTime> until = health.PausedUntil(now)) {
    notice.kind = SiteNotice::Kind::AskedToWait;
    notice.left = RoundedUp(now, *until);
  } else if (health.SlowedDown()) {
    notice.kind = SiteNotice::Kind::SlowingDown;
  }
  // The pace the site asked for, whatever holds the run up at the moment.
  if (health.SlowedDown()) notice.gap = health.RateGapNow();
  return notice;
}

QString FetchPolicy::GiveUpReason() const {
  const std::lock_guard lock(mutex_);
  return giveUpReason_;
}

bool FetchPolicy::BlockWarning() const {
  const std::lock_guard lock(mutex_);
  return std::any_of(sites_.cbegin(), sites_.cend(),
                     [](const std::unique_ptr<Site>& site) { return site->warned; });
}

QList<FetchPolicy::WarnedSite> FetchPolicy::DescribedWarnedSites() const {
  const std::lock_guard lock(mutex_);
  QList<WarnedSite> warned;
  for (const std::unique_ptr<Site>& site : sites_) {
    const QString keys = site->where.Kind().AnswerKeys();
    if (site->warned && !keys.isEmpty()) warned.append({site->where.name, keys});
  }
  return warned;
}

QString FetchPolicy::WhyPassedOver(const QString& site) const {
  const std::lock_guard lock(mutex_);
  for (const std::unique_ptr<Site>& each : sites_) {
    if (each->where.name == site) return each->passedOver;
  }
  return {};
}

QList<FetchPolicy::ChangedSite> FetchPolicy::ChangedSites() const {
  const std::lock_guard lock(mutex_);
  return changedSites_;
}

}  // namespace corvand
