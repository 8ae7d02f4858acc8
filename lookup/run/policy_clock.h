// What the fetch policy asks of its host: the time, a wait that a change can cut short, and a
// random draw. The policy never reads a clock or sleeps on its own, so a test hands it a clock
// of its own and a 60 s outage or a 300 s Retry-After runs in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvand {

using PolicyTime = std::chrono::steady_clock::time_point;

class PolicyClock {
 public:
  virtual ~PolicyClock() = default;

  // Thread-safe.
  virtual PolicyTime Now() const = 0;
  // Called with `lock` held on `wake`'s mutex: returns once the clock has reached `until`, or
  // earlier when `wake` is notified (or spuriously); the caller checks again what it waits for.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         PolicyTime until) = 0;
  // A number drawn uniformly from [0, 1); thread-safe.
  virtual double Random() = 0;

  // The machine's steady clock, a condition-variable wait and a seeded generator.
  static std::shared_ptr<PolicyClock> System();
};

}  // namespace corvand
