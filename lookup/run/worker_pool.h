// Long-lived threads for the lookup workers. A thread is made only when a job would otherwise
// wait for one, so a run never has more threads than it had workers under way at once; a thread
// whose job is done takes the next, and leaves after an idle time, when its owner says the
// threads are not needed any more (a run is over), or when the pool shuts down.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace corvand {

class WorkerPool {
 public:
  // What a pool thread runs. The job outlives its time on the thread: the pool never frees it.
  class Job {
   public:
    // On the pool thread. Must not throw.
    virtual void Work() = 0;
    // On the same thread, right after Work, with the thread already counted as free: for what
    // must not keep a thread from the next job, such as handing the end over. Must not throw,
    // nor wait for the pool's owner (which may be waiting for this thread to leave).
    virtual void AfterWork() = 0;
    // Instead of both, on the owner's thread, when the pool shut down before the job began.
    virtual void Dropped() = 0;

   protected:
    ~Job() = default;
  };

  static constexpr std::chrono::milliseconds kDefaultIdleTime{5000};

  // `threadName` names every thread for the system's tools (15 bytes at most are kept).
  explicit WorkerPool(const char* threadName,
                      std::chrono::milliseconds idleTime = kDefaultIdleTime);
  // Shuts down.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The rest is for the owner's thread.

  // Makes sure a thread will be free for one more job: one that is idle and not promised yet,
  // or a new one. The system's reason when it refused a new thread; nothing is promised then.
  std::optional<QString> Reserve();
  // Gives a promised thread back, for a job that will not come.
  void Unreserve();
  // Hands a job to the thread promised to it. False when the pool has shut down: the job then
  // neither runs nor is dropped, and stays the caller's.
  bool Launch(Job& job);

  // Every thread that is neither running a job nor promised to one leaves now, not after the
  // idle time; returns once they have gone, and the memory the allocator kept for them has been
  // given back to the system.
  void ReleaseIdle();
  // No job is taken any more: idle threads leave and are waited for, jobs not yet begun are
  // dropped, and a thread still running a job leaves when it is done, on its own.
  void Shutdown();

  // Threads made and not yet left.
  int Threads() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace corvand
