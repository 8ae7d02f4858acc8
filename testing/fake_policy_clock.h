// A clock for the fetch policy in tests and benchmarks: its time moves only when a wait asks it
// to (Jump) or when the test moves it (Manual), so a 60 s outage or a 300 s Retry-After runs in
// milliseconds, and its random draws are the test's.
//
//   auto clock = std::make_shared<test::FakePolicyClock>();   // every wait jumps to its end
//   settings.clock = clock;
//   ... run ...
//   EXPECT_EQ(clock->Elapsed(), 62s);
#pragma once

#include "run/policy_clock.h"

#include <QList>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

namespace corvand::test {

class FakePolicyClock final : public PolicyClock {
 public:
  enum class Mode {
    Jump,    // a wait moves the time to its end and returns at once
    Manual,  // a wait lasts until the test has moved the time past its end (or a wake-up)
  };
  explicit FakePolicyClock(Mode mode = Mode::Jump) : mode_(mode) {}

  PolicyTime Now() const override {
    const std::lock_guard lock(mutex_);
    return now_;
  }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 PolicyTime until) override {
    std::function<void(PolicyTime)> onJump;
    {
      const std::lock_guard guard(mutex_);
      if (now_ >= until) return;
      if (mode_ == Mode::Jump) {
        now_ = until;
        jumpedTo_.append(std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart));
        onJump = onJump_;
      }
    }
    if (mode_ == Mode::Jump) {
      // The world the test keeps moves with the time before the waiter goes on (a site that
      // comes back after its outage, say), however fast the jumps come.
      if (onJump) onJump(until);
      return;
    }
    // Manual: the policy re-checks the time after every return, so a short real wait that may
    // miss a wake-up costs only a turn of its loop.
    wake.wait_for(lock, std::chrono::milliseconds(2));
  }

  // Draws come from `draws` in turn, the last one repeating; 0.5 until set.
  double Random() override {
    const std::lock_guard lock(mutex_);
    if (draws_.isEmpty()) return 0.5;
    if (draws_.size() > 1) return draws_.takeFirst();
    return draws_.first();
  }
  void SetDraws(QList<double> draws) {
    const std::lock_guard lock(mutex_);
    draws_ = std::move(draws);
  }

  // Jump: called on the waiting thread after each jump, with the new time; it must not wait
  // on the policy.
  void OnJump(std::function<void(PolicyTime now)> hook) {
    const std::lock_guard lock(mutex_);
    onJump_ = std::move(hook);
  }

  void Advance(std::chrono::milliseconds span) {
    const std::lock_guard lock(mutex_);
    now_ += span;
  }
  // Time moved since the clock was made.
  std::chrono::milliseconds Elapsed() const {
    const std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart);
  }
  // Jump: the times each jump moved the clock to, since it was made. Every one is the end of
  // a wait that nothing else had reached, so where waits are only for turns these are the
  // moments requests started.
  QList<std::chrono::milliseconds> JumpedTo() const {
    const std::lock_guard lock(mutex_);
    return jumpedTo_;
  }

 private:
  // Far from zero, so that no time the policy computes falls before the clock's epoch.
  static constexpr PolicyTime kStart = PolicyTime{} + std::chrono::hours(24);

  const Mode mode_;
  mutable std::mutex mutex_;
  PolicyTime now_ = kStart;
  QList<double> draws_;
  std::function<void(PolicyTime)> onJump_;
  QList<std::chrono::milliseconds> jumpedTo_;
};

}  // namespace corvand::test
