// Which domains of a watched list a run looks up when it looks up only what is due: a domain
// whose answer is the maximum age old or older, or that has none (or one dated ahead of the
// clock), oldest first, at most a budget of them. So a list of 10,000 names with a 30-day age
// and a budget of 400 asks 400 a day until every name has an answer, instead of 10,000.
//
// Pace: a list looked up in a burst would be due in the same burst again, and each cycle would
// ask the budget for some days and nothing for others. When fewer domains are due than the
// list's even share of the time since its newest answer (its size × that time ÷ the age), the
// oldest of the others are asked too, up to that share: the load settles at the share (about
// 333 a day for that list), and every answer stays younger than the age. A run right after
// another, as one that goes on after an interruption, has no share, and asks nothing twice.
// Pure.
#pragma once

#include <QList>
#include <chrono>
#include <optional>

namespace corvand {

struct DuePlan {
  QList<int> ask;      // indexes to look up, oldest first (never answered first)
  QList<int> served;   // indexes answered from the history, whatever their age
  QList<int> waiting;  // never answered and over the budget: left for a later run
};

// `answered`: per domain, when its stored answer was last given; nullopt: none. No budget: every
// domain due (and the pace's share) is asked.
DuePlan PlanDue(const QList<std::optional<std::chrono::system_clock::time_point>>& answered,
                std::chrono::system_clock::time_point now, std::chrono::seconds maxAge,
                std::optional<int> budget);

}  // namespace corvand
