#include "run/run_history.h"

#include "history/history_store.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

LookupOutcome WithChange(LookupOutcome outcome, const ObservedChange& observed) {
  if (observed.step.action != ChangeStep::Action::Report) return outcome;
  outcome.change = observed.step.kind;
  if (observed.previous) outcome.previous = observed.previous->answer;
  return outcome;
}

}  // namespace

RunHistory::RunHistory(const HistorySettings& settings, const LookupSite& site, Warn warn,
                       const QList<LookupSite>& fallbackSites)
    : settings_(settings), site_(SiteAddress(site.endpoint)), siteName_(site.name) {
  for (const LookupSite& other : fallbackSites) {
    fallbackKeys_.insert(other.name, SiteAddress(other.endpoint));
  }
  HistoryOptions options;
  if (settings_.clock) options.clock = settings_.clock;
  options.busyTimeout = settings_.busyTimeout;
  options.batchAnswers = settings_.batchAnswers;
  options.batchTime = settings_.batchTime;
  options.noticeSinks = settings_.noticeSinks;
  options.warn = [warn = std::move(warn)](const HistoryWarning& warning) {
    if (warn) warn(warning.text);
  };
  store_ = HistoryStore::Open(settings_.path, std::move(options));
}

RunHistory::~RunHistory() = default;

bool RunHistory::IsOn() const {
  return store_->IsOn();
}

void RunHistory::Flush() {
  store_->Flush();
}

void RunHistory::Close() {
  store_->Close();
}

LookupOutcome RunHistory::Cached(const QString& domain, const StoredAnswer& stored) const {
  LookupOutcome outcome;
  outcome.domain = domain;
  outcome.site = siteName_;
  switch (stored.answer.status) {
    case AnswerStatus::Filed:
      outcome.status = LookupOutcome::Status::Filed;
      // As the extraction gives it: the blank that separates it from the domain first.
      outcome.value = u' ' + stored.answer.number;
      break;
    case AnswerStatus::NotFiled:
      outcome.status = LookupOutcome::Status::NotFiled;
      break;
    case AnswerStatus::NoDetails:
      outcome.status = LookupOutcome::Status::NoDetails;
      break;
  }
  outcome.cachedAt = stored.lastSeen;
  return outcome;
}

LookupOutcome RunHistory::Through(const QString& domain, const Lookup& lookup,
                                  const Lookup& confirm) {
  if (!store_->IsOn()) return lookup();
  // With --due the plan chose every lookup before the run, the pace's early ones included.
  if (settings_.maxAge && !settings_.refresh && !settings_.due) {
    if (const std::optional<StoredAnswer> fresh = store_->Fresh(domain, site_, *settings_.maxAge)) {
      return Cached(domain, *fresh);
    }
  }
  return Kept(domain, lookup(), confirm ? &confirm : &lookup);
}

LookupOutcome RunHistory::Again(const QString& domain, const Lookup& lookup) {
  if (!store_->IsOn()) return lookup();
  return Kept(domain, lookup(), &lookup);
}

LookupOutcome RunHistory::Kept(const QString& domain, LookupOutcome outcome, const Lookup* again) {
  if (outcome.status == LookupOutcome::Status::Skipped) return outcome;
  // The fetch policy has yet to give its verdict (a failure that may be an outage's, an answer
  // without a filing that may be a block page's): nothing is kept or judged on its word.
  if (outcome.inDoubt || outcome.cachedAt) return outcome;
  // After a fallback the answer is the other site's, kept and judged under its own address.
  const QString key = KeyOf(outcome);
  if (key.isEmpty()) return outcome;
  if (!settings_.reportChanges && settings_.noticeSinks.isEmpty()) {
    if (const std::optional<Answer> answer = AnswerOf(outcome)) {
      store_->Record(domain, key, *answer);
    }
    return outcome;
  }
  const QString siteName = outcome.site.isEmpty() ? siteName_ : outcome.site;
  ObservedChange observed = store_->Observe(domain, key, {AnswerOf(outcome), false}, siteName);
  if (observed.step.action == ChangeStep::Action::Confirm) {
    if (!again) return outcome;
    // The first word may be the site's bad moment; the second, asked for at once, decides.
    LookupOutcome second = (*again)();
    if (second.status == LookupOutcome::Status::Skipped) return second;
    // A confirming word from another site (this one failed meanwhile) says nothing of this
    // site's filing: the first word stands, unconfirmed, and is reported as it came.
    if (KeyOf(second) != key || second.inDoubt) return outcome;
    outcome = std::move(second);
    observed = store_->Observe(domain, key, {AnswerOf(outcome), true}, siteName);
  }
  return WithChange(std::move(outcome), observed);
}

QString RunHistory::KeyOf(const LookupOutcome& outcome) const {
  if (outcome.site.isEmpty() || outcome.site == siteName_) return site_;
  return fallbackKeys_.value(outcome.site);
}

std::optional<Answer> AnswerOf(const LookupOutcome& outcome) {
  switch (outcome.status) {
    case LookupOutcome::Status::Filed:
      // The number as the records write it, without the blank the extraction puts before it.
      return Answer{AnswerStatus::Filed,
                    outcome.value.startsWith(u' ') ? outcome.value.mid(1) : outcome.value};
    case LookupOutcome::Status::NotFiled:
      return Answer{AnswerStatus::NotFiled, {}};
    case LookupOutcome::Status::NoDetails:
      return Answer{AnswerStatus::NoDetails, {}};
    case LookupOutcome::Status::Failed:
    case LookupOutcome::Status::Skipped:
      break;
  }
  return std::nullopt;
}

QString ChangeOldText(const LookupOutcome& outcome) {
  return outcome.previous ? AnswerText(*outcome.previous) : QString();
}

QString ChangeNewText(const LookupOutcome& outcome) {
  const std::optional<Answer> now = AnswerOf(outcome);
  return now ? AnswerText(*now) : QString();
}

}  // namespace corvand
