// How the command line's lookups reach the site: requests kept apart, for polite use of
// someone else's server, failed ones tried again, and all of it ended at once by a stop.
#pragma once

#include "run/lookup_settings.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvand {

using FetchFunction = decltype(LookupSettings::fetch);

// Shared by every fetch of one run. After Stop no request starts, and every wait for a turn
// or a retry ends at once; requests already sent run to their end.
class FetchStop {
 public:
  void Stop();
  bool Stopped() const;
  // Waits until `until` or the stop, whichever comes first; true when stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point until) const;
  // Requests sent and not yet answered.
  int RequestsUnderWay() const;

 private:
  friend class RequestUnderWay;
  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_;
  bool stop_ = false;
  int underWay_ = 0;
};

struct FetchPace {
  std::chrono::milliseconds interval{0};       // least time between the starts of two requests
  int retries = 0;                             // further tries of a failed fetch
  std::chrono::milliseconds retryPause{1000};  // before the first retry, doubled after each
};

// What a fetch that never sent its request says; the lookup counts as not looked up.
inline const QString kNotSentReason = QStringLiteral("not looked up: the run was stopped");

// A fetch that starts no request sooner than `pace.interval` after the previous one started,
// whichever worker (or retry) makes it; the first goes out at once. A failed fetch is tried
// again up to `pace.retries` times, the pauses doubling up to a minute. Once `stop` is
// stopped, a fetch that has sent nothing fails with kNotSentReason, and one whose retry was
// still to come keeps its last failure.
FetchFunction PacedFetch(FetchFunction inner, const FetchPace& pace,
                         std::shared_ptr<FetchStop> stop);

}  // namespace corvand
