#include "run/ui_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <utility>

namespace corvand {

namespace {

// What a waiting worker blocks on. Shared, because the worker may return (and so drop its
// end) the moment it is released, while the user-interface thread still holds its end.
class Ticket {
 public:
  void Release(bool ran) {
    std::lock_guard lock(mutex_);
    if (released_) return;
    released_ = true;
    ran_ = ran;
    done_.notify_all();
  }

  bool Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return released_; });
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool released_ = false;
  bool ran_ = false;
};

// One handed-over call. However it goes away (run, dropped by Close, dropped with the
// receiver), its worker is released: a waiter is never forgotten, and a call that never ran
// has its `dropped` run. A call nobody waits for has no ticket.
struct Pending {
  std::function<void()> call;
  // Handed over with an end, run as it comes, before the end and never held.
  std::function<void()> report;
  std::function<void()> dropped;
  std::shared_ptr<Ticket> ticket;
  bool isEnd = false;
  bool ran = false;

  ~Pending() {
    // The call may refer to the worker's stack: drop it before the worker can go on.
    call = nullptr;
    report = nullptr;
    if (!ran && dropped) dropped();
    if (ticket) ticket->Release(false);
  }
};

// A posted event only wakes the receiver; the call itself waits in the receiver's inbox.
QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type DrainEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Out of line, so that it has a frame of its own in sanitizer reports (see PostFromWorker).
Q_NEVER_INLINE void PostEventOutOfLine(QObject* receiver, QEvent* event) {
  QCoreApplication::postEvent(receiver, event);
}

}  // namespace

class UiGate::Receiver : public QObject {
 public:
  // From a worker, under the gate's lock: queue the call, and wake the receiver unless a
  // wake-up is on its way already. Calls that come while the user-interface thread is busy go
  // in one event, in the order they were handed over: an event, and a wake of the thread, per
  // call cost the thread more than many a call itself.
  void Deliver(std::unique_ptr<Pending> pending) {
    std::lock_guard lock(inboxMutex_);
    inbox_.push_back(std::move(pending));
    if (wakeQueued_) return;
    wakeQueued_ = true;
    UiGate::PostFromWorker(this, CallEventType());
  }

  void Hold() { ++holds_; }

  void ReleaseHold() {
    --holds_;
    if (holds_ == 0) RunUnheld();
    ScheduleDrain();
  }

  bool Held() const { return holds_ > 0; }
  void AddUnheld(std::function<void()> call) { unheld_.push_back(std::move(call)); }

  // The gate has closed: queued and parked calls are dropped (their workers released), and
  // nothing runs any more but what waited for the hold to go.
  void Shut() {
    shut_ = true;
    std::deque<std::unique_ptr<Pending>> dropped;
    {
      std::lock_guard lock(inboxMutex_);
      dropped.swap(inbox_);
    }
    dropped.clear();
    parked_.clear();
    RunUnheld();
  }

  bool Dispatching() const { return depth_ > 0; }

 protected:
  bool event(QEvent* event) override {
    QEvent::Type type = QEvent::None;
    std::size_t waiting = 0;
    {
      // Taken before the event is even looked at: the inbox lock, not the event queue's own,
      // is what orders everything the worker wrote (the event included) before this.
      std::lock_guard lock(inboxMutex_);
      type = event->type();
      if (type == CallEventType()) {
        wakeQueued_ = false;
        waiting = inbox_.size();
      }
    }
    if (type == CallEventType()) {
      // Only the calls already waiting: those that come meanwhile get an event of their own,
      // so that a paint or a timer gets its turn between.
      for (; waiting > 0 && !shut_; --waiting) {
        std::unique_ptr<Pending> pending = Next();
        if (!pending) break;
        Handle(std::move(pending));
      }
      return true;
    }
    if (type == DrainEventType()) {
      drainPosted_ = false;
      if (shut_ || holds_ > 0 || parked_.empty()) return true;
      std::unique_ptr<Pending> next = std::move(parked_.front());
      parked_.pop_front();
      RunNow(std::move(next));
      ScheduleDrain();
      return true;
    }
    return QObject::event(event);
  }

 private:
  // The next call waiting. While it runs, what is left waits for an event that is already
  // queued: a call that opens a nested loop (a modal box) sees the others run inside it rather
  // than wait for the box to close, and a call that throws leaves none of them stranded.
  std::unique_ptr<Pending> Next() {
    std::lock_guard lock(inboxMutex_);
    if (inbox_.empty()) return nullptr;
    std::unique_ptr<Pending> pending = std::move(inbox_.front());
    inbox_.pop_front();
    if (!inbox_.empty() && !wakeQueued_) {
      wakeQueued_ = true;
      // Through the workers' one door, so the thread sanitizer's excuse for Qt's queue covers
      // this post too: it goes into the queue the workers post to.
      UiGate::PostFromWorker(this, CallEventType());
    }
    return pending;
  }

  void Handle(std::unique_ptr<Pending> pending) {
    if (pending->report) {
      try {
        RunCounted(std::exchange(pending->report, nullptr));
      } catch (...) {
        // The end still comes, in its turn; the exception goes on to the application.
        parked_.push_back(std::move(pending));
        ScheduleDrain();
        throw;
      }
      // Closed from inside the report: the end is dropped with the rest.
      if (shut_) return;
    }
    // An end that comes while ends are held, or behind ends already parked, waits its turn,
    // so ends are handled in the order they came and never inside another handler.
    if (pending->isEnd && (holds_ > 0 || !parked_.empty())) {
      parked_.push_back(std::move(pending));
      ScheduleDrain();
      return;
    }
    RunNow(std::move(pending));
  }

  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };

  void RunCounted(const std::function<void()>& call) {
    const Depth depth(depth_);
    call();
  }

  void RunNow(std::unique_ptr<Pending> pending) {
    const Depth depth(depth_);
    pending->ran = true;
    try {
      pending->call();
    } catch (...) {
      // The call did run; the worker goes on (its end must still come), and the exception
      // goes on to the application's handler, which shows it.
      if (pending->ticket) pending->ticket->Release(true);
      throw;
    }
    if (pending->ticket) pending->ticket->Release(true);
  }

  void RunUnheld() {
    // A call may hold the gate again and add to the list; what it adds runs in its turn.
    while (!unheld_.empty()) {
      std::function<void()> call = std::move(unheld_.front());
      unheld_.pop_front();
      call();
    }
  }

  // One parked end per event, so each end is a handler of its own.
  void ScheduleDrain() {
    if (shut_ || drainPosted_ || holds_ > 0 || parked_.empty()) return;
    drainPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(DrainEventType()));
  }

  std::mutex inboxMutex_;
  std::deque<std::unique_ptr<Pending>> inbox_;  // guarded by inboxMutex_
  bool wakeQueued_ = false;                     // guarded by inboxMutex_
  int holds_ = 0;
  int depth_ = 0;
  bool drainPosted_ = false;
  bool shut_ = false;
  std::deque<std::unique_ptr<Pending>> parked_;
  std::deque<std::function<void()>> unheld_;
};

UiGate::UiGate() : uiThread_(QThread::currentThread()), receiver_(new Receiver) {}

std::shared_ptr<UiGate> UiGate::Create() {
  return std::shared_ptr<UiGate>(new UiGate);
}

UiGate::~UiGate() {
  if (QThread::currentThread() == uiThread_) {
    Close();
    return;
  }
  // A worker held the last reference, so no worker waits here and nothing is posted or
  // parked; the receiver only has to go, on its own thread.
  std::lock_guard lock(mutex_);
  if (receiver_ != nullptr) receiver_->deleteLater();
  receiver_ = nullptr;
}

// Qt guards its posted-event queue with a lock of its own that ThreadSanitizer cannot see
// (Qt is not built with it), so every thread that posts seems to race with the others and
// with the event loop, and an event seems to race with its receiver. Workers post only from
// here, and the frame this function leaves in such reports is what the sanitizer's
// suppressions excuse.
void UiGate::PostFromWorker(QObject* receiver, QEvent::Type type) {
  PostEventOutOfLine(receiver, new QEvent(type));
}

bool UiGate::Run(std::function<void()> call) {
  return Hand(std::move(call), Kind::Call);
}

bool UiGate::RunEnd(std::function<void()> call) {
  return Hand(std::move(call), Kind::End);
}

bool UiGate::HandOverEnd(std::function<void()> report, std::function<void()> end,
                         std::function<void()> dropped) {
  return Hand(std::move(end), Kind::EndLater, std::move(report), std::move(dropped));
}

bool UiGate::RunLater(std::function<void()> call) {
  return Hand(std::move(call), Kind::Later);
}

bool UiGate::Hand(std::function<void()> call, Kind kind, std::function<void()> report,
                  std::function<void()> dropped) {
  if (QThread::currentThread() == uiThread_) {
    if (IsClosed()) return false;
    if (report) report();
    call();
    return true;
  }
  const bool waits = kind == Kind::Call || kind == Kind::End;
  auto ticket = waits ? std::make_shared<Ticket>() : nullptr;
  {
    // Posting under the lock is what makes Close final: once it has flipped the flag, no
    // event can reach the receiver it is about to delete.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    auto pending = std::make_unique<Pending>();
    pending->call = std::move(call);
    pending->report = std::move(report);
    pending->dropped = std::move(dropped);
    pending->ticket = ticket;
    pending->isEnd = kind == Kind::End || kind == Kind::EndLater;
    receiver_->Deliver(std::move(pending));
  }
  return ticket ? ticket->Wait() : true;
}

void UiGate::Close() {
  Receiver* receiver = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    receiver = receiver_;
    receiver_ = nullptr;
  }
  if (receiver == nullptr) return;
  // Releases every worker whose call is queued or parked; the wake-ups go with the events.
  receiver->Shut();
  QCoreApplication::removePostedEvents(receiver);
  // Closed from inside one of its own calls: the receiver is still on the stack.
  if (receiver->Dispatching()) {
    receiver->deleteLater();
  } else {
    delete receiver;
  }
}

bool UiGate::RunWhenUnheld(std::function<void()> call) {
  // receiver_ is written on this thread only, so reading it here needs no lock.
  if (receiver_ == nullptr || !receiver_->Held()) return false;
  receiver_->AddUnheld(std::move(call));
  return true;
}

bool UiGate::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

UiGate::EndHold::EndHold(UiGate& gate) : gate_(gate) {
  // receiver_ is written on this thread only, so reading it here needs no lock.
  if (gate_.receiver_ != nullptr) gate_.receiver_->Hold();
}

UiGate::EndHold::~EndHold() {
  if (gate_.receiver_ != nullptr) gate_.receiver_->ReleaseHold();
}

}  // namespace corvand
