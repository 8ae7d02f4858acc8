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

// Threads of this process that run lookup workers: the run controller's pool names them
// "corvand::T1".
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
  // What the sampling itself has cost the process, so a figure of the process's processor
  // time or context switches can leave it out: as of the last sample.
  double CpuSeconds() const { return cpuNs_.load() / 1e9; }
  long Switches() const { return switches_.load(); }
  long VoluntarySwitches() const { return voluntarySwitches_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> mostThreads_{0};
  std::atomic<int> mostWorkers_{0};
  std::atomic<long long> cpuNs_{0};
  std::atomic<long> switches_{0};
  std::atomic<long> voluntarySwitches_{0};
  std::thread thread_;
};

}  // namespace corvand::test
