// The run-wide policy around every fetch. One object per run, shared by all the run's workers:
// the run controller makes it at Start from the run's LookupSettings and tells it Stop when
// the run is stopped, replaced or given up. A worker calls Lookup between reading its line and
// handing the outcome over, and Lookup is the whole lookup. The policy judges the site, never
// one name: one name's trouble is that name's.
//
//   pacing       a least gap between the starts of any two requests at a site, drawn from
//                [0.5, 1.5] times the delay unless jitter is off;
//   slowing down a 429 is the site asking for a slower pace: the site's gap grows on each
//                refusal and eases off slowly while answers come (RateGap), and the lookup
//                goes again after the site's Retry-After;
//   retries      only of what another try may mend, each after a wait drawn from
//                [0, min(60 s, base * 2^k)];
//   Retry-After  a 429 or 503 that asks for a pause pauses every worker's next request at the
//                site, never for less than the retry base, and the lookup goes again after it
//                without spending a retry; an ask longer than maxWait fails the lookup, and so
//                does being asked more than kMostWaitsPerLookup times;
//   breaker      after kBreakerLookups different names in a row found the site not there (no
//                reply at all, or a gateway's 502, 503, 504), with no reply between them,
//                nothing is sent but one probe (the next lookup's request) after 2 s, doubling
//                to 60 s; a lookup whose probe failed ends and makes room for the next line's.
//                Any reply closes it, and each lookup that failed while it was opening or open
//                is made once more: that second lookup's outcome is final, and its failure
//                counts for nothing more. A site that has been missing for giveUpAfter, or that
//                never gave a status line at all, is given up: every lookup not yet made comes
//                back Skipped with the reason, and the run ends;
//   pages        a not-filed page is an answer. When kControlCheckAfter pages in a row have no
//                details section, the run asks the site again about a name it vouches with:
//                the control domain, else one that came back filed earlier in the run. Filed
//                again: those pages stand. Without its filing: with another site to ask, the
//                site's page has changed and those lookups are made there; else the site is
//                blocking, those pages are failures and the breaker opens with that name as
//                its probe. A check that fails is no verdict: it is asked again later. With
//                nothing to vouch with, kBlockWarningAfter such pages only make a warning.
//
// Outcomes in doubt. Some outcomes cannot be judged when they come: a failure may be the first
// of an outage (it is then looked up once more), a page without details may be a block page.
// Holding the worker until the verdict would stall every run with fewer workers than the
// streak is long, so a lookup made with a key may end at once with its outcome marked
// `inDoubt`; the policy holds it, and the final outcome follows, once, through
// Events::settled under the same key: confirmed as it came, the outcome of the lookup made
// once more (put through Events::through, as a lookup is put through the history), or the
// failure it turned out to be. What is still held when the run's last lookup is over stands as
// it came: Finish hands it out. A lookup made without a key is never held.
//
// Several sites. Everything that belongs to one site (SiteHealth's pacing, pauses, breaker and
// streaks; its check; Site's held outcomes) is one Site. A lookup walks the run's sites in
// order: a lookup that failed at one (after its retries and waits there) goes on to the next.
// A site whose breaker is open is passed over while another serves, except when its probe is
// due. A site given up, or whose page changed, is left for the rest of the run, and what it
// still held is looked up at the others; the run gives up when its last site does.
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
    Blocking,      // the breaker is open: the name it vouched with lost its filing
    SlowingDown,   // the site's refusals set the pace: `gap` between requests
  };
  Kind kind = Kind::None;
  std::chrono::seconds left{0};  // until the next request may go, rounded up
  // While the site's refusals set the pace, the gap they set, whatever the kind; else 0.
  std::chrono::milliseconds gap{0};
  QString site;  // the site's name
};

class FetchPolicy {
 public:
  struct Events {
    // The final outcome of a lookup handed out in doubt under `key` (see above). Called on
    // the thread that settled it, maybe with the policy's lock held: hand over and return,
    // never call back into the policy.
    std::function<void(quint64 key, const LookupOutcome& outcome)> settled;
    // What Notice, GiveUpReason, BlockWarning or ChangedSites say may have changed. The same
    // rule.
    std::function<void()> changed;
    // A lookup made once more on a held outcome's behalf, put through what a front end puts
    // every lookup through (the history: keep, judge, confirm). Called without the lock, on
    // a worker's thread; may call `lookup` more than once. None: `lookup` as it is.
    std::function<LookupOutcome(const QString& domain,
                                const std::function<LookupOutcome()>& lookup)>
        through;
  };

  explicit FetchPolicy(const LookupSettings& settings, Events events = {});
  ~FetchPolicy();
  FetchPolicy(const FetchPolicy&) = delete;
  FetchPolicy& operator=(const FetchPolicy&) = delete;

  // One whole lookup of `domain`, on the calling (worker) thread. Never throws. A lookup the
  // policy never sent a request for, because the run was stopped or given up, comes back
  // Skipped with the reason. With a `key`, the outcome may come back in doubt, its final word
  // to follow through Events::settled under that key; without, it is final.
  LookupOutcome Lookup(const QString& domain, std::optional<quint64> key = std::nullopt);

  // The run's last lookup is over: what is still held stands as it came, and is handed out
  // here, by key, instead of through Events::settled.
  QList<std::pair<quint64, LookupOutcome>> Finish();

  // No request starts after this, and every wait ends at once; requests under way finish.
  void Stop();
  bool Stopped() const;
  // Requests sent and not yet answered.
  int RequestsUnderWay() const;

  SiteNotice Notice() const;
  // Why the run was given up: the reason its lines not looked up carry. Empty while it goes on.
  QString GiveUpReason() const;
  // A long streak of pages without the details section came at a site before any filed
  // answer, with nothing to vouch for the site: it may be blocking from the start.
  bool BlockWarning() const;
  // The described sites among those that made the warning, each with the keys of its
  // description that say where the answer is: a description that does not fit the site's pages
  // reads as such a streak too.
  struct WarnedSite {
    QString name;
    QString keys;
  };
  QList<WarnedSite> DescribedWarnedSites() const;
  // Why lookups went on from `site` to the next site: the reason of the last failure there,
  // or why it was left. Empty when none did.
  QString WhyPassedOver(const QString& site) const;

  // The sites whose pages have changed, in the order they were found; the run went on at the
  // other sites (`left`: always, since a run's last site is checked as blocking instead).
  struct ChangedSite {
    QString name;
    bool left = false;
  };
  QList<ChangedSite> ChangedSites() const;

  // The options the run began with.
  const FetchPolicyOptions& Options() const { return options_; }

 private:
  struct Site;
  struct Doubt;
  struct Ended;
  struct Tried;
  // One lookup: its ticket, the key its held outcome is settled under, and whether it may be
  // held at all.
  struct Job {
    quint64 ticket = 0;
    quint64 key = 0;
    bool mayHold = false;
  };
  enum class ControlState { NotAsked, Asking, Passed, Failed };
  // One lookup at one site: whether it is a lookup made once more (final, and counting for
  // nothing more), whether the site is the last the lookup may go to (a failure there is its
  // outcome, and may be held), and whether it may pass the site over when its breaker is open.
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
  LookupOutcome LookupAnywhere(const QString& domain, const Job& job, bool again);
  // With the lock held: the site a lookup goes to next, none of those in `tried`; none when
  // the run is over or no site is left to try.
  Choice Choose(const QList<const Site*>& tried);
  // Nullopt: passed over, its breaker open (only with `leg.mayPass`).
  std::optional<LookupOutcome> LookupAt(Site& site, const QString& domain, const Job& job, Leg leg);
  // Every try of one lookup: the answer, the failure it ended with, or nothing sent.
  // A control or check's tries (`control`) count once in the breaker's streak and are never
  // held.
  Ended Tries(Site& site, const QString& domain, const Job& job, bool control, Leg leg);
  // With the lock held: the failure a lookup ends with, held when `doubtful`.
  Ended EndFailed(Site& site, const Job& job, const QString& domain, const FetchedPage& page,
                  const QString& reason, bool doubtful, bool control, Leg leg);
  // One request once its turn has come; nullopt when none was sent. `mayPass`: a breaker that
  // is open and not due for its probe passes the lookup over (Tried::passed) rather than wait.
  std::optional<Tried> TryOnce(Site& site, const QString& domain, quint64 lookup, bool control,
                               Leg leg);
  // With the lock held: pages without details held for the check stand as they came, those
  // to requests sent before `sent` only (all when nullopt).
  void PagesStand(Site& site, std::optional<quint64> sent);
  // The open breaker's probe when the site seems to be blocking: the name it vouches with.
  void ProbeWithCheck(std::unique_lock<std::mutex>& lock, Site& site, quint64 sent);
  LookupOutcome LookupControl(Site& site, const QString& domain);
  // The control domain before the first lookup; the reason not to look up, or empty.
  QString AwaitControl(Site& site);
  // `sent`: the number of the answer's request at the site.
  LookupOutcome Answered(Site& site, const Job& job, const QString& domain, LookupOutcome outcome,
                         quint64 sent, Leg leg);
  // With the lock held, given back held: asks the site about its streak of pages without
  // details, and acts on what it says.
  void CheckSite(std::unique_lock<std::mutex>& lock, Site& site);
  // The name a site is checked with: the control domain, else a name it came back filed for.
  QString CheckName(const Site& site) const;
  void LookUpAgain(Site& site);
  // The lookups a site left behind, made at the sites still in the run.
  void LookUpElsewhere();
  LookupOutcome Through(const QString& domain, const std::function<LookupOutcome()>& lookup);
  // With the lock held.
  void Apply(Site& site, const SiteHealth::Change& change);
  void GiveUp(const QString& reason);
  // With the lock held: the site is left for the rest of the run; the run gives up with
  // `reason` when it was the last one.
  void Leave(Site& site, const QString& reason);
  // With the lock held: what a left site holds goes to the other sites.
  void MoveAway(Site& site);
  // With the lock held: a site other than `site` that the run still asks.
  bool OthersServe(const Site& site) const;
  // A verdict: the outcome is final.
  void Settle(quint64 key, LookupOutcome outcome);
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
