// One run of the command line: the window's run controller and workers over a console view,
// driven by a local event loop until every dispatched lookup has reported.
#pragma once

#include "Unit2.h"
#include "cli_options.h"
#include "console_view.h"
#include "progress_line.h"
#include "record_order.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace corvand {

class RunController;

// Where the run writes, and what it may draw.
struct CliOutput {
  std::function<void(const QByteArray&)> out;  // records or result lines
  std::function<void(const QByteArray&)> err;  // messages, progress and the summary
  bool progress = false;          // standard error is a terminal: keep a progress line there
  bool outputOnTerminal = false;  // standard output shares that terminal
  bool escapeControls = false;    // standard output is a terminal: control characters shown
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitLookupFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// The lookup settings the options ask for: the window's fetch, paced and with its own limits.
LookupSettings SettingsFor(const CliOptions& options);

class CliRun : public QObject, private ConsoleEvents {
  Q_OBJECT

 public:
  CliRun(OutputFormat format, QStringList domains, int workers, LookupSettings settings,
         CliOutput output, QObject* parent = nullptr);
  ~CliRun() override;

  // Looks up every line and returns the exit status once the last lookup has reported.
  int Exec();

  // Ctrl+C: stops the run as the window's Stop does. Lookups under way still finish and are
  // reported; lines not yet begun are reported as skipped.
  void Interrupt();

 private:
  void ResultLineAppended(const QString& line) override;
  void OutcomeReported(qint32 lineIndex, const LookupOutcome& outcome) override;
  void MessageShown(const QString& text, bool isError) override;

  void RunOver();
  // The input line as the worker reads it.
  QString DomainOf(int lineIndex) const;
  // A skipped record with the reason the run stopped for.
  LineRecord Skipped(LineRecord record) const;
  void WriteRecords(const QList<LineRecord>& records);
  void WriteOut(const QByteArray& bytes);
  void WriteErr(const QString& line);
  void DrawProgress();
  void ClearProgress();
  std::chrono::milliseconds Elapsed() const;
  int ExitStatus() const;

  const OutputFormat format_;
  const int workers_;
  CliOutput output_;
  std::unique_ptr<ConsoleView> view_;
  std::unique_ptr<RunController> controller_;
  InOrderRecords records_;
  RunTally tally_;
  QEventLoop loop_;
  QTimer redraw_;
  QElapsedTimer clock_;
  bool started_ = false;
  bool over_ = false;
  bool interrupted_ = false;
  bool progressShown_ = false;
  QString skipReason_;  // empty: the stop was the user's
  qint64 lastDrawMs_ = -1;
};

}  // namespace corvand
