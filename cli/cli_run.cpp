#include "cli_run.h"

#include "records/xlsx_records.h"
#include "run/fetch_policy.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run/run_history.h"
#include "terminal_text.h"
#include "text/quoted_text.h"
#include "wire/page_fetch.h"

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
  // A lookup that fails at one site goes on to the next, in the order in force.
  settings.site = options.sites.value(0);
  settings.fallbackSites = options.sites.mid(1);
  // One limit for the whole fetch; the shorter connect and idle limits still apply below it.
  settings.limits.overallDeadline = options.timeout;
  settings.limits.connectTimeout = std::min(settings.limits.connectTimeout, options.timeout);
  settings.limits.idleTimeout = std::min(settings.limits.idleTimeout, options.timeout);
  settings.policy.delay = options.delay;
  settings.policy.jitter = options.jitter;
  settings.policy.retries = options.retries;
  settings.policy.retryBase = options.retryPause;
  settings.policy.maxWait = options.maxWait;
  settings.policy.giveUpAfter = options.giveUpAfter;
  settings.policy.controlDomain = options.controlDomain;
  settings.history = options.history;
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
      failures_(settings.site.endpoint, output_.sitesDescribed),
      records_(plan_.LineCount()),
      reportChanges_(settings.history.reportChanges && !settings.history.path.isEmpty()) {
  if (output_.quiet) output_.progress = false;
  if (format_ == OutputFormat::Xlsx) {
    xlsx_ = std::make_unique<XlsxRecords>(kXlsxRecordsPerSheet, output_.siteField,
                                          output_.cachedFields);
  }
  tally_.total = plan_.LineCount();
  QStringList sites{settings.site.name};
  for (const LookupSite& site : std::as_const(settings.fallbackSites)) sites.append(site.name);
  fallbacks_.Begin(std::move(sites));
  ConsoleEvents& events = *this;
  view_ = std::make_unique<ConsoleView>(plan_.lookups, workers_, events);
  controller_ = std::make_unique<RunController>(*view_, std::move(settings));

  // The controller declares the run finished at the first end after the last dispatch,
  // while other lookups may still be under way; the run is over for us only when the last
  // worker has gone, and every worker reports its outcome before it goes.
  connect(controller_.get(), &RunController::LastWorkerGone, this, &CliRun::RunOver);
  connect(controller_.get(), &RunController::SiteNoticeChanged, this, &CliRun::SiteNoticeChanged);
  connect(controller_.get(), &RunController::RunGivenUp, this, &CliRun::GivenUp);
  connect(controller_.get(), &RunController::SitePageChanged, this, &CliRun::SitePageChanged);
  redraw_.setInterval(kRedrawInterval);
  connect(&redraw_, &QTimer::timeout, this, &CliRun::DrawProgress);
}

CliRun::~CliRun() {
  // The controller closes its hand-over gate as it goes, before the view it points at.
  controller_.reset();
}

int CliRun::Exec() {
  clock_.start();
  if (format_ == OutputFormat::Csv) {
    WriteOut(CsvHeader(output_.siteField, output_.cachedFields));
  }
  WritePresets();
  if (!writeFailure_.isEmpty()) {
    // The first write failed already: nothing the lookups find could be written.
  } else if (tally_.total == 0) {
    WriteErr(u"the domain list is empty; nothing to look up"_s);
  } else if (!plan_.lookups.isEmpty()) {
    started_ = true;
    if (output_.progress) {
      DrawProgress();
      redraw_.start();
    }
    controller_->Button3Click();
    // A run whose only thread was refused is over before the loop would start.
    if (!over_) loop_.exec();
    redraw_.stop();
    // The program may leave without waiting for lookups abandoned under way: what the history
    // kept is committed before, and what they keep after is committed as it comes.
    controller_->CommitHistory();
  }

  if (WritesRecords()) {
    WriteRecords(records_.Drain(
        [this](int lineIndex) { return Skipped(SkippedRecord(lineIndex, DomainOf(lineIndex))); }));
  }
  if (xlsx_) WriteWorkbook();
  WriteChanges();
  if (abandoned_) {
    // What has not come by now is not waited for; it counts as not looked up.
    tally_.skipped = tally_.total - tally_.Done();
  }
  ClearProgress();
  // Results that may be block pages are worth a word even to a quiet run.
  if (const auto& policy = controller_->Policy(); policy && policy->BlockWarning()) {
    QString warning = u"warning: "_s + QString::number(kBlockWarningAfter) +
                      u" lookups in a row came back without the details section before any "
                      "filed answer; the site may be blocking (--control-domain lets the run "
                      "check it)"_s;
    for (const FetchPolicy::WarnedSite& site : policy->DescribedWarnedSites()) {
      warning += u", or the description of site %1 does not fit its pages (its %2)"_s.arg(
          ShownText(site.name), site.keys);
    }
    WriteErr(warning);
  }
  if (!output_.quiet) {
    for (const QString& line : failures_.LeftOutLines()) WriteErr(line);
  }
  // Once a run: here when too few lookups ended for it to come during the run.
  if (const QString hint = failures_.Finish(); !hint.isEmpty()) WriteErr(hint);
  if (!output_.quiet) {
    // Why a site was passed over is the run's policy's to say; the counts are the outcomes'.
    const auto& policy = controller_->Policy();
    const QList<FallbackAnswers> fallbacks = fallbacks_.Fallbacks([&policy](const QString& site) {
      return policy ? policy->WhyPassedOver(site) : QString();
    });
    WriteErr(SummaryText(tally_, Elapsed(), interrupted_ || !writeFailure_.isEmpty(), fallbacks));
  }
  return ExitStatus();
}

void CliRun::Interrupt(int signal) {
  if (!started_ || over_) return;
  signal_ = signal;
  if (interrupted_) {
    // Whatever is still under way is abandoned; the records written on the way out hold
    // every lookup that has ended.
    abandoned_ = true;
    RunOver();
    return;
  }
  interrupted_ = true;
  StopRun();
  const auto& policy = controller_->Policy();
  const int underWay = policy ? policy->RequestsUnderWay() : 0;
  // With none under way there is nothing to wait for, and nothing a second Ctrl+C would cut.
  if (underWay == 0) {
    WriteErr(u"stopping"_s);
    return;
  }
  WriteErr(u"stopping: "_s + QString::number(underWay) +
           (underWay == 1 ? u" lookup"_s : u" lookups"_s) +
           u" under way will finish (Ctrl+C again to quit at once)"_s);
}

void CliRun::StopRun() {
  // Stops the run's fetch policy too: no request starts after this, and no wait goes on.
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

void CliRun::OutcomeReported(qint32 lookupIndex, const LookupOutcome& outcome) {
  // The controller counts the lookups; the records count the input lines.
  if (lookupIndex < 0 || lookupIndex >= plan_.lineOfLookup.size()) return;
  if (records_.Has(plan_.lineOfLookup[lookupIndex])) return;
  Accept(lookupIndex, outcome);
}

void CliRun::Accept(qint32 lookupIndex, const LookupOutcome& outcome) {
  const int lineIndex = plan_.lineOfLookup[lookupIndex];
  const LineRecord record = Skipped(RecordFromOutcome(lineIndex, DomainOf(lineIndex), outcome));
  tally_.Count(outcome.status);
  fallbacks_.Count(outcome);
  const bool failed = outcome.status == LookupOutcome::Status::Failed;
  if (failed) ReportFailure(plan_.lookups[lookupIndex], record.reason);
  if (outcome.status != LookupOutcome::Status::Skipped) {
    if (const QString hint = failures_.Take(outcome); !hint.isEmpty()) WriteErr(hint);
  }
  if (outcome.change != ChangeKind::None) changes_.insert(lineIndex, outcome);
  const QList<LineRecord> ready = records_.Add(lineIndex, record);
  if (WritesRecords()) WriteRecords(ready);
  if (output_.progress && clock_.elapsed() - lastDrawMs_ >= kRedrawSpacingMs) DrawProgress();
}

void CliRun::SiteNoticeChanged() {
  const auto& policy = controller_->Policy();
  const SiteNotice notice = policy ? policy->Notice() : SiteNotice{};
  const bool opened = (notice.kind == SiteNotice::Kind::NotAnswering ||
                       notice.kind == SiteNotice::Kind::Blocking) &&
                      notice.kind != noticeKind_;
  noticeKind_ = notice.kind;
  // Said once as the breaker opens, so a run writing to a file does not pause unexplained; the
  // progress line counts down.
  if (opened) WriteErr(NoticeText(notice));
  // And once as the site first asks for a slower pace, whatever holds the run up at the moment
  // (the refusal's own Retry-After usually does).
  if (notice.gap.count() > 0 && !slowingSaid_) {
    slowingSaid_ = true;
    WriteErr(SlowingDownText(notice.site, notice.gap));
  }
  if (output_.progress) DrawProgress();
}

void CliRun::GivenUp(const QString& reason) {
  skipReason_ = reason;
  QString why = reason;
  const QString notLookedUp = u"not looked up: "_s;
  if (why.startsWith(notLookedUp)) why = why.mid(notLookedUp.size());
  WriteErr(u"giving up: "_s + why + u"; the lines not looked up are recorded as skipped"_s);
}

void CliRun::SitePageChanged(const QString& site, bool left) {
  // Said even to a quiet run: without it, a run on the one site left would read as a list of
  // domains without details.
  WriteErr(u"warning: the pages of lookup site "_s + site + u" have changed ("_s +
           QString::number(kChangedPageAfter) +
           (left ? u" in a row without its details section, and a name it had filed came back "
                   "without its filing); those lookups and the rest go to the next site"_s
                 : u" in a row without its details section); it is the last site left, so the "
                   "run goes on with it and its answers read \"no details\""_s));
}

void CliRun::MessageShown(const QString& text, bool isError) {
  // The only box the controller opens during a run is the refused thread; the run stops
  // then, and the lines it leaves must not read as stopped by the user.
  const QString threadError = ThreadCreationErrorMessage({});
  if (isError && text.startsWith(threadError)) {
    QString reason = text.mid(threadError.size());
    if (reason.endsWith(u'.')) reason.chop(1);
    // The controller has stopped the run and its fetch policy.
    skipReason_ = u"not looked up: no thread could be started ("_s + reason + u')';
    // Said in this program's own style rather than as the window's box.
    WriteErr(u"no thread could be started ("_s + reason + u"); the run stops"_s);
    return;
  }
  WriteErr(text);
}

void CliRun::WritePresets() {
  // One write for all of them: an earlier output may hold a great many.
  QList<LineRecord> ready;
  QByteArray resultLines;
  for (auto known = plan_.preset.cbegin(); known != plan_.preset.cend(); ++known) {
    const int lineIndex = known.key();
    const LineRecord* preset = &known.value();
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
    } else if (WritesRecords()) {
      ready += records_.Add(lineIndex, *preset);
    }
  }
  tally_.copied = plan_.copied;
  tally_.setAside -= plan_.waiting;
  tally_.waiting = plan_.waiting;
  if (!resultLines.isEmpty()) WriteOut(resultLines);
  WriteRecords(ready);
}

void CliRun::ReportFailure(const QString& domain, const QString& reason) {
  // The records say it in the other formats; lines and changes would otherwise leave a
  // failure unseen.
  if (WritesRecords() || output_.quiet) return;
  if (const QString line = failures_.FailureLine(domain, reason); !line.isEmpty()) WriteErr(line);
}

QString CliRun::DomainOf(int lineIndex) const {
  // The plan holds what the worker looks up: the rest of a longer line is no part of it.
  return plan_.domains.value(lineIndex);
}

LineRecord CliRun::Skipped(LineRecord record) const {
  if (record.status == LookupOutcome::Status::Skipped && !skipReason_.isEmpty()) {
    record.reason = skipReason_;
  }
  return record;
}

bool CliRun::WritesRecords() const {
  return format_ != OutputFormat::Lines && format_ != OutputFormat::Changes;
}

void CliRun::WriteChanges() {
  if (!reportChanges_) return;
  if (format_ == OutputFormat::Changes) {
    QByteArray lines;
    for (const LookupOutcome& change : std::as_const(changes_)) {
      lines += FormatChangeLine(change.domain, ChangeOldText(change), ChangeNewText(change));
    }
    if (!lines.isEmpty()) WriteOut(lines);
    return;
  }
  // A quiet run, as a scheduled one, says something only when there is something to act on.
  if (output_.quiet && changes_.isEmpty()) return;
  WriteErr(u"changes since the previous answers: "_s +
           (changes_.isEmpty() ? u"none"_s : QString::number(changes_.size())));
  for (const LookupOutcome& change : std::as_const(changes_)) {
    QString line = ChangeKindName(change.change) + u": "_s + change.domain + u": "_s +
                   ChangeOldText(change) + u" -> "_s + ChangeNewText(change);
    if (change.change == ChangeKind::NoLongerFiled) line += u" (confirmed)"_s;
    // The sides come from sites: on a terminal they must not act as commands.
    WriteErr(QString::fromUtf8(VisibleControls(line.toUtf8())));
  }
}

void CliRun::WriteRecords(const QList<LineRecord>& records) {
  if (records.isEmpty()) return;
  if (xlsx_) {
    for (const LineRecord& record : records) xlsx_->Add(record);
    return;
  }
  QByteArray bytes;
  for (const LineRecord& record : records) {
    switch (format_) {
      case OutputFormat::Tsv:
        bytes += FormatTsv(record, output_.siteField, output_.cachedFields);
        break;
      case OutputFormat::Csv:
        bytes += FormatCsv(record, output_.siteField, output_.cachedFields);
        break;
      case OutputFormat::Jsonl:
      case OutputFormat::Lines:
      case OutputFormat::Xlsx:
      case OutputFormat::Changes:
        bytes += FormatJsonLine(record, output_.siteField);
        break;
    }
  }
  WriteOut(bytes);
}

void CliRun::WriteWorkbook() {
  if (!writeFailure_.isEmpty()) return;
  const QString failure = xlsx_->Finish([this](const QByteArray& block) -> std::optional<QString> {
    WriteOut(block);
    if (writeFailure_.isEmpty()) return std::nullopt;
    return writeFailure_;
  });
  // A failure of the workbook's own (its temporary file) is one of writing the results too.
  if (!failure.isEmpty() && writeFailure_.isEmpty()) {
    writeFailure_ = failure;
    WriteErr(u"cannot write the results: "_s + failure);
  }
}

void CliRun::WriteOut(const QByteArray& bytes) {
  if (!writeFailure_.isEmpty()) return;
  if (output_.outputOnTerminal) ClearProgress();
  const std::optional<QString> failure =
      output_.out(output_.escapeControls ? VisibleControls(bytes) : bytes);
  if (!failure) return;
  // Results that cannot be written are lookups nobody will see: the run stops.
  writeFailure_ = *failure;
  WriteErr(u"cannot write the results: "_s + writeFailure_);
  if (started_ && !over_) StopRun();
}

void CliRun::WriteErr(const QString& line) {
  ClearProgress();
  // The reasons and names in a message are escaped where it is made; this only makes sure
  // that nothing missed there reaches the terminal as a command.
  output_.err(u"corvand-cli: "_s.toUtf8() + VisibleControls(line.toUtf8()) + '\n');
}

void CliRun::DrawProgress() {
  if (!output_.progress || over_) return;
  lastDrawMs_ = clock_.elapsed();
  const auto& policy = controller_->Policy();
  const QString text = ProgressLine(tally_, Elapsed(), policy ? policy->Notice() : SiteNotice{},
                                    output_.columns ? output_.columns() : 0);
  output_.err(kClearLine + text.toUtf8());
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
  if (!writeFailure_.isEmpty()) return kExitWriteFailed;
  if (interrupted_) return kExitSignalBase + signal_;
  if (tally_.failed > 0 || tally_.Done() < tally_.total) return kExitLookupFailed;
  if (reportChanges_ && !changes_.isEmpty()) return kExitChanged;
  return kExitOk;
}

}  // namespace corvand
