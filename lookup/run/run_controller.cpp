#include "run/run_controller.h"

#include "run/messages.h"
#include "run/run_history.h"
#include "run/ui_gate.h"
#include "run/worker_count.h"
#include "run/worker_pool.h"

#include <algorithm>

namespace corvand {

namespace {

// The countdown in panel 0 moves on by whole seconds; half a second keeps it in step.
constexpr std::chrono::milliseconds kNoticeInterval{500};

}  // namespace

RunController::RunController(RunView& view, LookupSettings settings, QObject* parent)
    : QObject(parent),
      view_(view),
      settings_(std::make_shared<const LookupSettings>(std::move(settings))),
      gate_(UiGate::Create()),
      // Named for the system's tools: the threads run T1s.
      pool_(std::make_shared<WorkerPool>("corvand::T1")) {
  noticeTimer_.setInterval(kNoticeInterval);
  noticeTimer_.callOnTimeout(this, &RunController::ShowNotice);
}

RunController::~RunController() {
  CloseGate();
}

void RunController::CloseGate() {
  // Before the gate: a fault met in the last commit still reaches the view.
  CommitHistory();
  gate_->Close();
  // Nothing of the run waits on the site for a window or a program that has gone; requests
  // under way still finish, unheard.
  if (policy_) policy_->Stop();
  pool_->Shutdown();
}

// Every handler holds the ends back while it runs: a message box's nested event loop must
// not handle a worker's end in the middle of Start, Stop or another end.
void RunController::Button3Click() {
  UiGate::EndHold hold(*gate_);
  BeginRun(std::nullopt);
  view_.ShowNow();
}

void RunController::RequeryLines(QList<qint32> lines) {
  UiGate::EndHold hold(*gate_);
  if (lines.isEmpty()) return;
  BeginRun(std::move(lines));
  view_.ShowNow();
}

void RunController::ReplaceSettings(LookupSettings settings) {
  nextSettings_ = std::make_shared<const LookupSettings>(std::move(settings));
}

int RunController::RunLineCount() const {
  return plan_ ? static_cast<int>(plan_->size()) : view_.UrlList().LineCount();
}

void RunController::BeginRun(std::optional<QList<qint32>> plan) {
  const QString countText = view_.WorkerCountText();
  if (view_.UrlList().IsEmpty() || countText.isEmpty()) {
    view_.ShowMessage(kInputMissingMessage.toString());
    return;
  }

  // Taken here, past the checks: a Start refused for want of input leaves a run in progress
  // with the settings it began with.
  if (nextSettings_) settings_ = std::move(nextSettings_);

  // A re-query adds its lines to the results the earlier run left.
  if (!plan) view_.Log().Clear();
  RunFinished_ = false;
  plan_ = std::move(plan);
  const int lineCount = RunLineCount();
  view_.SetProgressRange(0, lineCount);
  view_.SetProgressStep(1);
  view_.SetProgressPosition(0);
  // An earlier run's list is dropped, not stopped: its workers finish their lookups, and
  // their ends no longer count because they carry the earlier run's tag.
  Quarnlist_.emplace();
  QuarnIndex_ = 0;
  ++runTag_;
  runWorkersLeft_ = 0;
  overSignalled_ = false;
  runStopped_ = false;
  // One run at a time: no request of an earlier run goes out after this, and its lookups still
  // waiting on the site end at once (their outcomes no longer count).
  if (policy_) policy_->Stop();
  giveUpReason_.clear();
  noticeTimer_.stop();
  noticeText_.clear();
  siteChangedText_.clear();
  changedSitesSaid_ = 0;
  // The earlier run's lookups still under way keep their answers one by one from now on: its
  // batch would otherwise hold the file's lock against this run's.
  CommitHistory();
  history_ = OpenHistory();
  // One policy per run, shared by its workers through the settings they get. Its words carry
  // this run's tag.
  FetchPolicy::Events events;
  events.settled = [this, gate = gate_, tag = runTag_](quint64 key, const LookupOutcome& outcome) {
    gate->RunLater([this, tag, key, outcome] { Settled(tag, key, outcome); });
  };
  events.changed = [this, gate = gate_, tag = runTag_] {
    gate->RunLater([this, tag] { PolicyChanged(tag); });
  };
  // A lookup the policy makes once more on a held line's behalf goes through the history as
  // the line's own lookup would have.
  if (history_) {
    events.through = [history = history_](const QString& domain,
                                          const std::function<LookupOutcome()>& lookup) {
      return history->Again(domain, lookup);
    };
  }
  policy_ = std::make_shared<FetchPolicy>(*settings_, std::move(events));
  auto runSettings = std::make_shared<LookupSettings>(*settings_);
  runSettings->runPolicy = policy_;
  runSettings_ = std::move(runSettings);
  if (plan_) {
    Q_EMIT RequeryStarted(lineCount);
  } else {
    Q_EMIT RunStarted(lineCount);
  }

  std::optional<qint32> workers = ParseWorkerCount(countText);
  if (!workers) {
    // The run stays in progress with no live worker, until Stop or the next Start.
    view_.ShowError(NotAnIntegerMessage(countText));
    return;
  }
  // A count below 1 dispatches nothing and the run waits, live-worker-less, for Stop or
  // Start; the window has no way to enter such a count, so it gets no message of its own.
  const qint32 count = std::min(*workers, lineCount);
  for (qint32 i = 0; i < count; ++i) {
    if (!Dispatch()) return;
    SetPanel0(kRunningText.toString());
  }
}

void RunController::QuarnRun(T1* Sender) {
  UiGate::EndHold hold(*gate_);
  // An earlier run's worker: its line and status text have arrived, but its end must not
  // refill the new run, which would then hold more than its count of workers.
  if (Sender->RunTag != runTag_) return;
  if (RunFinished_ || !Quarnlist_) return;

  const int lineCount = RunLineCount();
  if (lineCount < QuarnIndex_) {
    // Lines were deleted behind the run: nothing is left to hand out, yet it is not done.
    Quarnlist_->removeOne(Sender);
    return;
  }
  if (lineCount == QuarnIndex_) {
    Quarnlist_.reset();
    RunFinished_ = true;
    SetPanel0(kRunFinishedText.toString());
    SignalIfOver();
    view_.ShowNow();
    return;
  }
  Quarnlist_->removeOne(Sender);
  if (!Dispatch()) return;
  view_.SetResultsCaption(ResultsCaptionText(view_.Log().LineCount()));
  SetPanel0(siteChangedText_.isEmpty() ? ProgressStatusText(QuarnIndex_) : siteChangedText_);
}

void RunController::QuarnExit() {
  UiGate::EndHold hold(*gate_);
  StopRun();
  view_.ShowNow();
}

void RunController::StopRun() {
  // Lookups still waiting on the site (its Retry-After, the breaker) stop waiting at once,
  // even those still under way after the run was declared finished.
  if (policy_) policy_->Stop();
  if (!Quarnlist_) return;
  for (T1* worker : std::as_const(*Quarnlist_)) worker->Terminate();
  Quarnlist_.reset();
  RunFinished_ = true;
  runStopped_ = true;
  SignalIfOver();
}

std::shared_ptr<RunHistory> RunController::OpenHistory() {
  if (settings_->history.path.isEmpty()) return nullptr;
  // A fault may be met on a worker's thread; the view hears of it on this one, through the
  // gate, in order with that worker's outcome, and not at all once the gate has closed.
  auto warn = [this, gate = gate_](const QString& text) {
    gate->RunLater([this, text] { view_.ShowHistoryWarning(text); });
  };
  return std::make_shared<RunHistory>(settings_->history, settings_->site, std::move(warn),
                                      settings_->fallbackSites);
}

void RunController::CommitHistory() {
  if (history_) history_->Close();
}

bool RunController::HistoryServes() const {
  return history_ && history_->IsOn() && settings_->history.maxAge && !settings_->history.refresh;
}

bool RunController::Dispatch() {
  try {
    const qint32 line = plan_ ? plan_->at(QuarnIndex_) : QuarnIndex_;
    T1* worker = T1::Create(
        &view_.UrlList(), &view_.Log(), line, runTag_, this, gate_, pool_, runSettings_,
        [this](T1* sender) { QuarnRun(sender); }, history_);
    Quarnlist_->append(worker);
    ++QuarnIndex_;
    // A worker is gone once destroyed, after its end has been handled; the tag keeps an
    // earlier run's workers out of this run's count.
    ++runWorkersLeft_;
    connect(worker, &QObject::destroyed, this, [this, tag = runTag_] { WorkerGone(tag); });
    return true;
  } catch (const ThreadCreationError& error) {
    // Out of threads, more workers would only fail too: the run stops as Stop stops it,
    // the lookups under way still finish, and the application goes on.
    StopRun();
    view_.ShowError(ThreadCreationErrorMessage(error.reason));
    return false;
  }
}

void RunController::WorkerGone(quint64 runTag) {
  if (runTag != runTag_) return;
  --runWorkersLeft_;
  SignalIfOver();
}

void RunController::SignalIfOver() {
  if (!RunFinished_ || runWorkersLeft_ > 0 || overSignalled_) return;
  overSignalled_ = true;
  FinishHeld();
  // Whoever reads the file next (the next run, another program) finds the whole run in it.
  if (history_) history_->Flush();
  // Nothing of the run waits on the site any more.
  noticeTimer_.stop();
  if (!noticeText_.isEmpty()) {
    noticeText_.clear();
    view_.SetStatusText(0, panel0Text_);
  }
  // Nothing of this run needs a thread any more; an earlier run's lookup still under way
  // keeps its own.
  pool_->ReleaseIdle();
  view_.ShowNow();
  Q_EMIT LastWorkerGone();
}

// One step per line, taken when its fetch has ended, so the bar is full exactly when the
// last lookup is done. An earlier run's worker must not move the new run's bar.
void RunController::WorkerFetched(T1& worker) {
  if (worker.RunTag == runTag_) view_.StepProgress();
}

// Built here, on this thread, with the count of this moment.
void RunController::WorkerStatus(T1& worker) {
  Q_UNUSED(worker);
  view_.SetStatusText(1, ProgressStatusText(QuarnIndex_));
}

// An earlier run's outcome names a line of a list the new run may no longer hold. An outcome
// in doubt is held by the policy, which hands out its final word later (Settled, or Finish).
void RunController::WorkerOutcome(T1& worker, const LookupOutcome& outcome) {
  if (worker.RunTag != runTag_ || outcome.inDoubt) return;
  view_.ReportOutcome(worker.TmpNum, outcome);
}

void RunController::Settled(quint64 runTag, quint64 line, const LookupOutcome& outcome) {
  if (runTag != runTag_) return;
  Report(static_cast<qint32>(line), outcome);
}

void RunController::Report(qint32 line, const LookupOutcome& outcome) {
  if (const std::optional<QString> text = ResultLine(outcome, settings_->resultLinesSayCached)) {
    view_.Log().AppendLine(*text);
  }
  view_.ReportOutcome(line, outcome);
}

void RunController::FinishHeld() {
  // No verdict came for these before the run ended: they stand as they came.
  if (!policy_) return;
  for (const auto& [line, outcome] : policy_->Finish()) Report(static_cast<qint32>(line), outcome);
}

void RunController::PolicyChanged(quint64 runTag) {
  if (runTag != runTag_ || !policy_) return;
  const QList<FetchPolicy::ChangedSite> changed = policy_->ChangedSites();
  for (; changedSitesSaid_ < changed.size(); ++changedSitesSaid_) {
    const FetchPolicy::ChangedSite& site = changed.at(changedSitesSaid_);
    siteChangedText_ = SiteChangedText(site.name);
    if (!RunFinished_) SetPanel0(siteChangedText_);
    // Said as it happens, not a frame later.
    view_.ShowNow();
    Q_EMIT SitePageChanged(site.name, site.left);
  }
  const QString reason = policy_->GiveUpReason();
  if (!reason.isEmpty() && giveUpReason_.isEmpty()) {
    giveUpReason_ = reason;
    // Nothing more is handed out, unless the history can still answer lines: it is asked
    // before the site, so every line whose answer is fresh enough is served, and only the
    // others are skipped. The workers already out ask the policy, which sends nothing any more
    // and gives each its line's reason.
    if (Quarnlist_ && !HistoryServes()) {
      Quarnlist_.reset();
      RunFinished_ = true;
    }
    ShowNotice();
    Q_EMIT RunGivenUp(reason);
    SignalIfOver();
    view_.ShowNow();
    return;
  }
  ShowNotice();
}

void RunController::ShowNotice() {
  const SiteNotice notice = policy_ ? policy_->Notice() : SiteNotice{};
  QString text;
  switch (notice.kind) {
    case SiteNotice::Kind::AskedToWait:
      text = AskedToWaitText(notice.left);
      break;
    case SiteNotice::Kind::NotAnswering:
      text = NotAnsweringText(notice.left);
      break;
    case SiteNotice::Kind::Blocking:
      text = BlockingText(notice.left);
      break;
    case SiteNotice::Kind::SlowingDown:
      text = kSlowingDownText.toString();
      break;
    case SiteNotice::Kind::None:
      break;
  }
  if (text.isEmpty()) {
    noticeTimer_.stop();
    if (noticeText_.isEmpty()) return;
    noticeText_.clear();
    view_.SetStatusText(0, panel0Text_);
  } else {
    if (text != noticeText_) {
      noticeText_ = text;
      view_.SetStatusText(0, text);
    }
    if (!noticeTimer_.isActive()) noticeTimer_.start();
  }
  view_.ShowNow();
  Q_EMIT SiteNoticeChanged();
}

// While the site holds the run up, panel 0 says so; what the run has to say shows after.
void RunController::SetPanel0(const QString& text) {
  panel0Text_ = text;
  if (noticeText_.isEmpty()) view_.SetStatusText(0, text);
}

}  // namespace corvand
