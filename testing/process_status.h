// The process's own figures from /proc, for long runs: resident memory and threads, now and at
// their peak, and the lookup workers' threads among them.
#pragma once

#include <atomic>
#include <thread>

namespace corvand::test {

struct ProcessStatus {
  long residentKb = 0;      // VmRSS
  long peakResidentKb = 0;  // VmHWM: the kernel's own high-water mark
  int threads = 0;
};

ProcessStatus ReadProcessStatus();

// Threads of this process running a lookup worker: a QThread names its thread after its class.
int WorkerThreads();

// Samples every few milliseconds on a thread of its own, which it leaves out of the counts, so
// a peak between two events of a run is still seen.
class ThreadSampler {
 public:
  ThreadSampler();
  ~ThreadSampler();
  ThreadSampler(const ThreadSampler&) = delete;
  ThreadSampler& operator=(const ThreadSampler&) = delete;

  int MostThreads() const { return mostThreads_.load(); }
  int MostWorkerThreads() const { return mostWorkers_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> mostThreads_{0};
  std::atomic<int> mostWorkers_{0};
  std::thread thread_;
};

}  // namespace corvand::test
