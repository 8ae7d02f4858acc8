#include "run/worker_pool.h"

#include <malloc.h>
#include <pthread.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace corvand {

struct WorkerPool::Core {
  struct Slot {
    std::thread thread;
    bool busy = false;      // in Job::Work
    bool detached = false;  // busy when the pool shut down: it leaves on its own
    // The ReleaseIdle calls this thread has answered; one it has not answered makes it leave
    // when it is not needed.
    quint64 releasesSeen = 0;
  };

  Core(const char* threadName, std::chrono::milliseconds idle)
      : name(std::string(threadName).substr(0, 15)), idleTime(idle) {}

  // Under the mutex: threads that are neither running a job nor owed to one.
  qsizetype Spare() const {
    return static_cast<qsizetype>(slots.size()) - busy - static_cast<qsizetype>(queue.size()) -
           reserved;
  }

  // Under the mutex: the threads that have left, to be joined without it.
  std::vector<std::thread> TakeLeavers() { return std::exchange(leavers, {}); }

  static void Main(std::shared_ptr<Core> core, std::list<Slot>::iterator self);

  const std::string name;
  const std::chrono::milliseconds idleTime;
  std::mutex mutex;
  std::condition_variable wake;  // a job, a release, the shutdown
  std::condition_variable left;  // a thread has left
  std::list<Slot> slots;         // every thread that has not left
  std::deque<Job*> queue;        // launched, not yet taken
  std::vector<std::thread> leavers;
  qsizetype busy = 0;
  qsizetype reserved = 0;  // promised, not yet launched
  quint64 releases = 0;
  bool closing = false;
};

namespace {

void JoinAll(std::vector<std::thread> threads) {
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

void WorkerPool::Core::Main(std::shared_ptr<Core> core, std::list<Slot>::iterator self) {
#if defined(__linux__) || defined(_WIN32)
  pthread_setname_np(pthread_self(), core->name.c_str());
#endif
  std::unique_lock lock(core->mutex);
  while (true) {
    if (!core->queue.empty()) {
      Job* job = core->queue.front();
      core->queue.pop_front();
      ++core->busy;
      self->busy = true;
      self->releasesSeen = core->releases;
      lock.unlock();
      job->Work();
      lock.lock();
      --core->busy;
      self->busy = false;
      lock.unlock();
      job->AfterWork();
      lock.lock();
      continue;
    }
    if (core->closing) break;
    if (self->releasesSeen == core->releases) {
      const bool woken = core->wake.wait_for(lock, core->idleTime, [&] {
        return !core->queue.empty() || core->closing || self->releasesSeen != core->releases;
      });
      if (woken && (!core->queue.empty() || core->closing)) continue;
    }
    // Idle for the whole idle time, or asked to go: it goes unless a promised job needs it.
    if (core->Spare() > 0) break;
    self->releasesSeen = core->releases;
  }
  if (!self->detached) core->leavers.push_back(std::move(self->thread));
  core->slots.erase(self);
  core->left.notify_all();
}

WorkerPool::WorkerPool(const char* threadName, std::chrono::milliseconds idleTime)
    : core_(std::make_shared<Core>(threadName, idleTime)) {}

WorkerPool::~WorkerPool() {
  Shutdown();
}

std::optional<QString> WorkerPool::Reserve() {
  std::vector<std::thread> leavers;
  std::optional<QString> refusal;
  {
    std::lock_guard lock(core_->mutex);
    leavers = core_->TakeLeavers();
    // After the shutdown there is nothing to promise; the launch then fails and the job stays
    // its owner's.
    if (core_->closing) return std::nullopt;
    if (core_->Spare() <= 0) {
      core_->slots.emplace_back();
      const auto slot = std::prev(core_->slots.end());
      slot->releasesSeen = core_->releases;
      try {
        // The thread waits for the lock, so its slot is complete before it looks at it.
        slot->thread = std::thread(&Core::Main, core_, slot);
      } catch (const std::system_error& error) {
        core_->slots.erase(slot);
        refusal = QString::fromLocal8Bit(std::strerror(error.code().value()));
      }
    }
    if (!refusal) ++core_->reserved;
  }
  JoinAll(std::move(leavers));
  return refusal;
}

void WorkerPool::Unreserve() {
  std::lock_guard lock(core_->mutex);
  if (core_->closing || core_->reserved == 0) return;
  // The thread kept for it leaves after the idle time if nothing else needs it.
  --core_->reserved;
}

bool WorkerPool::Launch(Job& job) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closing) return false;
    if (core_->reserved > 0) --core_->reserved;
    core_->queue.push_back(&job);
  }
  core_->wake.notify_one();
  return true;
}

void WorkerPool::ReleaseIdle() {
  std::vector<std::thread> leavers;
  {
    std::unique_lock lock(core_->mutex);
    ++core_->releases;
    core_->wake.notify_all();
    // Idle threads wake and go at once; one that is just handing its last job over goes as
    // soon as it is done with it.
    core_->left.wait(lock, [this] { return core_->closing || core_->Spare() <= 0; });
    leavers = core_->TakeLeavers();
  }
  JoinAll(std::move(leavers));
#if defined(__GLIBC__)
  // glibc keeps what the threads' lookups freed in the arenas they allocated from, for the
  // next lookups; with 64 threads that is tens of MB of bodies that nothing reuses once the
  // threads have gone. Given back here, once, when the owner has no use for the threads.
  malloc_trim(0);
#endif
}

void WorkerPool::Shutdown() {
  std::deque<Job*> dropped;
  std::vector<std::thread> leavers;
  {
    std::unique_lock lock(core_->mutex);
    if (!core_->closing) {
      core_->closing = true;
      dropped.swap(core_->queue);
      core_->reserved = 0;
      // A lookup under way is not waited for: its thread ends after it, on its own.
      for (Core::Slot& slot : core_->slots) {
        if (!slot.busy) continue;
        slot.thread.detach();
        slot.detached = true;
      }
      core_->wake.notify_all();
    }
    core_->left.wait(lock, [this] {
      for (const Core::Slot& slot : core_->slots) {
        if (!slot.detached) return false;
      }
      return true;
    });
    leavers = core_->TakeLeavers();
  }
  JoinAll(std::move(leavers));
  for (Job* job : dropped) job->Dropped();
}

int WorkerPool::Threads() const {
  std::lock_guard lock(core_->mutex);
  return static_cast<int>(core_->slots.size());
}

}  // namespace corvand
