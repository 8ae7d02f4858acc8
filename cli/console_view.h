// The run view of the command line: the domain list and the results pane live in memory,
// and everything the run reports goes to a ConsoleEvents receiver instead of widgets.
#pragma once

#include "list_text.h"
#include "run/run_view.h"

namespace corvand {

class ConsoleEvents {
 public:
  virtual ~ConsoleEvents() = default;
  virtual void ResultLineAppended(const QString& line) = 0;
  virtual void OutcomeReported(qint32 lineIndex, const LookupOutcome& outcome) = 0;
  // A message the window would show in a box; `isError` for the error box.
  virtual void MessageShown(const QString& text, bool isError) = 0;
};

// Lines held as a list, counted by the same rule as the window's panes.
class ListLines : public DomainList {
 public:
  explicit ListLines(ListText lines = {}) : lines_(std::move(lines)) {}
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  QString Line(int n) const override { return lines_.value(n); }
  bool IsEmpty() const override { return lines_.isEmpty(); }
  const ListText& Lines() const { return lines_; }

 protected:
  ListText lines_;
};

class ConsoleView : public RunView {
 public:
  ConsoleView(ListText domains, int workerCount, ConsoleEvents& events);

  DomainList& UrlList() override { return domains_; }
  ResultsPane& Log() override { return results_; }
  QString WorkerCountText() const override { return workerCountText_; }

  // The controller's panel texts, progress bar and caption are the window's way of showing
  // progress; the command line draws its own from the outcomes, so these change nothing.
  void SetStatusText(int, const QString&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void SetProgressPosition(int) override {}
  void StepProgress() override {}
  void SetResultsCaption(const QString&) override {}

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& message) override;
  void ShowHistoryWarning(const QString& text) override;
  void ReportOutcome(qint32 lineIndex, const LookupOutcome& outcome) override;

  const ListLines& Domains() const { return domains_; }

 private:
  // Each result line goes on to the receiver as it comes and is not kept: a run over millions
  // of lines would otherwise hold them all. The run reads back only how many there are.
  class Results : public ResultsPane {
   public:
    explicit Results(ConsoleEvents& events) : events_(events) {}
    int LineCount() const override { return count_; }
    QString Line(int) const override { return {}; }
    bool IsEmpty() const override { return count_ == 0; }
    void Clear() override { count_ = 0; }
    void AppendLine(const QString& line) override;

   private:
    ConsoleEvents& events_;
    int count_ = 0;
  };

  ListLines domains_;
  Results results_;
  const QString workerCountText_;
  ConsoleEvents& events_;
};

}  // namespace corvand
