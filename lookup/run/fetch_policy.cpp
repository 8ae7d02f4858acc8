#include "run/fetch_policy.h"

#include "run/messages.h"
#include "wire/request.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace corvand {

using std::chrono::milliseconds;

// An outcome handed out in doubt, kept until its verdict.
struct FetchPolicy::Doubt {
  quint64 ticket = 0;
  QString domain;
  LookupOutcome outcome;
  quint64 sent = 0;  // the number of the request that answered, where it matters
};

// One lookup site and everything the run knows about it.
struct FetchPolicy::Site {
  Site(LookupSite lookupSite, SiteHealth::Rules rules)
      : where(std::move(lookupSite)), health(rules) {}

  const LookupSite where;  // where it is and how its pages are read
  SiteHealth health;
  QList<Doubt> failed;     // lookups of the breaker's current streak that ended failed
  QList<Doubt> noFiling;   // answers without a filing since the last filed one (with a control)
  QList<Doubt> lookAgain;  // failed while the breaker opened: looked up again once it closes
  QList<Doubt> noDetails;  // answers without the details section, while its page may have changed
  bool checking = false;   // the control domain is being asked about a streak
  ControlState control = ControlState::NotAsked;
  // The latest request, by when it was sent, whose page had the details section, and the
  // requests sent after it whose pages had none: the streak of a page that may have changed.
  quint64 detailsSent = 0;
  QList<quint64> withoutDetails;
  bool pageChanged = false;
  bool left = false;  // for the rest of the run
};

// How one lookup's tries ended.
struct FetchPolicy::Ended {
  enum class Kind { NotSent, Passed, Answer, Failure };
  Kind kind = Kind::NotSent;
  FetchedPage page;       // the answer, or the last failure
  LookupOutcome failure;  // a failure's outcome, in doubt or not
  quint64 sent = 0;       // an answer: the number of its request
};

// One request sent: the site's streak epoch once it was counted, how often the breaker had
// opened when it was sent, and whether it was the breaker's probe.
struct FetchPolicy::Tried {
  FetchedPage page;
  quint64 epoch = 0;
  quint64 openings = 0;
  bool probe = false;
  quint64 sent = 0;
  bool passed = false;  // none sent: the breaker is open, and another site may serve
};

namespace {

// The control domain's tries count once in the breaker's streak, whatever their number.
constexpr quint64 kControlLookup = ~quint64{0};

SiteHealth::Reply Classify(const FetchedPage& page) {
  if (page.ok) return SiteHealth::Reply::Answered;
  const long status = page.httpStatus;
  if (NoReplyCame(page) || status == 429 || (status >= 500 && status <= 599)) {
    return SiteHealth::Reply::Unanswered;
  }
  // A status line came: the site is there, whatever it said.
  if (status != 0) return SiteHealth::Reply::Answered;
  // A proxy that failed, this machine, a reply that could not be read: nothing about the site.
  return SiteHealth::Reply::Inconclusive;
}

// Only what another try may mend: never another 4xx, a page that came, or a reply over the cap.
bool MayPassAgain(const FetchedPage& page) {
  switch (page.failureKind) {
    case FetchFailureKind::TimedOut:
    case FetchFailureKind::Refused:
    case FetchFailureKind::Reset:
    case FetchFailureKind::NoReply:
    case FetchFailureKind::CutShort:
      return true;
    case FetchFailureKind::HttpStatus:
      switch (page.httpStatus) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

LookupOutcome NotLookedUp(const QString& domain, const QString& reason) {
  LookupOutcome outcome;
  outcome.status = LookupOutcome::Status::Skipped;
  outcome.domain = domain;
  outcome.failureReason = reason;
  return outcome;
}

// Judging only fails when memory runs out; the lookup then failed like any other.
LookupOutcome Judge(const QString& domain, const FetchedPage& page, const LookupSite& site) {
  try {
    return JudgeFetchedPage(domain, page, site);
  } catch (const std::exception& e) {
    LookupOutcome outcome;
    outcome.status = LookupOutcome::Status::Failed;
    outcome.domain = domain;
    outcome.site = site.name;
    outcome.failureReason = QString::fromLocal8Bit(e.what());
    outcome.failureKind = FetchFailureKind::Local;
    return outcome;
  }
}

QString StatusWords(const LookupOutcome& outcome) {
  switch (outcome.status) {
    case LookupOutcome::Status::Filed:
      return u"filed"_s;
    case LookupOutcome::Status::NotFiled:
      return u"not filed"_s;
    case LookupOutcome::Status::NoDetails:
      return u"no details"_s;
    case LookupOutcome::Status::Failed:
    case LookupOutcome::Status::Skipped:
      break;
  }
  return outcome.failureReason;
}

std::chrono::seconds RoundedUp(PolicyTime from, PolicyTime to) {
  if (to <= from) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(to - from);
}

}  // namespace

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
  rules.hasControl = !options_.controlDomain.isEmpty();
  sites_.push_back(std::make_unique<Site>(settings.site, rules));
  for (const LookupSite& site : settings.fallbackSites) {
    sites_.push_back(std::make_unique<Site>(site, rules));
  }
}

FetchPolicy::~FetchPolicy() = default;

LookupOutcome FetchPolicy::Lookup(const QString& domain) {
  quint64 ticket = 0;
  {
    const std::lock_guard lock(mutex_);
    ticket = ++lastTicket_;
  }
  LookupOutcome outcome = LookupAnywhere(domain, ticket, /*again=*/false);
  // Whoever is about, once a breaker has closed, makes the lookups that failed while it
  // opened; the worker that closed it is always about. So are the lookups a site left behind.
  for (const std::unique_ptr<Site>& site : sites_) LookUpAgain(*site);
  LookUpElsewhere();
  return outcome;
}

LookupOutcome FetchPolicy::LookupAnywhere(const QString& domain, quint64 ticket, bool again) {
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
    std::optional<LookupOutcome> outcome = LookupAt(*choice.site, domain, ticket, choice.leg);
    // Passed over: its breaker opened meanwhile; the choice is made again.
    if (!outcome) continue;
    tried.append(choice.site);
    if (outcome->status == LookupOutcome::Status::Skipped) {
      // The site was left or the run is over: the next choice tells which.
      skipped = std::move(outcome);
      continue;
    }
    if (outcome->status == LookupOutcome::Status::Failed && !choice.leg.last) {
      failed = std::move(outcome);
      continue;
    }
    return std::move(*outcome);
  }
  // No site is left to try. A failure met on the way is the lookup's, no longer in doubt: the
  // site it came from was not its last when it came.
  if (failed) {
    if (again) Publish(ticket, *failed);
    return std::move(*failed);
  }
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
                                                   quint64 ticket, Leg leg) {
  if (const QString why = AwaitControl(site); !why.isEmpty()) return NotLookedUp(domain, why);
  Ended ended = Tries(site, domain, ticket, /*control=*/false, leg);
  switch (ended.kind) {
    case Ended::Kind::Answer:
      return Answered(site, ticket, domain, Judge(domain, ended.page, site.where), ended.sent, leg);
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

FetchPolicy::Ended FetchPolicy::Tries(Site& site, const QString& domain, quint64 lookup,
                                      bool control, Leg leg) {
  std::optional<Tried> last;  // the last failure
  int retries = 0;
  for (;;) {
    std::optional<Tried> tried = TryOnce(site, domain, lookup, control, leg.mayPass);
    std::unique_lock lock(mutex_);
    if (!tried) {
      // Stopped or given up: no more tries, and no verdict to wait for.
      if (!last) return {};
      return EndFailed(site, lookup, domain, last->page, {}, false, control, leg);
    }
    // Another site serves while this one's breaker is open: the lookup goes there.
    if (tried->passed) return {Ended::Kind::Passed, {}, {}};
    if (tried->page.ok) return {Ended::Kind::Answer, std::move(tried->page), {}, tried->sent};
    last = std::move(tried);
    const FetchedPage& page = last->page;
    // No reply, 429 or 5xx may be the start of an outage: such a failure awaits the verdict
    // on the failures it came with, unless that verdict has already been given.
    const bool unanswered = Classify(page) == SiteHealth::Reply::Unanswered;
    const bool doubtful = unanswered && (site.health.Open() || site.health.Epoch() == last->epoch);

    const PolicyTime now = clock_->Now();
    if (page.retryAfter && (page.httpStatus == 429 || page.httpStatus == 503)) {
      const std::chrono::seconds asked = *page.retryAfter;
      if (asked > options_.maxWait) {
        return EndFailed(site, lookup, domain, page, WaitTooLongReason(asked, options_.maxWait),
                         doubtful, control, leg);
      }
      // Every worker's next request waits, and this lookup goes again without a retry.
      site.health.PauseUntil(now + asked);
      Changed();
      continue;
    }
    // A failed probe ends its lookup, to be looked up again once the breaker closes: the next
    // probe is the next line's lookup, so that a domain the site cannot serve never holds the
    // breaker open by itself, nor its worker from the rest of the list.
    if (last->probe && site.health.Open()) {
      return EndFailed(site, lookup, domain, page, {}, doubtful, control, leg);
    }
    // The breaker is open, or opened and closed again since this try was sent (this failure
    // may have opened it): the lookup goes again after it, and that is no retry either.
    if (site.health.Open() || site.health.Openings() != last->openings || last->probe) continue;
    if (!MayPassAgain(page) || retries >= options_.retries) {
      return EndFailed(site, lookup, domain, page, {}, doubtful, control, leg);
    }
    ++retries;
    // Full jitter: workers that failed together do not come back together.
    const milliseconds ceiling = std::min<milliseconds>(
        kLongestRetryWait, options_.retryBase * (qint64{1} << std::min(retries, 20)));
    const PolicyTime until =
        now + milliseconds(std::llround(static_cast<double>(ceiling.count()) * clock_->Random()));
    while (!stopped_ && giveUpReason_.isEmpty() && clock_->Now() < until) {
      clock_->WaitUntil(lock, changed_, until);
    }
  }
}

FetchPolicy::Ended FetchPolicy::EndFailed(Site& site, quint64 ticket, const QString& domain,
                                          const FetchedPage& page, const QString& reason,
                                          bool doubtful, bool control, Leg leg) {
  Ended ended;
  ended.kind = Ended::Kind::Failure;
  ended.page = page;
  LookupOutcome& outcome = ended.failure;
  outcome = Judge(domain, page, site.where);
  if (!reason.isEmpty()) outcome.failureReason = reason;
  if (control) return ended;
  outcome.ticket = ticket;
  // Not the lookup's last site: the failure is not its outcome, the next site's is.
  if (!leg.last) return ended;
  // Registered while the lock that saw the streak is still held, so the verdict finds it.
  if (doubtful && !stopped_ && giveUpReason_.isEmpty()) {
    outcome.inDoubt = true;
    const bool elsewhere = site.left || (site.health.Open() && OthersServe(site));
    (elsewhere            ? moved_
     : site.health.Open() ? site.lookAgain
                          : site.failed)
        .append({ticket, domain, outcome});
  }
  if (leg.again) Publish(ticket, outcome);
  return ended;
}

std::optional<FetchPolicy::Tried> FetchPolicy::TryOnce(Site& site, const QString& domain,
                                                       quint64 lookup, bool control, bool mayPass) {
  std::unique_lock lock(mutex_);
  bool probe = false;
  quint64 sent = 0;
  for (;;) {
    if (stopped_ || !giveUpReason_.isEmpty()) return std::nullopt;
    // While the control domain is asked, nothing else goes: its answer decides what the
    // answers around it are worth.
    if (!control && (site.control == ControlState::Asking || site.checking)) {
      changed_.wait(lock);
      continue;
    }
    const PolicyTime now = clock_->Now();
    const SiteHealth::Turn turn = site.health.NextTurn(now);
    if (turn.kind == SiteHealth::Turn::Kind::GiveUp || site.left) return std::nullopt;
    if (mayPass && site.health.Open() && turn.kind != SiteHealth::Turn::Kind::Probe) {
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
    // A site that seems to be blocking answers every page; only the control domain tells
    // whether it still does.
    if (probe && site.health.OpenCause() == SiteHealth::Cause::Blocking) {
      ProbeWithControl(lock, site, sent);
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
  const SiteHealth::Reply reply = Classify(page);
  const bool stale =
      reply == SiteHealth::Reply::Unanswered && !probe && site.health.Openings() != openings;
  if (!stale) Apply(site, site.health.Record(clock_->Now(), reply, lookup, sent, probe));
  // The lookups waiting for the probe to come back look again.
  if (probe) changed_.notify_all();
  return Tried{std::move(page), site.health.Epoch(), openings, probe, sent};
}

void FetchPolicy::ProbeWithControl(std::unique_lock<std::mutex>& lock, Site& site, quint64 sent) {
  ++underWay_;
  lock.unlock();
  const FetchedPage page = FetchOnce(site, options_.controlDomain);
  const bool filed = page.ok && Judge(options_.controlDomain, page, site.where).status ==
                                    LookupOutcome::Status::Filed;
  lock.lock();
  --underWay_;
  const PolicyTime now = clock_->Now();
  if (filed) {
    Apply(site, site.health.Record(now, SiteHealth::Reply::Answered, kControlLookup, sent, true));
  } else if (Classify(page) == SiteHealth::Reply::Unanswered) {
    Apply(site, site.health.Record(now, SiteHealth::Reply::Unanswered, kControlLookup, sent, true));
  } else {
    Apply(site, site.health.ProbeFailed(now));
  }
  changed_.notify_all();
}

LookupOutcome FetchPolicy::LookupControl(Site& site) {
  const QString& domain = options_.controlDomain;
  Ended ended = Tries(site, domain, kControlLookup, /*control=*/true, Leg{});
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
    const LookupOutcome outcome = LookupControl(site);
    lock.lock();
    if (outcome.status == LookupOutcome::Status::Filed) {
      site.control = ControlState::Passed;
    } else if (outcome.status == LookupOutcome::Status::Skipped) {
      // Stopped meanwhile, or the site was given up while it was asked.
      site.control = site.left ? ControlState::Failed : ControlState::NotAsked;
    } else {
      site.control = ControlState::Failed;
      Leave(site, ControlNotFiledReason(options_.controlDomain, StatusWords(outcome)));
    }
    changed_.notify_all();
  }
}

LookupOutcome FetchPolicy::Answered(Site& site, quint64 ticket, const QString& domain,
                                    LookupOutcome outcome, quint64 sent, Leg leg) {
  outcome.ticket = ticket;
  const bool answer = outcome.status == LookupOutcome::Status::Filed ||
                      outcome.status == LookupOutcome::Status::NotFiled ||
                      outcome.status == LookupOutcome::Status::NoDetails;
  std::unique_lock lock(mutex_);
  if (!answer) {
    // A page that came but could not be judged (memory ran out): a failure of this machine.
    if (leg.again) Publish(ticket, outcome);
    return outcome;
  }
  // Has the site changed its page? Only a site whose pages had the details section can lose
  // it, and requests overlap: a page with details speaks only for the pages without them to
  // requests sent before it. With a control domain, its check holds the answers without a
  // filing (and finds a changed page as one that blocks); else they are held here while
  // another site may answer. A run with one site in force has nowhere to go: the block
  // warning says what it can.
  bool pageChanged = false;
  const bool holdHere = !stopped_ && options_.controlDomain.isEmpty();
  if (sites_.size() < 2) {
  } else if (site.pageChanged) {
    // Left for its changed page, a request sent before still came back: it goes elsewhere.
    if (site.left && holdHere && outcome.status == LookupOutcome::Status::NoDetails) {
      outcome.inDoubt = true;
      site.noDetails.append({ticket, domain, outcome, sent});
    }
  } else if (outcome.status != LookupOutcome::Status::NoDetails) {
    if (sent > site.detailsSent) {
      site.detailsSent = sent;
      site.withoutDetails.removeIf([sent](quint64 each) { return each < sent; });
      for (qsizetype i = 0; i < site.noDetails.size();) {
        if (site.noDetails[i].sent > sent) {
          ++i;
          continue;
        }
        Settle(site.noDetails[i].ticket, site.noDetails[i].outcome);
        site.noDetails.removeAt(i);
      }
    }
  } else if (site.detailsSent > 0) {
    if (holdHere && OthersServe(site)) {
      outcome.inDoubt = true;
      site.noDetails.append({ticket, domain, outcome, sent});
    }
    site.withoutDetails.append(sent);
    pageChanged = site.withoutDetails.size() >= kChangedPageAfter;
  }
  const bool filed = outcome.status == LookupOutcome::Status::Filed;
  const bool warnedBefore = site.health.BlockWarning();
  const bool checkDue = site.health.NoteAnswer(filed);
  if (!options_.controlDomain.isEmpty()) {
    if (filed) {
      // A filed answer shows the site is not blocking: the answers before it stand.
      for (Doubt& doubt : site.noFiling) Settle(doubt.ticket, doubt.outcome);
      site.noFiling.clear();
    } else if (!stopped_) {
      outcome.inDoubt = true;
      site.noFiling.append({ticket, domain, outcome});
    }
  }
  if (!warnedBefore && site.health.BlockWarning()) Changed();
  if (leg.again) Publish(ticket, outcome);
  if (pageChanged) PageChanged(site);
  // A request sent before the site was left came back after: its lookup goes elsewhere too.
  if (site.left) MoveAway(site);
  if (!checkDue || site.checking || stopped_ || site.left) return outcome;

  site.checking = true;
  lock.unlock();
  const LookupOutcome control = LookupControl(site);
  lock.lock();
  site.checking = false;
  site.health.StreakChecked();
  if (control.status == LookupOutcome::Status::Filed) {
    for (Doubt& doubt : site.noFiling) Settle(doubt.ticket, doubt.outcome);
    site.noFiling.clear();
  } else if (control.status != LookupOutcome::Status::Skipped && OthersServe(site)) {
    // The control lost its filing: the answers of the streak were block pages, and another
    // site may give them.
    moved_ += site.noFiling;
    site.noFiling.clear();
    Apply(site, site.health.OpenForBlocking(clock_->Now()));
  } else if (control.status != LookupOutcome::Status::Skipped) {
    // The control lost its filing: the answers of the streak were block pages.
    for (Doubt& doubt : site.noFiling) {
      LookupOutcome failed = doubt.outcome;
      failed.status = LookupOutcome::Status::Failed;
      failed.value.clear();
      failed.failureReason = kBlockingReason.toString();
      Settle(doubt.ticket, failed);
    }
    site.noFiling.clear();
    Apply(site, site.health.OpenForBlocking(clock_->Now()));
  }
  changed_.notify_all();
  return outcome;
}

void FetchPolicy::LookUpAgain(Site& site) {
  for (;;) {
    Doubt doubt;
    {
      const std::lock_guard lock(mutex_);
      if (stopped_ || !giveUpReason_.isEmpty() || site.health.Open() || site.lookAgain.isEmpty()) {
        return;
      }
      doubt = site.lookAgain.takeFirst();
    }
    // Settles the ticket once it has an outcome; if the run stops first, the failure stands.
    LookupAt(site, doubt.domain, doubt.ticket, Leg{.again = true});
  }
}

void FetchPolicy::LookUpElsewhere() {
  for (;;) {
    Doubt doubt;
    {
      const std::lock_guard lock(mutex_);
      if (stopped_ || !giveUpReason_.isEmpty() || moved_.isEmpty()) return;
      doubt = moved_.takeFirst();
    }
    // The site it was held at is left, so the walk no longer goes there.
    LookupAnywhere(doubt.domain, doubt.ticket, /*again=*/true);
  }
}

void FetchPolicy::Apply(Site& site, const SiteHealth::Change& change) {
  if (change.opened && site.health.OpenCause() == SiteHealth::Cause::NoAnswer) {
    // Looked up again once the site is back, or at once at another site that serves.
    (OthersServe(site) ? moved_ : site.lookAgain) += site.failed;
    site.failed.clear();
  }
  if (change.failuresStand) {
    // Answers came and the breaker did not open: those failures were the domains', not an
    // outage's.
    for (Doubt& doubt : site.failed) Settle(doubt.ticket, doubt.outcome);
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
  const bool last = std::all_of(sites_.cbegin(), sites_.cend(),
                                [](const std::unique_ptr<Site>& each) { return each->left; });
  // The last site: what it holds in doubt stands as the run leaves it.
  if (last) {
    GiveUp(reason);
    return;
  }
  MoveAway(site);
  Changed();
  changed_.notify_all();
}

void FetchPolicy::MoveAway(Site& site) {
  // Each ticket is held in one list at most (with a control domain, answers without details
  // wait for its check and not here), so none is looked up twice.
  for (QList<Doubt>* held : {&site.failed, &site.lookAgain, &site.noFiling, &site.noDetails}) {
    moved_ += *held;
    held->clear();
  }
}

void FetchPolicy::PageChanged(Site& site) {
  site.pageChanged = true;
  const bool leave = OthersServe(site);
  changedSites_.append({site.where.name, leave});
  if (leave) {
    Leave(site, {});
    return;
  }
  // The run's last site: its answers stand as they came, and the run goes on with it.
  for (Doubt& doubt : site.noDetails) Settle(doubt.ticket, doubt.outcome);
  site.noDetails.clear();
  Changed();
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

void FetchPolicy::Settle(quint64 ticket, LookupOutcome outcome) {
  outcome.inDoubt = false;
  Publish(ticket, std::move(outcome));
}

void FetchPolicy::Publish(quint64 ticket, LookupOutcome outcome) {
  outcome.ticket = ticket;
  if (events_.settled) events_.settled(ticket, outcome);
}

void FetchPolicy::Changed() {
  if (events_.changed) events_.changed();
}

FetchedPage FetchPolicy::FetchOnce(const Site& site, const QString& domain) const {
  // A fetch must never take the worker down with it: whatever escapes is a failed fetch.
  FetchedPage failed;
  failed.failureKind = FetchFailureKind::Local;
  try {
    return fetch_(BuildLookupRequest(site.where.endpoint, domain), limits_);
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
  const SiteHealth* first = nullptr;
  for (const std::unique_ptr<Site>& site : sites_) {
    if (site->left) continue;
    if (!site->health.Open()) {
      first = &site->health;
      break;
    }
    if (!first || site->health.NextProbe() < first->NextProbe()) first = &site->health;
  }
  if (!first) return notice;
  const SiteHealth& health = *first;
  if (health.Open()) {
    notice.kind = health.OpenCause() == SiteHealth::Cause::Blocking
                      ? SiteNotice::Kind::Blocking
                      : SiteNotice::Kind::NotAnswering;
    notice.left = RoundedUp(now, health.NextProbe());
  } else if (const std::optional<PolicyTime> until = health.PausedUntil(now)) {
    notice.kind = SiteNotice::Kind::AskedToWait;
    notice.left = RoundedUp(now, *until);
  }
  return notice;
}

QString FetchPolicy::GiveUpReason() const {
  const std::lock_guard lock(mutex_);
  return giveUpReason_;
}

bool FetchPolicy::BlockWarning() const {
  const std::lock_guard lock(mutex_);
  // A site whose page was found changed has said so: one word for one streak.
  return std::any_of(sites_.cbegin(), sites_.cend(), [](const std::unique_ptr<Site>& site) {
    return site->health.BlockWarning() && !site->pageChanged;
  });
}

QList<FetchPolicy::ChangedSite> FetchPolicy::ChangedSites() const {
  const std::lock_guard lock(mutex_);
  return changedSites_;
}

}  // namespace corvand
