#include "run/Unit2.h"

#include "run/fetch_policy.h"
#include "run/lookup_outcome.h"
#include "run/run_history.h"
#include "run/ui_gate.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

namespace corvand {

namespace {

std::atomic<int> gLiveWorkers{0};

QEvent::Type FreeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type LaunchEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

T1::T1(DomainList* M1, ResultsPane* M2, qint32 Num, quint64 runTag, WorkerHost* host,
       std::shared_ptr<UiGate> gate, std::shared_ptr<WorkerPool> pool,
       std::shared_ptr<const LookupSettings> settings)
    : TmpM1(M1),
      TmpM2(M2),
      TmpNum(Num),
      RunTag(runTag),
      host_(host),
      gate_(std::move(gate)),
      pool_(std::move(pool)),
      settings_(std::move(settings)) {
  ++gLiveWorkers;
}

T1::~T1() {
  --gLiveWorkers;
}

int T1::LiveWorkers() {
  return gLiveWorkers.load();
}

T1* T1::Create(DomainList* M1, ResultsPane* M2, qint32 Num, quint64 runTag, WorkerHost* host,
               std::shared_ptr<UiGate> gate, std::shared_ptr<WorkerPool> pool,
               std::shared_ptr<const LookupSettings> settings, EndHandler onTerminate,
               std::shared_ptr<RunHistory> history) {
  auto* worker =
      new T1(M1, M2, Num, runTag, host, std::move(gate), std::move(pool), std::move(settings));
  worker->FreeOnTerminate = true;
  worker->history_ = std::move(history);
  worker->OnTerminate = std::move(onTerminate);
  if (std::optional<QString> refusal = worker->settings_->startThread(*worker)) {
    delete worker;
    throw ThreadCreationError(*refusal);
  }
  return worker;
}

std::optional<QString> T1::start() {
  if (started_) return std::nullopt;
  if (std::optional<QString> refusal = pool_->Reserve()) return refusal;
  started_ = true;
  // Not launched here: the worker's line is read once the handler that created the worker has
  // done its own work, as a worker on a thread of its own read it then. The run controller's
  // handlers hold the gate, and the worker begins as the hold goes; anyone else's worker
  // begins from the event loop.
  if (!gate_->RunWhenUnheld([this] { Launch(); })) {
    QCoreApplication::postEvent(this, new QEvent(LaunchEventType()));
  }
  return std::nullopt;
}

bool T1::event(QEvent* event) {
  if (event->type() == LaunchEventType()) {
    Launch();
    return true;
  }
  if (event->type() == FreeEventType()) {
    deleteLater();
    return true;
  }
  return QObject::event(event);
}

void T1::Launch() {
  if (gate_->IsClosed()) {
    // Nobody listens any more: the worker neither reads its line nor looks it up.
    pool_->Unreserve();
    FreeLater();
    return;
  }
  // Stopped before it began: the line is not read (and the thread skips the lookup).
  if (!Terminated()) domain_ = TmpM1->Line(TmpNum).left(kMaxLineLength);
  // A pool that has shut down takes nothing; the worker goes as if the gate had closed.
  if (!pool_->Launch(*this)) FreeLater();
}

void T1::Work() {
  Execute();
}

void T1::AfterWork() {
  // The worker does not wait for its end to be handled: its thread is free for the next
  // worker at once. The end frees the worker on the user-interface thread once the handler has
  // returned; an end the closing gate drops frees it all the same. The gate is held here, not
  // through the worker, which may be gone as soon as its end is handed over.
  const std::shared_ptr<UiGate> gate = gate_;
  const bool handed = gate->HandOverEnd(
      std::exchange(report_, nullptr),
      [this] {
        const auto free = qScopeGuard([this] { delete this; });
        if (OnTerminate) OnTerminate(this);
      },
      [this] { FreeLater(); });
  // Refused when the gate has closed: nobody is listening for ends any more, and the worker
  // is simply freed.
  if (!handed) UiGate::PostFromWorker(this, FreeEventType());
}

void T1::Dropped() {
  FreeLater();
}

void T1::FreeLater() {
  // Not deleteLater() straight away: called outside any event handler (a gate closed from
  // plain code, as at shutdown) it would wait for an event loop to begin and end, and nothing
  // but processEvents may ever run again. The free event is handled by either.
  QCoreApplication::postEvent(this, new QEvent(FreeEventType()));
}

void T1::Execute() {
  if (Terminated()) {
    // Stopped before its lookup began: no read, no request, no line, no status text. Only
    // a front end that accounts for every line hears of it.
    LookupOutcome skipped;
    skipped.status = LookupOutcome::Status::Skipped;
    report_ = [this, skipped] { host_->WorkerOutcome(*this, skipped); };
    return;
  }
  QuarnGet(TmpNum);
}

void T1::QuarnGet(qint32 num) {
  // Line `num` was read on the user-interface thread as the worker began.
  Q_ASSERT(num == TmpNum);
  const QString domain = std::move(domain_);

  // The whole lookup: pacing, the fetch, the judgement of the page, retries, waits. A worker
  // handed no run's policy makes one for its one lookup. The run's policy may hold the
  // outcome, under this line's number, until it can judge it: the worker does not wait for
  // that, and the run hands out the final word. A second word the history asks for to confirm
  // a change is never held.
  const auto lookUp = [this, &domain](std::optional<quint64> key) {
    return settings_->runPolicy ? settings_->runPolicy->Lookup(domain, key)
                                : FetchPolicy(*settings_).Lookup(domain);
  };
  const auto held = [&lookUp, this] { return lookUp(static_cast<quint64>(TmpNum)); };
  const auto confirm = [&lookUp] { return lookUp(std::nullopt); };
  LookupOutcome outcome = history_ ? history_->Through(domain, held, confirm) : held();
  const std::optional<QString> line = ResultLine(outcome, settings_->resultLinesSayCached);

  // The user-interface thread applies these in this order, all before the end. The worker
  // needs no answer, so it does not wait for them: they go with its end, in one hand-over. An
  // outcome in doubt has no line yet, and the run controller leaves it to the policy.
  report_ = [this, line, outcome = std::move(outcome)] {
    host_->WorkerFetched(*this);
    if (line) TmpM2->AppendLine(*line);
    host_->WorkerStatus(*this);
    host_->WorkerOutcome(*this, outcome);
  };
}

}  // namespace corvand
