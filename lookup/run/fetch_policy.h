// The run-wide policy around every fetch. One object per run, shared by all the run's workers:
// the run controller makes it at Start from the run's LookupSettings and tells it Stop when
// the run is stopped or given up. A worker calls Lookup between reading its line and handing
// the outcome over, and Lookup is the whole lookup:
//
//   pacing       a least gap between the starts of any two requests of the run, drawn from
//                [0.5, 1.5] times the delay unless jitter is off;
//   retries      only of what another try may mend, each after a wait drawn from
//                [0, min(60 s, base * 2^k)];
//   Retry-After  a 429 or 503 that asks for a pause pauses every worker's next request, and
//                the lookup goes again after it without spending a retry; an ask longer than
//                maxWait fails the lookup;
//   breaker      after kBreakerLookups lookups in a row got no reply, 429 or 5xx, nothing is
//                sent but one probe (the next lookup's request) after 2 s, doubling to 60 s;
//                a lookup whose probe failed ends and makes room for the next line's. An
//                answer closes it, and the lookups that failed while it was opening or open
//                are looked up again. A site that has not answered for giveUpAfter, or that never
//                answered in the run at all, is given up: every lookup not yet made comes back
//                Skipped with the reason, and the run ends;
//   blocking     with a control domain, the control is looked up before anything else (the run
//                is given up if it does not come back filed) and again whenever kControlCheckAfter
//                answers in a row had no filing number; if it has lost its own, those answers
//                count as failed and the breaker opens, its probe the control domain.
//
// Outcomes in doubt. Some outcomes cannot be judged when they come: a failure may be the first
// of an outage (it is then looked up again), an answer without a filing may be a block page
// (it then counts as failed). Holding such a lookup until the verdict would stall every run
// with fewer workers than the streak is long, so it ends at once, its outcome marked
// `inDoubt` and numbered by its `ticket`, and the verdict follows through Events::settled: the
// outcome confirmed, the outcome of a second lookup, or the failure it turned out to be. The
// settlements of one ticket come in order and the last one counts; one may itself still be in
// doubt. A front end keeps an outcome in doubt out of its output until it is settled (the
// command line's in-order writer holds the record back, the window records and marks it but
// shows no result line for it yet); one still in doubt when the run is over stands as it is.
// The run controller maps tickets to lines and confirms what is left at the end.
//
// Several sites. Everything that belongs to one site (SiteHealth's pacing, Retry-After pause,
// breaker and streaks; its control domain; Site's outcomes in doubt and lookups to make again)
// is one Site, and LookupAt and TryOnce take the Site they work on. A lookup walks the run's
// sites in order: a lookup that failed at one (after its retries and waits there) goes on to
// the next. A site whose breaker is open is passed over while another serves, except when its
// probe is due: the lookup then is the probe, and goes on to the next site if it fails. Only when
// every site left has its breaker open does a lookup wait, for the probe that comes first. A
// site given up is left for the rest of the run, and what it still held in doubt is looked up at
// the others; the run gives up when its last site does. A site whose pages lose the details
// section (kChangedPageAfter answers in a row without it, after pages that had it) has changed
// its page: while another site is left to ask, its answers without details are held in doubt,
// and once the streak is full the site is left and those lookups are made at the next site
// (their settlement is that site's outcome). The run's last site is never left for a changed
// page: the run says so and goes on (ChangedSites). A run with one site in force looks for no
// changed page: its block warning (the same streak, after a filed answer) is what it says.
//
// The result cache and the history sit around Lookup, not in it: the worker puts each lookup
// through the run's history (RunHistory::Through), which answers from the store with no request
// or keeps and judges what Lookup returned; an outcome in doubt is neither kept nor judged there.
// Its settlement is kept and judged when the run controller hears of it (RunHistory::Keep).
#pragma once

#include "run/lookup_outcome.h"
#include "run/lookup_settings.h"
#include "run/site_health.h"

#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvand {

// What the user should hear about the site right now.
struct SiteNotice {
  enum class Kind {
    None,
    AskedToWait,   // a Retry-After pause
    NotAnswering,  // the breaker is open: the site does not answer
    Blocking,      // the breaker is open: the control domain lost its filing
  };
  Kind kind = Kind::None;
  std::chrono::seconds left{0};  // until the next request may go, rounded up
};

class FetchPolicy {
 public:
  // Called on the thread that caused them, with the policy's lock held, so that a ticket's
  // settlements keep their order: hand over and return, never call back into the policy.
  struct Events {
    // An outcome handed out in doubt has been settled (see above).
    std::function<void(quint64 ticket, const LookupOutcome& outcome)> settled;
    // What Notice, GiveUpReason or BlockWarning say may have changed.
    std::function<void()> changed;
  };

  explicit FetchPolicy(const LookupSettings& settings, Events events = {});
  ~FetchPolicy();
  FetchPolicy(const FetchPolicy&) = delete;
  FetchPolicy& operator=(const FetchPolicy&) = delete;

  // One whole lookup of `domain`, on the calling (worker) thread. Never throws. A lookup the
  // policy never sent a request for, because the run was stopped or given up, comes back
  // Skipped with the reason.
  LookupOutcome Lookup(const QString& domain);

  // No request starts after this, and every wait ends at once; requests under way finish.
  void Stop();
  bool Stopped() const;
  // Requests sent and not yet answered.
  int RequestsUnderWay() const;

  SiteNotice Notice() const;
  // Why the run was given up: the reason its lines not looked up carry. Empty while it goes on.
  QString GiveUpReason() const;
  // Without a control domain: a long streak of answers without a filing came after a filed
  // one, at any site, which is how a site that starts to block looks. A site whose page was
  // found changed (ChangedSites) is not warned of twice.
  bool BlockWarning() const;

  // The sites whose pages have changed, in the order they were found; `left` when the run
  // went on at the other sites, else it goes on at this one, the last it had.
  struct ChangedSite {
    QString name;
    bool left = false;
  };
  QList<ChangedSite> ChangedSites() const;

 private:
  struct Site;
  struct Doubt;
  struct Ended;
  struct Tried;
  enum class ControlState { NotAsked, Asking, Passed, Failed };
  // One lookup at one site: whether it is a lookup made again (its outcome is published),
  // whether the site is the last the lookup may go to (a failure there is its outcome, and may
  // be held in doubt), and whether it may pass the site over when its breaker is open.
  struct Leg {
    bool again = false;
    bool last = true;
    bool mayPass = false;
  };
  struct Choice {
    Site* site = nullptr;
    Leg leg;
  };

  // The walk over the sites for one lookup (see above).
  LookupOutcome LookupAnywhere(const QString& domain, quint64 ticket, bool again);
  // With the lock held: the site a lookup goes to next, none of those in `tried`; none when
  // the run is over or no site is left to try.
  Choice Choose(const QList<const Site*>& tried);
  // Nullopt: passed over, its breaker open (only with `leg.mayPass`).
  std::optional<LookupOutcome> LookupAt(Site& site, const QString& domain, quint64 ticket, Leg leg);
  // Every try of one lookup: the answer, the failure it ended with, or nothing sent.
  Ended Tries(Site& site, const QString& domain, quint64 lookup, bool control, Leg leg);
  // With the lock held: the failure a lookup ends with, kept in doubt when `doubtful`.
  Ended EndFailed(Site& site, quint64 ticket, const QString& domain, const FetchedPage& page,
                  const QString& reason, bool doubtful, bool control, Leg leg);
  // One request once its turn has come; nullopt when none was sent. `mayPass`: a breaker that
  // is open and not due for its probe passes the lookup over (Tried::passed) rather than wait.
  std::optional<Tried> TryOnce(Site& site, const QString& domain, quint64 lookup, bool control,
                               bool mayPass = false);
  // The open breaker's probe when the site seems to be blocking: the control domain.
  void ProbeWithControl(std::unique_lock<std::mutex>& lock, Site& site, quint64 sent);
  LookupOutcome LookupControl(Site& site);
  // The control domain before the first lookup; the reason not to look up, or empty.
  QString AwaitControl(Site& site);
  // `sent`: the number of the answer's request at the site.
  LookupOutcome Answered(Site& site, quint64 ticket, const QString& domain, LookupOutcome outcome,
                         quint64 sent, Leg leg);
  void LookUpAgain(Site& site);
  // The lookups a site left behind, made at the sites still in the run.
  void LookUpElsewhere();
  // With the lock held.
  void Apply(Site& site, const SiteHealth::Change& change);
  void GiveUp(const QString& reason);
  // With the lock held: the site is left for the rest of the run; the run gives up with
  // `reason` when it was the last one.
  void Leave(Site& site, const QString& reason);
  // With the lock held: what a left site holds in doubt goes to the other sites.
  void MoveAway(Site& site);
  // With the lock held: the site's pages have lost their details section.
  void PageChanged(Site& site);
  // With the lock held: a site other than `site` that the run still asks.
  bool OthersServe(const Site& site) const;
  // A verdict: the outcome is no longer in doubt.
  void Settle(quint64 ticket, LookupOutcome outcome);
  // The outcome of a lookup made again, in doubt or not.
  void Publish(quint64 ticket, LookupOutcome outcome);
  void Changed();
  FetchedPage FetchOnce(const Site& site, const QString& domain) const;

  const FetchLimits limits_;
  const std::function<FetchedPage(const LookupRequest&, const FetchLimits&)> fetch_;
  const FetchPolicyOptions options_;
  const std::shared_ptr<PolicyClock> clock_;
  const Events events_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Site>> sites_;  // in the order they are asked
  QList<Doubt> moved_;  // left behind by a site the run has left: to look up at the others
  QList<ChangedSite> changedSites_;
  bool stopped_ = false;
  QString giveUpReason_;
  quint64 lastTicket_ = 0;
  int underWay_ = 0;
};

}  // namespace corvand
