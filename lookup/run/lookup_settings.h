// How lookups are made: where, within which limits, and how politely and persistently (the
// fetch policy's options). The window reads them from its settings file, the command line
// from its options; tests inject the fetch, the clock and the thread start.
#pragma once

#include "run/fetch_policy_options.h"
#include "run/policy_clock.h"
#include "run/run_history.h"
#include "sites/lookup_site.h"
#include "wire/page_fetch.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvand {

class FetchPolicy;
class T1;

struct LookupSettings {
  LookupSite site;  // where lookups go and how its pages are read: the first site in force
  FetchLimits limits;
  FetchPolicyOptions policy;
  std::function<FetchedPage(const LookupRequest&, const FetchLimits&)> fetch = FetchPage;
  // The time, the waits and the random draws of the fetch policy.
  std::shared_ptr<PolicyClock> clock = PolicyClock::System();
  // The run's fetch policy, which the run controller sets in the copy it hands its workers at
  // Start. A worker given none makes one of its own for its one lookup.
  std::shared_ptr<FetchPolicy> runPolicy;
  // Starts the worker on a thread; the system's reason when it refused to create one.
  std::function<std::optional<QString>(T1&)> startThread = DefaultStartThread;
  // The answers of earlier runs: each run opens it afresh. No path: none (the window's default).
  HistorySettings history;
  // A result line from the history ends in "(cached TIME)": the command line's lines say where
  // an answer came from; the window shows it as any other answer.
  bool resultLinesSayCached = true;

  static std::optional<QString> DefaultStartThread(T1& worker);
};

}  // namespace corvand
