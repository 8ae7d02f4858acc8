/*
 * Backs PolicyClock with the machine's steady clock. A condition-variable wait on the caller's
 * lock, and a 64-bit Mersenne Twister seeded once from random_device.
 */
#include "run/policy_clock.h"

#include <random>

namespace corvand {
namespace {

class SystemClock final : public PolicyClock {
 public:
  PolicyTime Now() const override { return std::chrono::steady_clock::now(); }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 PolicyTime until) override {
    wake.wait_until(lock, until);
  }

  double Random() override {
    const std::lock_guard lock(mutex_);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator_);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 generator_{std::random_device{}()};
};

}  // namespace

std::shared_ptr<PolicyClock> PolicyClock::System() {
  // Built once, on the first call, and shared by every caller. Its generator is therefore shared
  // too, which is why Random takes the mutex.
  static const std::shared_ptr<PolicyClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace corvand
