// The outcomes the fetch policy holds until it can judge them: made once more after an outage
// or at another site, settled under their key, and handed out as they stand at the run's end.
#include "run/fetch_policy.h"

#include "run/fetch_policy_parts.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvand {

using namespace fetch_policy_detail;
using std::chrono::milliseconds;

QList<std::pair<quint64, LookupOutcome>> FetchPolicy::Finish() {
  const std::lock_guard lock(mutex_);
  QList<Doubt> held = std::exchange(moved_, {});
  for (const std::unique_ptr<Site>& site : sites_) {
    for (QList<Doubt>* list : {&site->failed, &site->lookAgain, &site->noDetails}) {
      held += std::exchange(*list, {});
    }
  }
  std::sort(held.begin(), held.end(), [](const Doubt& a, const Doubt& b) { return a.key < b.key; });
  QList<std::pair<quint64, LookupOutcome>> standing;
  for (Doubt& doubt : held) {
    doubt.outcome.inDoubt = false;
    standing.append({doubt.key, std::move(doubt.outcome)});
  }
  return standing;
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
    // Once more, and final: if the run stops first, that lookup comes back skipped, and the
    // failure it was held for stands.
    const Job job{doubt.ticket, doubt.key, false};
    LookupOutcome outcome = Through(doubt.domain, [&] {
      return LookupAt(site, doubt.domain, job, Leg{.again = true}).value_or(doubt.outcome);
    });
    if (outcome.status == LookupOutcome::Status::Skipped) outcome = doubt.outcome;
    Settle(doubt.key, std::move(outcome));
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
    const Job job{doubt.ticket, doubt.key, false};
    LookupOutcome outcome =
        Through(doubt.domain, [&] { return LookupAnywhere(doubt.domain, job, /*again=*/true); });
    if (outcome.status == LookupOutcome::Status::Skipped) outcome = doubt.outcome;
    Settle(doubt.key, std::move(outcome));
  }
}

LookupOutcome FetchPolicy::Through(const QString& domain,
                                   const std::function<LookupOutcome()>& lookup) {
  return events_.through ? events_.through(domain, lookup) : lookup();
}

void FetchPolicy::MoveAway(Site& site) {
  // Each held outcome is in one list only, so none is looked up twice.
  for (QList<Doubt>* held : {&site.failed, &site.lookAgain, &site.noDetails}) {
    moved_ += *held;
    held->clear();
  }
}

void FetchPolicy::Settle(quint64 key, LookupOutcome outcome) {
  outcome.inDoubt = false;
  if (events_.settled) events_.settled(key, outcome);
}

}  // namespace corvand
