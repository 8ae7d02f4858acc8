// One run of the command line: the window's run controller and workers over a console view,
// driven by a local event loop until every dispatched lookup has reported.
#pragma once

#include "cli_options.h"
#include "console_view.h"
#include "failure_report.h"
#include "line_plan.h"
#include "progress_line.h"
#include "record_order.h"
#include "run/Unit2.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace corvand {

class RunController;
class XlsxRecords;

// Where the run writes, and what it may draw.
struct CliOutput {
  // Records or result lines; the system's reason when they could not all be written.
  std::function<std::optional<QString>(const QByteArray&)> out;
  std::function<void(const QByteArray&)> err;  // messages, progress and the summary
  bool progress = false;  // standard error is a terminal: keep a progress line there
  // That terminal's width in columns, read at each redraw so a resized terminal is followed;
  // unset, or 0 when it cannot be read: kDefaultColumns.
  std::function<int()> columns;
  bool outputOnTerminal = false;  // standard output shares that terminal
  // No progress, failure lines or summary, and no change report when nothing changed; every
  // error and warning (a give-up, the hint, the site's notices, a damaged history) still.
  bool quiet = false;
  bool escapeControls = false;  // standard output is a terminal: control characters shown
  SiteField siteField = SiteField::Absent;  // records name their site (sites were described)
  // The user describes lookup sites (a --sites-file, [site.NAME] groups or Sites=), whether or
  // not they are in force: a hint about the site names --site rather than --base-url.
  bool sitesDescribed = false;
  // Records say which answers came from the history (the run may take them from it).
  CachedFields cachedFields = CachedFields::Absent;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitLookupFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWriteFailed = 3;
// The run reports changes, one came, and no lookup failed.
inline constexpr int kExitChanged = 4;
// Stopped by a signal: 128 + its number, as a shell reports a process the signal ended.
inline constexpr int kExitSignalBase = 128;
inline constexpr int kExitInterrupted = kExitSignalBase + SIGINT;

// The lookup settings the options ask for: the window's fetch with its own limits and the
// fetch policy's options.
LookupSettings SettingsFor(const CliOptions& options);

class CliRun : public QObject, private ConsoleEvents {
  Q_OBJECT

 public:
  CliRun(OutputFormat format, QStringList domains, int workers, LookupSettings settings,
         CliOutput output, QObject* parent = nullptr);
  // Looks up the plan's lookups only; its preset records are written as they stand.
  CliRun(OutputFormat format, LinePlan plan, int workers, LookupSettings settings, CliOutput output,
         QObject* parent = nullptr);
  ~CliRun() override;

  // Looks up every line and returns the exit status once the last lookup has reported, or
  // at once after a second interrupt: then Abandoned() says lookups are still under way.
  int Exec();
  bool Abandoned() const { return abandoned_; }

  // Ctrl+C, SIGTERM, SIGHUP: stops the run as the window's Stop does, and no request starts
  // any more. Requests under way still finish and are reported; the other lines are reported
  // as skipped. A second interrupt ends the run at once, with every record that has come
  // written and the rest marked skipped.
  void Interrupt(int signal = SIGINT);

 private:
  void ResultLineAppended(const QString& line) override;
  void OutcomeReported(qint32 lookupIndex, const LookupOutcome& outcome) override;
  void MessageShown(const QString& text, bool isError) override;
  // The one final outcome of lookup `lookupIndex`.
  void Accept(qint32 lookupIndex, const LookupOutcome& outcome);
  void SiteNoticeChanged();
  void GivenUp(const QString& reason);
  void SitePageChanged(const QString& site, bool left);

  void RunOver();
  void StopRun();
  void WritePresets();
  void ReportFailure(const QString& domain, const QString& reason);
  // The input line's domain as the worker reads it.
  QString DomainOf(int lineIndex) const;
  // A skipped record with the reason the run stopped for.
  LineRecord Skipped(LineRecord record) const;
  void WriteRecords(const QList<LineRecord>& records);
  bool WritesRecords() const;
  // After the run: --format changes on standard output, --changes on standard error.
  void WriteChanges();
  // A workbook is written whole once every record is in.
  void WriteWorkbook();
  void WriteOut(const QByteArray& bytes);
  void WriteErr(const QString& line);
  void DrawProgress();
  void ClearProgress();
  std::chrono::milliseconds Elapsed() const;
  int ExitStatus() const;

  const OutputFormat format_;
  const int workers_;
  CliOutput output_;
  const LinePlan plan_;
  FailureReport failures_;
  std::unique_ptr<ConsoleView> view_;
  std::unique_ptr<RunController> controller_;
  InOrderRecords records_;
  std::unique_ptr<XlsxRecords> xlsx_;  // --format xlsx: the records so far
  RunTally tally_;
  // Which sites after the first answered, for the summary.
  FallbackCount fallbacks_;
  const bool reportChanges_;
  // The changed lines' outcomes, by input line.
  QMap<int, LookupOutcome> changes_;
  QEventLoop loop_;
  QTimer redraw_;
  QElapsedTimer clock_;
  bool started_ = false;
  bool over_ = false;
  bool interrupted_ = false;
  int signal_ = 0;  // the last signal that stopped the run
  bool abandoned_ = false;
  QString writeFailure_;  // the system's reason once standard output failed
  bool progressShown_ = false;
  QString skipReason_;  // empty: the stop was the user's
  qint64 lastDrawMs_ = -1;
  SiteNotice::Kind noticeKind_ = SiteNotice::Kind::None;
  bool slowingSaid_ = false;
};

}  // namespace corvand
