/*
 * Reads, for each planned lookup, the first site's latest stored answer from the history, lets
 * PlanDue split the lookups into served, waiting and asked ones, and rewrites the plan. Served
 * lines get preset records marked cached, waiting lines get skipped records, and only the asked
 * lookups stay in lookups and lineOfLookup, in the order due.ask gives them.
 */
#include "due_lines.h"

#include "history/history_store.h"
#include "run/due_plan.h"
#include "wire/request.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

QString WaitingReason(int budget) {
  return u"not looked up yet: over the --budget of "_s + QString::number(budget) +
         u" lookups; a later run asks it"_s;
}

void ApplyDue(LinePlan& plan, const CliOptions& options,
              const std::function<void(const QString&)>& warn) {
  const HistorySettings& history = options.history;
  // Without --due, a maximum age or any site there is nothing to judge against, and the plan is
  // left whole.
  if (!history.due || !history.maxAge || options.sites.isEmpty()) return;
  HistoryOptions storeOptions;
  if (history.clock) storeOptions.clock = history.clock;
  storeOptions.busyTimeout = history.busyTimeout;
  storeOptions.warn = [&warn](const HistoryWarning& warning) {
    if (warn) warn(warning.text);
  };
  const std::unique_ptr<HistoryStore> store = HistoryStore::Open(history.path, storeOptions);
  // The cache serves the first site's answers; so they are what is due.
  const LookupSite& site = options.sites.first();
  const QString key = SiteAddress(site.endpoint);
  QList<std::optional<StoredAnswer>> stored;
  QList<std::optional<Clock::time_point>> answered;
  stored.reserve(plan.lookups.size());
  answered.reserve(plan.lookups.size());
  for (qsizetype i = 0; i < plan.lookups.size(); ++i) {
    stored.append(store->Latest(plan.lookups[i], key));
    // Only the time of the last answer goes to PlanDue; a lookup never answered passes nullopt.
    answered.append(stored.last() ? std::optional(stored.last()->lastSeen) : std::nullopt);
  }
  const DuePlan due = PlanDue(answered, storeOptions.clock(), *history.maxAge, history.budget);

  for (const int i : due.served) {
    // The due indices count lookups, not input lines; lineOfLookup maps them back, and records
    // number lines from 1.
    const int line = plan.lineOfLookup[i];
    const StoredAnswer& answer = *stored[i];
    LineRecord record;
    record.lineNumber = line + 1;
    record.domain = plan.domains.value(line);
    switch (answer.answer.status) {
      case AnswerStatus::Filed:
        record.status = LookupOutcome::Status::Filed;
        record.number = answer.answer.number;
        break;
      case AnswerStatus::NotFiled:
        record.status = LookupOutcome::Status::NotFiled;
        break;
      case AnswerStatus::NoDetails:
        record.status = LookupOutcome::Status::NoDetails;
        break;
    }
    if (options.sitesDescribed) record.site = site.name;
    record.cachedAt = answer.lastSeen;
    plan.preset.insert(line, record);
  }
  for (const int i : due.waiting) {
    const int line = plan.lineOfLookup[i];
    LineRecord record;
    record.lineNumber = line + 1;
    record.domain = plan.domains.value(line);
    record.status = LookupOutcome::Status::Skipped;
    record.reason = WaitingReason(history.budget.value_or(0));
    plan.preset.insert(line, record);
  }
  // Added to rather than set, so a waiting count the plan already holds is kept.
  plan.waiting += static_cast<int>(due.waiting.size());
  ListText lookups;
  QList<int> lineOfLookup;
  lookups.reserve(due.ask.size(), 0);
  lineOfLookup.reserve(due.ask.size());
  for (const int i : due.ask) {
    lookups.append(plan.lookups.at(i));
    lineOfLookup.append(plan.lineOfLookup[i]);
  }
  // Both lists are rebuilt from the same indices, so lookups and lineOfLookup stay the same
  // length, index for index.
  plan.lookups = std::move(lookups);
  plan.lineOfLookup = std::move(lineOfLookup);
}

}  // namespace corvand
