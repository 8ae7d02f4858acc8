#include "run/worker_pool.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::WaitUntil;

// Holds a pool thread inside a job until the test lets it go.
class Latch {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A job that records where and in which order it ran, and can be held at either step.
class TestJob final : public WorkerPool::Job {
 public:
  std::function<void()> work;
  std::function<void()> afterWork;
  std::atomic<bool> worked{false};
  std::atomic<bool> done{false};  // AfterWork has returned
  std::atomic<bool> dropped{false};
  std::thread::id workThread;
  std::thread::id afterWorkThread;

  void Work() override {
    workThread = std::this_thread::get_id();
    if (work) work();
    worked = true;
  }
  void AfterWork() override {
    afterWorkThread = std::this_thread::get_id();
    if (afterWork) afterWork();
    done = true;
  }
  void Dropped() override { dropped = true; }
};

// Runs one job to its end on `pool`, the way the run controller starts a worker.
void RunOne(WorkerPool& pool, TestJob& job) {
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  ASSERT_TRUE(pool.Launch(job));
  ASSERT_TRUE(WaitUntil([&] { return job.done.load(); }));
}

TEST(WorkerPool, OneThreadServesJobsThatComeOneAfterAnother) {
  WorkerPool pool("pool-test");
  std::thread::id first;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    TestJob job;
    RunOne(pool, job);
    EXPECT_EQ(job.afterWorkThread, job.workThread);
    EXPECT_NE(job.workThread, std::this_thread::get_id());
    if (i == 0) first = job.workThread;
    EXPECT_EQ(job.workThread, first) << "a thread is made only when none is free";
  }
  EXPECT_EQ(pool.Threads(), 1);
}

TEST(WorkerPool, AThreadIsMadeForEachJobThatWouldOtherwiseWait) {
  WorkerPool pool("pool-test");
  TestJob jobs[3];
  Latch hold;
  // Lets held threads go, and waits for them, before anything they use goes.
  const auto letGo = qScopeGuard([&] {
    hold.Open();
    WaitUntil([&] { return jobs[0].done && jobs[1].done && jobs[2].done; });
  });
  std::atomic<int> working{0};
  for (TestJob& job : jobs) {
    job.work = [&] {
      ++working;
      hold.Wait();
    };
    ASSERT_EQ(pool.Reserve(), std::nullopt);
  }
  EXPECT_EQ(pool.Threads(), 3) << "each promise has its own thread before any job is launched";
  for (TestJob& job : jobs) ASSERT_TRUE(pool.Launch(job));
  EXPECT_TRUE(WaitUntil([&] { return working.load() == 3; })) << "no job waits for another";
  hold.Open();
  EXPECT_TRUE(
      WaitUntil([&] { return jobs[0].done.load() && jobs[1].done.load() && jobs[2].done.load(); }));
  EXPECT_EQ(pool.Threads(), 3);
}

// The end of a lookup is handed over after its work, and the thread must not be held back by
// it: the next job is promised that very thread, and runs there once the hand-over is done.
TEST(WorkerPool, AThreadHandingItsJobOverIsAlreadyFreeForTheNext) {
  WorkerPool pool("pool-test");
  TestJob first;
  TestJob second;
  bool secondLaunched = false;
  Latch handOver;
  const auto letGo = qScopeGuard([&] {
    handOver.Open();
    WaitUntil([&] { return first.done && (!secondLaunched || second.done); });
  });
  std::atomic<bool> handingOver{false};
  first.afterWork = [&] {
    handingOver = true;
    handOver.Wait();
  };
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  ASSERT_TRUE(pool.Launch(first));
  ASSERT_TRUE(WaitUntil([&] { return handingOver.load(); }));

  ASSERT_EQ(pool.Reserve(), std::nullopt);
  EXPECT_EQ(pool.Threads(), 1);
  ASSERT_TRUE(pool.Launch(second));
  secondLaunched = true;
  handOver.Open();
  ASSERT_TRUE(WaitUntil([&] { return second.done.load(); }));
  EXPECT_EQ(second.workThread, first.workThread);
}

TEST(WorkerPool, IdleThreadsLeaveAfterTheIdleTimeButNotWhilePromised) {
  WorkerPool pool("pool-test", 20ms);
  TestJob job;
  RunOne(pool, job);
  EXPECT_TRUE(WaitUntil([&] { return pool.Threads() == 0; })) << "idle for the idle time";

  // A thread promised to a job that has not come yet stays, however long it takes.
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  test::Pump(100ms);
  EXPECT_EQ(pool.Threads(), 1);
  TestJob late;
  ASSERT_TRUE(pool.Launch(late));
  EXPECT_TRUE(WaitUntil([&] { return late.done.load(); }));

  // A promise given back leaves the thread to its idle time again.
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  pool.Unreserve();
  EXPECT_TRUE(WaitUntil([&] { return pool.Threads() == 0; }));
}

TEST(WorkerPool, ReleaseIdleLetsIdleThreadsGoAtOnceAndKeepsTheOthers) {
  WorkerPool pool("pool-test");  // the default idle time is far longer than this test
  TestJob idle[2];
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  for (TestJob& job : idle) ASSERT_TRUE(pool.Launch(job));
  ASSERT_TRUE(WaitUntil([&] { return idle[0].done.load() && idle[1].done.load(); }));

  TestJob busy;
  Latch hold;
  const auto letGo = qScopeGuard([&] {
    hold.Open();
    WaitUntil([&] { return busy.done.load(); });
  });
  busy.work = [&] { hold.Wait(); };
  ASSERT_EQ(pool.Reserve(), std::nullopt);
  ASSERT_TRUE(pool.Launch(busy));
  ASSERT_EQ(pool.Reserve(), std::nullopt);  // promised to a job yet to come
  ASSERT_EQ(pool.Threads(), 2);

  pool.ReleaseIdle();
  EXPECT_EQ(pool.Threads(), 2) << "one runs a job, one is promised: neither goes";
  pool.Unreserve();
  pool.ReleaseIdle();
  EXPECT_EQ(pool.Threads(), 1) << "gone by the time ReleaseIdle returns";

  // The busy one goes once its job is done: it was asked to while it ran.
  hold.Open();
  EXPECT_TRUE(WaitUntil([&] { return busy.done.load() && pool.Threads() == 0; }));
}

TEST(WorkerPool, ShutdownWaitsForIdleThreadsOnlyAndTakesNoMoreJobs) {
  auto pool = std::make_unique<WorkerPool>("pool-test");
  TestJob busy;
  TestJob idle;
  TestJob late;
  Latch hold;
  const auto letGo = qScopeGuard([&] {
    hold.Open();
    WaitUntil([&] { return busy.done.load(); });
  });
  busy.work = [&] { hold.Wait(); };
  ASSERT_EQ(pool->Reserve(), std::nullopt);
  ASSERT_EQ(pool->Reserve(), std::nullopt);
  ASSERT_TRUE(pool->Launch(busy));
  ASSERT_TRUE(pool->Launch(idle));
  ASSERT_TRUE(WaitUntil([&] { return idle.done.load(); }));
  ASSERT_EQ(pool->Threads(), 2);

  pool->Shutdown();
  EXPECT_EQ(pool->Threads(), 1) << "the idle thread has gone; the busy one is not waited for";
  EXPECT_EQ(pool->Reserve(), std::nullopt);
  EXPECT_FALSE(pool->Launch(late));
  pool.reset();  // the busy thread outlives its pool object
  hold.Open();
  EXPECT_TRUE(WaitUntil([&] { return busy.done.load(); }));
  EXPECT_FALSE(late.worked.load());
  EXPECT_FALSE(late.dropped.load()) << "a job the pool never took stays its owner's";
  EXPECT_FALSE(busy.dropped.load());
}

TEST(WorkerPool, ThreadsCarryThePoolsName) {
  WorkerPool pool("pool-test-name-longer-than-fifteen");
  TestJob job;
  char name[16] = {};
  job.work = [&] { pthread_getname_np(pthread_self(), name, sizeof name); };
  RunOne(pool, job);
  EXPECT_STREQ(name, "pool-test-name-");
}

}  // namespace
}  // namespace corvand
