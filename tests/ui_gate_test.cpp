#include "run/ui_gate.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::Pump;
using test::WaitUntil;

QThread* UiThread() {
  return QCoreApplication::instance()->thread();
}

// A worker thread that hands one call over and remembers what came of it.
class Handing {
 public:
  Handing(std::shared_ptr<UiGate> gate, bool isEnd, std::function<void()> call)
      : thread_([this, gate = std::move(gate), isEnd, call = std::move(call)] {
          started_.store(true);
          const bool ran = isEnd ? gate->RunEnd(call) : gate->Run(call);
          result_.store(ran ? 1 : 0);
        }) {}
  ~Handing() { thread_.join(); }

  // About to hand over; give it a moment more and its call has been posted.
  bool Started() const { return started_.load(); }
  bool Returned() const { return result_.load() >= 0; }
  bool Ran() const { return result_.load() == 1; }

 private:
  std::atomic<bool> started_{false};
  std::atomic<int> result_{-1};
  std::thread thread_;
};

// Closes the gate when a test leaves early, so no worker is left waiting and no join hangs.
// Declared after the workers, it goes before them.
struct CloseOnExit {
  std::shared_ptr<UiGate> gate;
  ~CloseOnExit() { gate->Close(); }
};

TEST(UiGate, RunsTheCallOnTheUiThreadAndWaitsForIt) {
  auto gate = UiGate::Create();
  QThread* ranOn = nullptr;
  int seenByWorker = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    int value = 0;
    const bool ran = gate->Run([&] {
      ranOn = QThread::currentThread();
      value = 42;
    });
    // Only after the call has returned: what it wrote is there to read.
    seenByWorker = ran ? value : -1;
    done.store(true);
  });
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, UiThread());
  EXPECT_EQ(seenByWorker, 42);
}

TEST(UiGate, CloseReleasesWaitingWorkersWithoutRunningTheirCalls) {
  auto gate = UiGate::Create();
  std::atomic<int> calls{0};
  auto worker = std::make_unique<Handing>(gate, false, [&] { ++calls; });
  auto ender = std::make_unique<Handing>(gate, true, [&] { ++calls; });
  // Give both time to post; the events are not processed because nothing pumps.
  QThread::msleep(50);
  gate->Close();
  worker.reset();  // joins: would hang if the worker were not released
  ender.reset();
  Pump(20ms);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(gate->IsClosed());

  // Nothing is handed over after Close, and nothing waits for it.
  Handing late(gate, false, [&] { ++calls; });
  ASSERT_TRUE(WaitUntil([&] { return late.Returned(); }, 5s));
  EXPECT_FALSE(late.Ran());
  EXPECT_EQ(calls.load(), 0);
}

TEST(UiGate, EndsWaitWhileHeldAndComeOneAtATimeInTheirOrder) {
  auto gate = UiGate::Create();
  QStringList order;
  std::unique_ptr<Handing> first, second, line;
  CloseOnExit closeOnExit{gate};
  {
    UiGate::EndHold hold(*gate);
    first = std::make_unique<Handing>(gate, true, [&] {
      order.append(QStringLiteral("first begins"));
      // A handler with a nested loop (a modal box) must not see the next end inside it.
      UiGate::EndHold inner(*gate);
      Pump(50ms);
      order.append(QStringLiteral("first ends"));
    });
    ASSERT_TRUE(WaitUntil([&] { return first->Started(); }));
    Pump(50ms);
    second = std::make_unique<Handing>(gate, true, [&] { order.append(QStringLiteral("second")); });
    Pump(30ms);
    line = std::make_unique<Handing>(gate, false, [&] { order.append(QStringLiteral("line")); });
    // Ordinary hand-overs are not held.
    ASSERT_TRUE(WaitUntil([&] { return line->Returned(); }));
    Pump(30ms);
    EXPECT_EQ(order, QStringList{QStringLiteral("line")});
    order.append(QStringLiteral("hold released"));
  }
  // Releasing the hold only schedules the ends; they run from the event loop.
  EXPECT_EQ(order.size(), 2);
  ASSERT_TRUE(WaitUntil([&] { return first->Returned() && second->Returned(); }));
  EXPECT_TRUE(first->Ran());
  EXPECT_TRUE(second->Ran());
  EXPECT_EQ(order, (QStringList{QStringLiteral("line"), QStringLiteral("hold released"),
                                QStringLiteral("first begins"), QStringLiteral("first ends"),
                                QStringLiteral("second")}));
}

// Releasing a hold schedules the ends parked under it; an end handed over after that, before
// the event loop has run them, still comes after them.
TEST(UiGate, AnEndHandedOverAfterTheHoldGoesRunsAfterTheParkedOnes) {
  auto gate = UiGate::Create();
  QStringList order;
  std::unique_ptr<Handing> parked, late;
  CloseOnExit closeOnExit{gate};
  {
    UiGate::EndHold hold(*gate);
    parked = std::make_unique<Handing>(gate, true, [&] { order.append(QStringLiteral("parked")); });
    ASSERT_TRUE(WaitUntil([&] { return parked->Started(); }));
    Pump(50ms);
  }
  // No event is handled from here until the late end has been posted.
  late = std::make_unique<Handing>(gate, true, [&] { order.append(QStringLiteral("late")); });
  while (!late->Started()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(order.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return parked->Returned() && late->Returned(); }));
  EXPECT_EQ(order, (QStringList{QStringLiteral("parked"), QStringLiteral("late")}));
}

// What a worker hands over after its fetch needs no answer: it goes without waiting, owns what
// it carries, and still comes before the worker's end, even while ends are held.
TEST(UiGate, LaterCallsReturnAtOnceAndRunInOrderBeforeTheEnd) {
  auto gate = UiGate::Create();
  CloseOnExit closeOnExit{gate};
  QStringList order;
  std::atomic<bool> handedOver{false};
  std::atomic<bool> ended{false};
  std::thread worker;
  {
    UiGate::EndHold hold(*gate);
    worker = std::thread([&] {
      for (const char* text : {"line", "status"}) {
        const QString owned = QString::fromLatin1(text);  // gone before the call runs
        gate->RunLater([&order, owned] { order.append(owned); });
      }
      handedOver.store(true);
      gate->RunEnd([&] { order.append(QStringLiteral("end")); });
      ended.store(true);
    });
    // Nothing pumps the event loop here, so only calls that do not wait can have returned.
    for (int i = 0; i < 500 && !handedOver.load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(handedOver.load());
    EXPECT_TRUE(order.isEmpty());
    Pump(50ms);
    EXPECT_EQ(order, (QStringList{QStringLiteral("line"), QStringLiteral("status")}));
    EXPECT_FALSE(ended.load());
  }
  ASSERT_TRUE(WaitUntil([&] { return ended.load(); }));
  worker.join();
  EXPECT_EQ(order,
            (QStringList{QStringLiteral("line"), QStringLiteral("status"), QStringLiteral("end")}));
}

// A worker on a pool thread hands its last report and its end over in one and goes on to its
// next lookup: the report comes at once, the end in its turn, and neither is waited for.
TEST(UiGate, AnEndHandedOverWithItsReportIsNotWaitedFor) {
  auto gate = UiGate::Create();
  CloseOnExit closeOnExit{gate};
  QStringList order;
  std::atomic<bool> handed{false};
  {
    UiGate::EndHold hold(*gate);
    std::thread worker([&] {
      handed = gate->HandOverEnd([&order] { order.append(QStringLiteral("report")); },
                                 [&order] { order.append(QStringLiteral("end")); },
                                 [&order] { order.append(QStringLiteral("dropped")); });
    });
    worker.join();  // nothing pumps the event loop, so it cannot have waited for it
    EXPECT_TRUE(handed.load());
    EXPECT_TRUE(order.isEmpty());
    Pump(30ms);
    EXPECT_EQ(order, QStringList{QStringLiteral("report")}) << "a report is never held";
    order.append(QStringLiteral("hold released"));
  }
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (QStringList{QStringLiteral("report"), QStringLiteral("hold released"),
                                QStringLiteral("end")}));
}

// However the gate closes on an end that has not run, what the end would have freed is freed:
// `dropped` runs on the user-interface thread. Before the close nothing is dropped; after it
// nothing is even taken.
TEST(UiGate, AnEndTheClosingGateDropsRunsItsDroppedInstead) {
  struct CloseCase {
    const char* name;
    bool pumpedFirst;  // the end has arrived and waits for the hold; else it is still queued
    QStringList expected;
  };
  const CloseCase cases[] = {
      {"parked behind a hold", true, {QStringLiteral("report"), QStringLiteral("dropped")}},
      {"still queued", false, {QStringLiteral("dropped")}},
  };
  for (const CloseCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto gate = UiGate::Create();
    QStringList order;
    QThread* droppedOn = nullptr;
    {
      UiGate::EndHold hold(*gate);
      std::thread worker([&] {
        gate->HandOverEnd([&order] { order.append(QStringLiteral("report")); },
                          [&order] { order.append(QStringLiteral("end")); },
                          [&] {
                            order.append(QStringLiteral("dropped"));
                            droppedOn = QThread::currentThread();
                          });
      });
      worker.join();
      if (row.pumpedFirst) Pump(30ms);
      gate->Close();
    }
    Pump(20ms);
    EXPECT_EQ(order, row.expected);
    EXPECT_EQ(droppedOn, UiThread());
  }

  auto closed = UiGate::Create();
  closed->Close();
  int ran = 0;
  std::thread late(
      [&] { EXPECT_FALSE(closed->HandOverEnd([&] { ++ran; }, [&] { ++ran; }, [&] { ++ran; })); });
  late.join();
  Pump(20ms);
  EXPECT_EQ(ran, 0) << "refused: the caller still owns what it handed";
}

// What a handler starts is to begin once the handler has done its own work: right where its
// hold goes, not from the event loop, in the order it was asked for.
TEST(UiGate, CallsWaitingForTheHoldRunWhereTheLastHoldGoes) {
  auto gate = UiGate::Create();
  CloseOnExit closeOnExit{gate};
  QStringList order;
  EXPECT_FALSE(gate->RunWhenUnheld([&] { order.append(QStringLiteral("unheld")); }))
      << "with no hold there is nothing to wait for: the caller runs it its own way";
  {
    UiGate::EndHold outer(*gate);
    EXPECT_TRUE(gate->RunWhenUnheld([&] { order.append(QStringLiteral("first")); }));
    {
      UiGate::EndHold inner(*gate);
      EXPECT_TRUE(gate->RunWhenUnheld([&] { order.append(QStringLiteral("second")); }));
    }
    order.append(QStringLiteral("handler done"));
  }
  EXPECT_EQ(order, (QStringList{QStringLiteral("handler done"), QStringLiteral("first"),
                                QStringLiteral("second")}));

  // A close inside the handler runs them there: the gate goes, and what they free with it.
  order.clear();
  {
    UiGate::EndHold hold(*gate);
    EXPECT_TRUE(gate->RunWhenUnheld([&] { order.append(QStringLiteral("waiting")); }));
    gate->Close();
    EXPECT_EQ(order, QStringList{QStringLiteral("waiting")});
  }
  EXPECT_EQ(order.size(), 1);
}

TEST(UiGate, LaterCallsQueuedAtCloseOrAfterItNeverRun) {
  auto gate = UiGate::Create();
  std::atomic<int> calls{0};
  std::atomic<int> accepted{0};
  std::thread before([&] { accepted += gate->RunLater([&] { ++calls; }) ? 1 : 0; });
  before.join();
  gate->Close();
  std::thread after([&] { accepted += gate->RunLater([&] { ++calls; }) ? 1 : 0; });
  after.join();
  Pump(30ms);
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(calls.load(), 0);
}

TEST(UiGate, CloseDropsParkedEndsAndReleasesTheirWorkers) {
  auto gate = UiGate::Create();
  std::atomic<int> calls{0};
  std::unique_ptr<Handing> ender;
  {
    UiGate::EndHold hold(*gate);
    ender = std::make_unique<Handing>(gate, true, [&] { ++calls; });
    Pump(50ms);  // the end arrives and is parked
    gate->Close();
  }
  ASSERT_TRUE(WaitUntil([&] { return ender->Returned(); }, 5s));
  EXPECT_FALSE(ender->Ran());
  Pump(20ms);
  EXPECT_EQ(calls.load(), 0);
}

TEST(UiGate, ClosingFromInsideACallReleasesTheOthers) {
  auto gate = UiGate::Create();
  std::atomic<int> others{0};
  std::unique_ptr<Handing> other;
  Handing closer(gate, false, [&] {
    other = std::make_unique<Handing>(gate, false, [&] { ++others; });
    QThread::msleep(30);  // the other call is posted behind this one
    gate->Close();
  });
  ASSERT_TRUE(WaitUntil([&] { return closer.Returned() && other && other->Returned(); }, 5s));
  EXPECT_TRUE(closer.Ran());
  EXPECT_FALSE(other->Ran());
  Pump(20ms);  // the receiver's deferred delete
  EXPECT_EQ(others.load(), 0);
}

// Counts the events of registered types (the gate's among them) the application delivers.
class EventCount final : public QObject {
 public:
  EventCount() { QCoreApplication::instance()->installEventFilter(this); }
  ~EventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  int delivered = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) ++delivered;
    return false;
  }
};

// Calls handed over while the user-interface thread is busy come in one event, not one each,
// and in their order, ends after the reports handed over before them.
TEST(UiGate, CallsThatCameWhileTheThreadWasBusyRunInOneEventInTheirOrder) {
  auto gate = UiGate::Create();
  CloseOnExit closeOnExit{gate};
  constexpr int kCalls = 200;
  QList<int> order;
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      if (i % 10 == 9) {
        gate->HandOverEnd([&order, i] { order.append(i); }, [&order, i] { order.append(-i); },
                          [] {});
      } else {
        gate->RunLater([&order, i] { order.append(i); });
      }
    }
  });
  worker.join();  // nothing pumps the event loop meanwhile: the thread is busy
  const EventCount events;
  ASSERT_TRUE(WaitUntil([&] { return order.size() == kCalls + kCalls / 10; }));
  Pump(20ms);
  QList<int> expected;
  for (int i = 0; i < kCalls; ++i) {
    expected.append(i);
    if (i % 10 == 9) expected.append(-i);
  }
  EXPECT_EQ(order, expected);
  EXPECT_LE(events.delivered, 3);
}

// A call that opens a nested loop (a modal box) still sees the calls handed over behind it
// run inside that loop, however many came in the same event.
TEST(UiGate, CallsBehindOneWithANestedLoopRunInsideIt) {
  auto gate = UiGate::Create();
  CloseOnExit closeOnExit{gate};
  QStringList order;
  std::thread worker([&] {
    gate->RunLater([&] {
      order.append(QStringLiteral("box opens"));
      const bool sawThem = WaitUntil([&] { return order.size() == 3; }, 5s);
      order.append(sawThem ? QStringLiteral("box closes") : QStringLiteral("box gave up"));
    });
    gate->RunLater([&] { order.append(QStringLiteral("second")); });
    gate->RunLater([&] { order.append(QStringLiteral("third")); });
  });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 4; }, 10s));
  EXPECT_EQ(order, (QStringList{QStringLiteral("box opens"), QStringLiteral("second"),
                                QStringLiteral("third"), QStringLiteral("box closes")}));
}

TEST(UiGate, LastReferenceMayGoOnAWorkerThread) {
  auto gate = UiGate::Create();
  std::atomic<bool> done{false};
  std::atomic<bool> ran{false};
  std::thread worker([&done, &ran, gate = std::move(gate)]() mutable {
    ran.store(gate->Run([] {}));
    gate.reset();  // ~UiGate off the user-interface thread, never closed
    done.store(true);
  });
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  Pump(20ms);  // the receiver's deferred delete runs here, on its own thread
  EXPECT_TRUE(ran.load());
}

TEST(UiGate, ACallOnTheUiThreadRunsAtOnce) {
  auto gate = UiGate::Create();
  bool ran = false;
  EXPECT_TRUE(gate->Run([&] { ran = true; }));
  EXPECT_TRUE(ran);
  gate->Close();
  EXPECT_FALSE(gate->Run([&] { ran = false; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace corvand
