#include "cli_run.h"

#include "paced_fetch.h"
#include "page_fetch.h"
#include "run_controller.h"

#include <algorithm>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// How often the run checks whether its last worker has gone. Workers free themselves
// through the event loop after their end, so there is no end signal to wait on.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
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
    : CliRun(format, LinePlan::Plain(domains), workers, std::move(settings), std::move(output),
             parent) {}

CliRun::CliRun(OutputFormat format, LinePlan plan, int workers, LookupSettings settings,
               CliOutput output, QObject* parent)
    : QObject(parent),
      format_(format),
      workers_(workers),
      output_(std::move(output)),
      plan_(std::move(plan)),
      failures_(settings.endpoint),
      records_(plan_.LineCount()) {
  if (output_.quiet) output_.progress = false;
  tally_.total = plan_.LineCount();
  ConsoleEvents& events = *this;
  view_ = std::make_unique<ConsoleView>(plan_.lookups, workers_, events);
  controller_ = std::make_unique<RunController>(*view_, std::move(settings));

  poll_.setInterval(kPollInterval);
  connect(&poll_, &QTimer::timeout, this, &CliRun::CheckOver);
  redraw_.setInterval(kRedrawInterval);
  connect(&redraw_, &QTimer::timeout, this, &CliRun::DrawProgress);
}

CliRun::~CliRun() {
  // The controller closes its hand-over gate as it goes, before the view it points at.
  controller_.reset();
}

int CliRun::Exec() {
  clock_.start();
  if (format_ == OutputFormat::Csv) WriteOut(CsvHeader());
  WritePresets();
  if (tally_.total == 0) {
    WriteErr(u"the domain list is empty; nothing to look up"_s);
  } else if (!plan_.lookups.isEmpty()) {
    started_ = true;
    if (output_.progress) {
      DrawProgress();
      redraw_.start();
    }
    controller_->Button3Click();
    poll_.start();
    CheckOver();
    if (!over_) loop_.exec();
    poll_.stop();
    redraw_.stop();
  }

  if (format_ != OutputFormat::Lines) {
    WriteRecords(records_.Drain([this](int lineIndex) {
      return SkippedRecord(lineIndex, plan_.domains.value(lineIndex));
    }));
  }
  ClearProgress();
  if (!output_.quiet) {
    if (const QString hint = failures_.Finish(); !hint.isEmpty()) WriteErr(hint);
    WriteErr(SummaryText(tally_, Elapsed(), interrupted_));
  }
  return ExitStatus();
}

void CliRun::Interrupt() {
  if (!started_ || over_) return;
  if (!interrupted_) {
    interrupted_ = true;
    const int underWay = T1::LiveWorkers();
    WriteErr(u"stopping: "_s + QString::number(underWay) +
             (underWay == 1 ? u" lookup"_s : u" lookups"_s) +
             u" under way will finish (Ctrl+C again to quit at once)"_s);
  }
  controller_->QuarnExit();
  CheckOver();
}

void CliRun::CheckOver() {
  if (!started_ || over_) return;
  // The controller declares the run finished at the first end after the last dispatch,
  // while other lookups may still be under way; the run is over for us only when no worker
  // is left, and every worker reports its outcome before it goes.
  if (T1::LiveWorkers() > 0) return;
  over_ = true;
  loop_.quit();
}

void CliRun::ResultLineAppended(const QString& line) {
  if (format_ != OutputFormat::Lines) return;
  WriteOut(line.toUtf8() + '\n');
}

void CliRun::OutcomeReported(qint32 lookupIndex, const LookupOutcome& outcome) {
  // The controller counts the lookups; the records count the input lines.
  if (lookupIndex < 0 || lookupIndex >= plan_.lineOfLookup.size()) return;
  const int lineIndex = plan_.lineOfLookup[lookupIndex];
  if (records_.Has(lineIndex)) return;
  tally_.Count(outcome.status);
  const LineRecord record = RecordFromOutcome(lineIndex, plan_.domains[lineIndex], outcome);
  const bool failed = outcome.status == LookupOutcome::Status::Failed;
  if (failed) ReportFailure(plan_.lookups[lookupIndex], record.reason);
  if (outcome.status != LookupOutcome::Status::Skipped && !output_.quiet) {
    if (const QString hint = failures_.Take(failed, record.reason); !hint.isEmpty()) {
      WriteErr(hint);
    }
  }
  const QList<LineRecord> ready = records_.Add(lineIndex, record);
  if (format_ != OutputFormat::Lines) WriteRecords(ready);
  if (output_.progress && clock_.elapsed() - lastDrawMs_ >= kRedrawSpacingMs) DrawProgress();
}

void CliRun::MessageShown(const QString& text, bool isError) {
  Q_UNUSED(isError);
  WriteErr(text);
}

void CliRun::WritePresets() {
  // One write for all of them: an earlier output may hold a great many.
  QList<LineRecord> ready;
  QByteArray resultLines;
  for (int lineIndex = 0; lineIndex < plan_.LineCount(); ++lineIndex) {
    const std::optional<LineRecord>& preset = plan_.preset[lineIndex];
    if (!preset) continue;
    if (preset->status == LookupOutcome::Status::Skipped) {
      ++tally_.setAside;
    } else {
      tally_.Count(preset->status);
    }
    if (preset->status == LookupOutcome::Status::Failed) {
      ReportFailure(preset->domain, preset->reason);
    }
    if (format_ == OutputFormat::Lines) {
      // The window would have shown these when it looked them up; they come first here.
      if (const auto line = RecordResultLine(*preset)) resultLines += line->toUtf8() + '\n';
    } else {
      ready += records_.Add(lineIndex, *preset);
    }
  }
  tally_.copied = plan_.copied;
  if (!resultLines.isEmpty()) WriteOut(resultLines);
  WriteRecords(ready);
}

void CliRun::ReportFailure(const QString& domain, const QString& reason) {
  // The records say it in the other formats; lines would otherwise leave a failure unseen.
  if (format_ != OutputFormat::Lines || output_.quiet) return;
  WriteErr(FailureReport::FailureLine(domain, reason));
}

void CliRun::WriteRecords(const QList<LineRecord>& records) {
  if (records.isEmpty()) return;
  QByteArray bytes;
  for (const LineRecord& record : records) {
    switch (format_) {
      case OutputFormat::Tsv:
        bytes += FormatTsv(record);
        break;
      case OutputFormat::Csv:
        bytes += FormatCsv(record);
        break;
      case OutputFormat::Jsonl:
      case OutputFormat::Lines:
        bytes += FormatJsonLine(record);
        break;
    }
  }
  WriteOut(bytes);
}

void CliRun::WriteOut(const QByteArray& bytes) {
  if (output_.outputOnTerminal) ClearProgress();
  output_.out(bytes);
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
