/*
 * Splits a list's indexes into those a run asks, those served from stored answers, and those left
 * waiting. Undated or future-dated answers come first, then those at least maxAge old, oldest
 * first. Young ones then top up the ask to the list's share of the time since its newest answer,
 * and the budget cuts from the end.
 */
#include "run/due_plan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvand {

using Clock = std::chrono::system_clock;

DuePlan PlanDue(const QList<std::optional<Clock::time_point>>& answered, Clock::time_point now,
                std::chrono::seconds maxAge, std::optional<int> budget) {
  QList<int> unknown;
  QList<int> due;
  QList<int> young;
  std::optional<Clock::time_point> newest;
  for (int i = 0; i < answered.size(); ++i) {
    const std::optional<Clock::time_point>& time = answered[i];
    // An answer dated ahead of the clock was kept while a clock was wrong: its age is unknown.
    if (!time || *time > now) {
      unknown.append(i);
      continue;
    }
    newest = std::max(newest.value_or(*time), *time);
    (now - *time >= maxAge ? due : young).append(i);
  }
  const auto oldestFirst = [&answered](int a, int b) { return *answered[a] < *answered[b]; };
  std::stable_sort(due.begin(), due.end(), oldestFirst);
  std::stable_sort(young.begin(), young.end(), oldestFirst);

  DuePlan plan;
  plan.ask = unknown + due;
  if (newest && maxAge.count() > 0) {
    // With 10,000 domains, the newest answered a day ago and a 30-day age, the share is
    // floor(10000 × 1 ÷ 30) = 333. Capping `since` at maxAge keeps the share within the list's
    // size.
    const double since =
        std::chrono::duration<double>(std::min<Clock::duration>(now - *newest, maxAge)).count();
    // Rounded down: a run seconds after another has no share at all.
    const auto share = static_cast<qsizetype>(std::floor(
        static_cast<double>(answered.size()) * since / static_cast<double>(maxAge.count())));
    for (qsizetype i = 0; plan.ask.size() < share && i < young.size(); ++i) {
      plan.ask.append(young[i]);
    }
  }
  if (budget && plan.ask.size() > *budget) plan.ask.resize(*budget);
  std::vector<bool> asked(static_cast<size_t>(answered.size()), false);
  for (const int i : std::as_const(plan.ask)) asked[static_cast<size_t>(i)] = true;
  // An index left unasked is served if it has an answer dated at or before now; with none, or one
  // dated ahead, it waits.
  for (int i = 0; i < answered.size(); ++i) {
    if (asked[static_cast<size_t>(i)]) continue;
    (answered[i] && *answered[i] <= now ? plan.served : plan.waiting).append(i);
  }
  return plan;
}

}  // namespace corvand
