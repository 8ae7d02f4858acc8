#include "cli_run.h"

#include "messages.h"
#include "paced_fetch.h"
#include "page_fetch.h"
#include "run_controller.h"
#include "terminal_text.h"

#include <algorithm>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// A progress line redrawn more often than this only flickers.
constexpr qint64 kRedrawSpacingMs = 100;
constexpr auto kRedrawInterval = std::chrono::milliseconds(500);

const QByteArray kClearLine = QByteArrayLiteral("\r\x1b[K");

}  // namespace

LookupSettings SettingsFor(const CliOptions& options) {
  LookupSettings settings;
  settings.endpoint = options.endpoint;
  // One limit for the whole fetch; the shorter connect and idle limits still apply below it.
  settings.limits.overallDeadline = options.timeout;
  settings.limits.connectTimeout = std::min(settings.limits.connectTimeout, options.timeout);
  settings.limits.idleTimeout = std::min(settings.limits.idleTimeout, options.timeout);
  settings.retries = options.retries;
  settings.retryPause = options.retryPause;
  settings.fetch = PacedFetch(FetchPage, options.delay);
  return settings;
}

CliRun::CliRun(OutputFormat format, QStringList domains, int workers, LookupSettings settings,
               CliOutput output, QObject* parent)
    : QObject(parent),
      format_(format),
      workers_(workers),
      output_(std::move(output)),
      records_(static_cast<int>(domains.size())) {
  tally_.total = static_cast<int>(domains.size());
  ConsoleEvents& events = *this;
  view_ = std::make_unique<ConsoleView>(std::move(domains), workers_, events);
  controller_ = std::make_unique<RunController>(*view_, std::move(settings));

  // The controller declares the run finished at the first end after the last dispatch,
  // while other lookups may still be under way; the run is over for us only when the last
  // worker has gone, and every worker reports its outcome before it goes.
  connect(controller_.get(), &RunController::LastWorkerGone, this, &CliRun::RunOver);
  redraw_.setInterval(kRedrawInterval);
  connect(&redraw_, &QTimer::timeout, this, &CliRun::DrawProgress);
}

CliRun::~CliRun() {
  // The controller closes its hand-over gate as it goes, before the view it points at.
  controller_.reset();
}

int CliRun::Exec() {
  clock_.start();
  if (tally_.total == 0) {
    WriteErr(u"the domain list is empty; nothing to look up"_s);
  } else {
    started_ = true;
    if (output_.progress) {
      DrawProgress();
      redraw_.start();
    }
    controller_->Button3Click();
    // A run whose only thread was refused is over before the loop would start.
    if (!over_) loop_.exec();
    redraw_.stop();
  }

  if (format_ != OutputFormat::Lines) {
    WriteRecords(records_.Drain(
        [this](int lineIndex) { return Skipped(SkippedRecord(lineIndex, DomainOf(lineIndex))); }));
  }
  ClearProgress();
  WriteErr(SummaryText(tally_, Elapsed(), interrupted_));
  return ExitStatus();
}

void CliRun::Interrupt() {
  if (!started_ || over_) return;
  if (!interrupted_) {
    interrupted_ = true;
    // Handed out and not yet reported; the controller never hands out more after the stop.
    const int underWay = controller_->QuarnIndex() - tally_.Done() - tally_.skipped;
    WriteErr(u"stopping: "_s + QString::number(underWay) +
             (underWay == 1 ? u" lookup"_s : u" lookups"_s) +
             u" under way will finish (Ctrl+C again to quit at once)"_s);
  }
  controller_->QuarnExit();
}

void CliRun::RunOver() {
  if (!started_ || over_) return;
  over_ = true;
  loop_.quit();
}

void CliRun::ResultLineAppended(const QString& line) {
  if (format_ != OutputFormat::Lines) return;
  WriteOut(line.toUtf8() + '\n');
}

void CliRun::OutcomeReported(qint32 lineIndex, const LookupOutcome& outcome) {
  if (records_.Has(lineIndex) || lineIndex < 0 || lineIndex >= tally_.total) return;
  tally_.Count(outcome.status);
  const QList<LineRecord> ready =
      records_.Add(lineIndex, Skipped(RecordFromOutcome(lineIndex, DomainOf(lineIndex), outcome)));
  if (format_ != OutputFormat::Lines) WriteRecords(ready);
  if (output_.progress && clock_.elapsed() - lastDrawMs_ >= kRedrawSpacingMs) DrawProgress();
}

void CliRun::MessageShown(const QString& text, bool isError) {
  // The only box the controller opens during a run is the refused thread; the run stops
  // then, and the lines it leaves must not read as stopped by the user.
  const QString threadError = ThreadCreationErrorMessage({});
  if (isError && text.startsWith(threadError)) {
    QString reason = text.mid(threadError.size());
    if (reason.endsWith(u'.')) reason.chop(1);
    skipReason_ = u"not looked up: no thread could be started ("_s + reason + u')';
  }
  WriteErr(text);
}

QString CliRun::DomainOf(int lineIndex) const {
  // What the worker looked up: the rest of a longer line is not part of the domain.
  return view_->Domains().Line(lineIndex).left(T1::kMaxLineLength);
}

LineRecord CliRun::Skipped(LineRecord record) const {
  if (record.status == LookupOutcome::Status::Skipped && !skipReason_.isEmpty()) {
    record.reason = skipReason_;
  }
  return record;
}

void CliRun::WriteRecords(const QList<LineRecord>& records) {
  if (records.isEmpty()) return;
  QByteArray bytes;
  for (const LineRecord& record : records) {
    bytes += format_ == OutputFormat::Tsv ? FormatTsv(record) : FormatJsonLine(record);
  }
  WriteOut(bytes);
}

void CliRun::WriteOut(const QByteArray& bytes) {
  if (output_.outputOnTerminal) ClearProgress();
  output_.out(output_.escapeControls ? VisibleControls(bytes) : bytes);
}

void CliRun::WriteErr(const QString& line) {
  ClearProgress();
  output_.err(u"corvand-cli: "_s.toUtf8() + line.toUtf8() + '\n');
}

void CliRun::DrawProgress() {
  if (!output_.progress || over_) return;
  lastDrawMs_ = clock_.elapsed();
  output_.err(kClearLine + ProgressText(tally_, Elapsed()).toUtf8());
  progressShown_ = true;
}

void CliRun::ClearProgress() {
  if (!progressShown_) return;
  output_.err(kClearLine);
  progressShown_ = false;
}

std::chrono::milliseconds CliRun::Elapsed() const {
  return std::chrono::milliseconds(clock_.isValid() ? clock_.elapsed() : 0);
}

int CliRun::ExitStatus() const {
  if (interrupted_) return kExitInterrupted;
  if (tally_.failed > 0 || tally_.Done() < tally_.total) return kExitLookupFailed;
  return kExitOk;
}

}  // namespace corvand
