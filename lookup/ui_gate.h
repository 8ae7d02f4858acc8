// Hands work from worker threads to the user-interface thread, one call at a time, and waits
// for it. Once closed (the window is going away) nothing is handed over any more, and every
// worker still waiting is released without its call having run.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

namespace corvand {

class UiGate {
 public:
  // On the user-interface thread: the gate's receiver lives there.
  static std::shared_ptr<UiGate> Create();
  ~UiGate();
  UiGate(const UiGate&) = delete;
  UiGate& operator=(const UiGate&) = delete;

  // From a worker thread: runs `call` on the user-interface thread and waits until it has
  // returned. False, and `call` not run, when the gate is or becomes closed.
  bool Run(std::function<void()> call);
  // The same for a worker's end: while ends are held (a handler is running, maybe inside a
  // modal box's nested loop), the end waits until the hold is released.
  bool RunEnd(std::function<void()> call);

  // On the user-interface thread.
  void Close();
  bool IsClosed() const;

  // On the user-interface thread: while a hold lives, ends wait; releasing the last hold
  // delivers the waiting ends through the event loop again, in the order they came.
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
  friend class Receiver;
  bool Post(std::function<void()> call, bool isEnd);
  void ReleaseHold();

  mutable std::mutex mutex_;
  bool closed_ = false;
  int holds_ = 0;
  Receiver* receiver_ = nullptr;  // owned; deleted by Close() on the user-interface thread
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvand
