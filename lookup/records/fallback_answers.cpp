/*
 * Tallies, per site, the lookups that site answered live in a run, then reports those answered by
 * any site after the first. Begin sets the order and zeroes the tallies, Count adds each final
 * outcome, and Fallbacks reads the tallies.
 */
#include "records/fallback_answers.h"

namespace corvand {

void FallbackCount::Begin(QStringList sites) {
  sites_ = std::move(sites);
  answered_ = QList<int>(sites_.size(), 0);
}

void FallbackCount::Count(const LookupOutcome& outcome) {
  switch (outcome.status) {
    case LookupOutcome::Status::Filed:
    case LookupOutcome::Status::NotFiled:
    case LookupOutcome::Status::NoDetails:
      break;
    case LookupOutcome::Status::Failed:
    case LookupOutcome::Status::Skipped:
      return;
  }
  // Answers from the history, and outcomes that name no site, are not counted.
  if (outcome.cachedAt || outcome.site.isEmpty()) return;
  qsizetype index = sites_.indexOf(outcome.site);
  if (index < 0) {
    // A site the run was not told of still answered: said after the others.
    sites_.append(outcome.site);
    answered_.append(0);
    index = sites_.size() - 1;
  }
  ++answered_[index];
}

QList<FallbackAnswers> FallbackCount::Fallbacks(
    const std::function<QString(const QString& site)>& whyPassedOver) const {
  QList<FallbackAnswers> fallbacks;
  qsizetype unnamed = 0;  // the first site whose reason has not been given
  // Starting at 1 leaves out the first site, which no lookup went on from.
  for (qsizetype i = 1; i < sites_.size(); ++i) {
    if (answered_[i] == 0) continue;
    FallbackAnswers answers{sites_[i], answered_[i], {}};
    // unnamed carries over between sites, so each earlier site's reason goes only to the next site
    // that answered: with A, B, C where only C answered, C's entry lists A and B.
    for (; unnamed < i; ++unnamed) {
      const QString reason = whyPassedOver ? whyPassedOver(sites_[unnamed]) : QString();
      if (!reason.isEmpty()) answers.passedOver.append({sites_[unnamed], reason});
    }
    fallbacks.append(std::move(answers));
  }
  return fallbacks;
}

}  // namespace corvand
