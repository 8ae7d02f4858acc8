// The fetch policy's own parts, shared by the files it is cut into (the walk and the tries;
// the pages and the checks; the held outcomes): what it keeps of each site and lookup, and the
// small helpers they share. Not for use outside the policy.
#pragma once

#include "run/fetch_policy.h"
#include "run/messages.h"
#include "run/site_session.h"

#include <QList>
#include <exception>

namespace corvand {

// An outcome handed out in doubt, held until its verdict.
struct FetchPolicy::Doubt {
  quint64 ticket = 0;
  quint64 key = 0;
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
  std::unique_ptr<SiteSession> session;  // how it is asked: first request, cookies, reading
  QList<Doubt> failed;                   // failures awaiting the breaker's verdict
  QList<Doubt> lookAgain;  // failed while the breaker opened: made once more once it closes
  QList<Doubt> noDetails;  // pages without the details section, awaiting the site's check
  bool checking = false;   // the site is being asked about a streak
  // A check that could not ask asks again no sooner than this.
  std::optional<PolicyTime> recheckAt;
  int checkFailures = 0;
  QString knownGood;  // a name this site came back filed for in this run
  ControlState control = ControlState::NotAsked;
  bool warned = false;
  bool pageChanged = false;
  bool left = false;   // for the rest of the run
  QString passedOver;  // why lookups went on from here to the next site
};

// How one lookup's tries ended.
struct FetchPolicy::Ended {
  enum class Kind { NotSent, Passed, Answer, Failure };
  Kind kind = Kind::NotSent;
  FetchedPage page;       // the answer, or the last failure
  LookupOutcome failure;  // a failure's outcome, held or not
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

namespace fetch_policy_detail {

using namespace Qt::StringLiterals;

// The control domain's and the check's tries count once in the breaker's streak.
constexpr quint64 kControlLookup = ~quint64{0};

inline LookupOutcome NotLookedUp(const QString& domain, const QString& reason) {
  LookupOutcome outcome;
  outcome.status = LookupOutcome::Status::Skipped;
  outcome.domain = domain;
  outcome.failureReason = reason;
  return outcome;
}

// Judging only fails when memory runs out; the lookup then failed like any other.
inline LookupOutcome Judge(const QString& domain, const FetchedPage& page, const LookupSite& site) {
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

inline QString StatusWords(const LookupOutcome& outcome) {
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

inline std::chrono::seconds RoundedUp(PolicyTime from, PolicyTime to) {
  if (to <= from) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(to - from);
}

}  // namespace fetch_policy_detail

}  // namespace corvand
