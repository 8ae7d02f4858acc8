#include "paced_fetch.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvand {

namespace {

class Pacer {
 public:
  explicit Pacer(std::chrono::milliseconds interval) : interval_(interval) {}

  // Waits for this request's turn. The lock is held through the wait, so turns are taken one
  // at a time and the spacing holds between the moments requests really start.
  void AwaitTurn() {
    const std::lock_guard lock(mutex_);
    if (last_) std::this_thread::sleep_until(*last_ + interval_);
    last_ = std::chrono::steady_clock::now();
  }

 private:
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace

FetchFunction PacedFetch(FetchFunction inner, std::chrono::milliseconds interval) {
  if (interval <= std::chrono::milliseconds::zero()) return inner;
  auto pacer = std::make_shared<Pacer>(interval);
  return
      [pacer, inner = std::move(inner)](const LookupRequest& request, const FetchLimits& limits) {
        pacer->AwaitTurn();
        return inner(request, limits);
      };
}

}  // namespace corvand
