#include "paced_fetch.h"

#include <algorithm>
#include <optional>

namespace corvand {

// Counts one request as under way for as long as it lives.
class RequestUnderWay {
 public:
  explicit RequestUnderWay(FetchStop& stop) : stop_(stop) {
    const std::lock_guard lock(stop_.mutex_);
    ++stop_.underWay_;
  }
  ~RequestUnderWay() {
    const std::lock_guard lock(stop_.mutex_);
    --stop_.underWay_;
  }
  RequestUnderWay(const RequestUnderWay&) = delete;
  RequestUnderWay& operator=(const RequestUnderWay&) = delete;

 private:
  FetchStop& stop_;
};

void FetchStop::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
}

bool FetchStop::Stopped() const {
  const std::lock_guard lock(mutex_);
  return stop_;
}

bool FetchStop::WaitUntil(std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mutex_);
  return stopped_.wait_until(lock, until, [this] { return stop_; });
}

int FetchStop::RequestsUnderWay() const {
  const std::lock_guard lock(mutex_);
  return underWay_;
}

namespace {

// Longer pauses between retries help nobody: a site that is down for a minute is down.
constexpr std::chrono::milliseconds kLongestRetryPause{60'000};

class Pacer {
 public:
  explicit Pacer(std::chrono::milliseconds interval) : interval_(interval) {}

  // Waits for this request's turn; false when the stop came first. The lock is held through
  // the wait, so turns are taken one at a time and the spacing holds between the moments
  // requests really start.
  bool AwaitTurn(const FetchStop& stop) {
    const std::lock_guard lock(mutex_);
    if (last_ && stop.WaitUntil(*last_ + interval_)) return false;
    if (stop.Stopped()) return false;
    last_ = std::chrono::steady_clock::now();
    return true;
  }

 private:
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

FetchedPage NotSent() {
  FetchedPage page;
  page.failureReason = kNotSentReason;
  return page;
}

}  // namespace

FetchFunction PacedFetch(FetchFunction inner, const FetchPace& pace,
                         std::shared_ptr<FetchStop> stop) {
  auto pacer = std::make_shared<Pacer>(std::max(pace.interval, std::chrono::milliseconds::zero()));
  return [pacer, pace, stop = std::move(stop), inner = std::move(inner)](
             const LookupRequest& request, const FetchLimits& limits) {
    std::optional<FetchedPage> page;
    std::chrono::milliseconds pause = pace.retryPause;
    for (int attempt = 0; attempt <= pace.retries && !(page && page->ok); ++attempt) {
      if (page) {
        if (stop->WaitUntil(std::chrono::steady_clock::now() + pause)) break;
        pause = std::min(pause * 2, kLongestRetryPause);
      }
      if (!pacer->AwaitTurn(*stop)) break;
      const RequestUnderWay underWay(*stop);
      page = inner(request, limits);
    }
    return page ? *std::move(page) : NotSent();
  };
}

}  // namespace corvand
