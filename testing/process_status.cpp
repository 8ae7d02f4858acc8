/*
 * Reads this process's memory and thread figures from /proc. It also samples them on a background
 * thread whose loop raises atomic maxima and stores the thread's own CPU time and context switches
 * after each 2 ms pause, until the destructor sets stop_ and joins.
 */
#include "process_status.h"

#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvand::test {
namespace {

void RaiseTo(std::atomic<int>& most, int value) {
  int seen = most.load();
  // On failure, compare_exchange_weak reloads seen, so the loop ends once value is no longer above
  // it: with most at 5, a value of 3 stores nothing and a value of 8 stores 8.
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

}  // namespace

ProcessStatus ReadProcessStatus() {
  ProcessStatus status;
  std::FILE* file = std::fopen("/proc/self/status", "r");
  // Without the file, every field stays 0.
  if (!file) return status;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    long value = 0;
    if (std::sscanf(line, "VmRSS: %ld", &value) == 1) status.residentKb = value;
    if (std::sscanf(line, "VmHWM: %ld", &value) == 1) status.peakResidentKb = value;
    if (std::sscanf(line, "Threads: %ld", &value) == 1) status.threads = static_cast<int>(value);
  }
  std::fclose(file);
  return status;
}

int WorkerThreads() {
  int workers = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // The name is cut to 15 bytes; "corvand::T1" fits.
    if (std::getline(comm, name) && name.ends_with("T1")) ++workers;
  }
  return workers;
}

ThreadSampler::ThreadSampler() {
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      // One is subtracted so the sampler's own thread is not counted.
      RaiseTo(mostThreads_, ReadProcessStatus().threads - 1);
      RaiseTo(mostWorkers_, WorkerThreads());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      rusage own{};
      // RUSAGE_THREAD measures only this sampling thread, not the whole process.
      getrusage(RUSAGE_THREAD, &own);
      cpuNs_ = (own.ru_utime.tv_sec + own.ru_stime.tv_sec) * 1'000'000'000LL +
               (own.ru_utime.tv_usec + own.ru_stime.tv_usec) * 1'000LL;
      switches_ = own.ru_nvcsw + own.ru_nivcsw;
      voluntarySwitches_ = own.ru_nvcsw;
    }
  });
}

ThreadSampler::~ThreadSampler() {
  stop_ = true;
  thread_.join();
}

}  // namespace corvand::test
