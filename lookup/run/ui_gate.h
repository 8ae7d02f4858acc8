// Hands work from worker threads to the user-interface thread, one call at a time, in the order
// handed over, and waits for it or not. Once closed (the window is going away) nothing is
// handed over any more, and every worker still waiting is released without its call having run.
#pragma once

#include <QEvent>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>

namespace corvand {

class UiGate {
 public:
  // On the user-interface thread: the gate's receiver lives there.
  static std::shared_ptr<UiGate> Create();
  // May run on any thread: the last reference can be a worker's.
  ~UiGate();
  UiGate(const UiGate&) = delete;
  UiGate& operator=(const UiGate&) = delete;

  // From a worker thread: runs `call` on the user-interface thread and waits until it has
  // returned. False, and `call` not run, when the gate is or becomes closed. Called on the
  // user-interface thread itself, it runs `call` at once rather than wait for itself.
  bool Run(std::function<void()> call);
  // The same for a worker's end: while ends are held (a handler is running, maybe inside a
  // modal box's nested loop), the end waits until the hold is released.
  bool RunEnd(std::function<void()> call);
  // From a worker thread: its last hand-over and its end in one, without waiting for either.
  // `report` (may be empty) runs as soon as it comes, as RunLater's calls do; `end` runs after
  // it as RunEnd's does, held while ends are held. When the gate closes before `end` has run,
  // `dropped` runs instead, on the user-interface thread, so whatever the end would have freed
  // is still freed. False, and none of them runs, when the gate is already closed.
  bool HandOverEnd(std::function<void()> report, std::function<void()> end,
                   std::function<void()> dropped);
  // From a worker thread: queues `call` behind everything it handed over before and returns
  // at once; for what the worker needs no answer to. `call` must own what it uses. False when
  // the gate is closed; a call still queued when it closes is dropped unrun. Called on the
  // user-interface thread itself, it runs `call` at once, as Run does.
  bool RunLater(std::function<void()> call);

  // From a worker thread: posts an event of `type` to `receiver`, an object of the
  // user-interface thread, through Qt's event queue. Every post a worker makes goes
  // through here; the event carries nothing but its type.
  static void PostFromWorker(QObject* receiver, QEvent::Type type);

  // On the user-interface thread, while an EndHold lives: runs `call` right where the last
  // hold goes, once the handler that held the ends has done its own work. False, and `call`
  // not run, when no hold lives or the gate is closed. A call still waiting when the gate
  // closes runs then, so whatever it frees is still freed.
  bool RunWhenUnheld(std::function<void()> call);

  // On the user-interface thread.
  void Close();
  bool IsClosed() const;

  // On the user-interface thread: while a hold lives, ends wait; releasing the last hold
  // delivers the waiting ends through the event loop again, one event each, in the order
  // they came.
  class EndHold {
   public:
    explicit EndHold(UiGate& gate);
    ~EndHold();
    EndHold(const EndHold&) = delete;
    EndHold& operator=(const EndHold&) = delete;

   private:
    UiGate& gate_;
  };

 private:
  UiGate();
  class Receiver;
  enum class Kind { Call, End, EndLater, Later };
  bool Hand(std::function<void()> call, Kind kind, std::function<void()> report = nullptr,
            std::function<void()> dropped = nullptr);

  QThread* const uiThread_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  // Lives on the user-interface thread; written there only (by Close), read by posting
  // workers under mutex_. Holds no pointer back to the gate, so it may outlive it.
  Receiver* receiver_ = nullptr;
};

}  // namespace corvand
