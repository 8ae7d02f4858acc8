// How lookups are made: where, within which limits, with how many tries. The window uses the
// defaults; tests and the command line inject.
#pragma once

#include "run/run_history.h"
#include "sites/lookup_site.h"
#include "wire/page_fetch.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvand {

class T1;

struct LookupSettings {
  LookupSite site;  // where lookups go and how its pages are read: the first site in force
  FetchLimits limits;
  int retries = 0;  // further tries of a failed fetch; the window makes none
  std::chrono::milliseconds retryPause{1000};  // before the first retry, doubled after each
  std::function<FetchedPage(const LookupRequest&, const FetchLimits&)> fetch = FetchPage;
  // Starts the worker on a thread; the system's reason when it refused to create one.
  std::function<std::optional<QString>(T1&)> startThread = DefaultStartThread;
  // The answers of earlier runs: each run opens it afresh. No path: none (the window's default).
  HistorySettings history;

  static std::optional<QString> DefaultStartThread(T1& worker);
};

}  // namespace corvand
