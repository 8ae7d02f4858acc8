#include "run/Unit2.h"

#include "run/lookup_outcome.h"
#include "run/run_history.h"
#include "run/ui_gate.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace corvand {

namespace {

std::atomic<int> gLiveWorkers{0};

QEvent::Type FreeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Longer pauses between retries help nobody: a site that is down for a minute is down.
constexpr std::chrono::milliseconds kLongestRetryPause{60'000};

FetchedPage FailedFetch(QString reason) {
  FetchedPage page;
  page.failureReason = std::move(reason);
  page.failureKind = FetchFailureKind::Local;
  return page;
}

// A fetch must never take the worker down with it: whatever escapes is a failed fetch.
FetchedPage FetchOnce(const LookupSettings& settings, const QString& domain) {
  try {
    return settings.fetch(BuildLookupRequest(settings.site.endpoint, domain), settings.limits);
  } catch (const std::exception& e) {
    return FailedFetch(u"lookup failed: "_s + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    return FailedFetch(u"lookup failed"_s);
  }
}

}  // namespace

T1::T1(DomainList* M1, ResultsPane* M2, qint32 Num, quint64 runTag, WorkerHost* host,
       std::shared_ptr<UiGate> gate, std::shared_ptr<const LookupSettings> settings)
    : TmpM1(M1),
      TmpM2(M2),
      TmpNum(Num),
      RunTag(runTag),
      host_(host),
      gate_(std::move(gate)),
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
               std::shared_ptr<UiGate> gate, std::shared_ptr<const LookupSettings> settings,
               EndHandler onTerminate, std::shared_ptr<RunHistory> history) {
  auto* worker = new T1(M1, M2, Num, runTag, host, std::move(gate), std::move(settings));
  worker->FreeOnTerminate = true;
  worker->history_ = std::move(history);
  worker->OnTerminate = std::move(onTerminate);
  // QThread's own way to free itself: finished comes on the worker's thread once run() has
  // returned, the deferred delete it asks for runs on this thread, and QThread's destructor
  // waits out the thread's last instructions. The request takes the gate's poster rather
  // than a queued connection, so a worker posts by one path only.
  QObject::connect(
      worker, &QThread::finished, worker,
      [worker] { UiGate::PostFromWorker(worker, FreeEventType()); }, Qt::DirectConnection);
  if (std::optional<QString> refusal = worker->settings_->startThread(*worker)) {
    delete worker;
    throw ThreadCreationError(*refusal);
  }
  return worker;
}

bool T1::event(QEvent* event) {
  if (event->type() == FreeEventType()) {
    deleteLater();
    return true;
  }
  return QThread::event(event);
}

void T1::run() {
  Execute();
  // Refused when the gate has closed: nobody is listening for ends any more, and the worker
  // simply ends.
  gate_->RunEnd([this] {
    if (OnTerminate) OnTerminate(this);
  });
}

void T1::Execute() {
  if (Terminated()) {
    // Stopped before its lookup began: no read, no request, no line, no status text. Only
    // a front end that accounts for every line hears of it.
    LookupOutcome skipped;
    skipped.status = LookupOutcome::Status::Skipped;
    gate_->RunLater([this, skipped] { host_->WorkerOutcome(*this, skipped); });
    return;
  }
  QuarnGet(TmpNum);
}

void T1::QuarnGet(qint32 num) {
  QString domain;
  if (!gate_->Run([&] { domain = TmpM1->Line(num).left(kMaxLineLength); })) return;

  const auto lookUp = [this, &domain] { return LookUp(domain); };
  LookupOutcome outcome = history_ ? history_->Through(domain, lookUp) : lookUp();
  const std::optional<QString> line = ResultLine(outcome);

  // The user-interface thread applies these in this order, all before the end. The worker
  // needs no answer, so it does not wait for them: the hand-over goes ahead of its end in the
  // gate's one queue, and the worker only waits for its end to be handled.
  gate_->RunLater([this, line, outcome = std::move(outcome)] {
    host_->WorkerFetched(*this);
    if (line) TmpM2->AppendLine(*line);
    host_->WorkerStatus(*this);
    host_->WorkerOutcome(*this, outcome);
  });
}

LookupOutcome T1::LookUp(const QString& domain) const {
  const FetchedPage page = FetchWithRetries(domain);
  LookupOutcome outcome;
  try {
    outcome = JudgeFetchedPage(domain, page, settings_->site);
  } catch (const std::exception& e) {
    // Only memory can run out here; the lookup then failed like any other.
    outcome.status = LookupOutcome::Status::Failed;
    outcome.domain = domain;
    outcome.site = settings_->site.name;
    outcome.failureReason = QString::fromLocal8Bit(e.what());
    outcome.failureKind = FetchFailureKind::Local;
  }
  return outcome;
}

FetchedPage T1::FetchWithRetries(const QString& domain) const {
  const LookupSettings& settings = *settings_;
  FetchedPage page = FetchOnce(settings, domain);
  std::chrono::milliseconds pause = settings.retryPause;
  for (int retry = 0; retry < settings.retries && !page.ok; ++retry) {
    // A stop request does not cut a try short, but no further try is begun after it.
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!Terminated() && std::chrono::steady_clock::now() < until) {
      QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                std::chrono::steady_clock::now())
              .count(),
          1, 50)));
    }
    if (Terminated()) break;
    page = FetchOnce(settings, domain);
    pause = std::min(pause * 2, kLongestRetryPause);
  }
  return page;
}

}  // namespace corvand
