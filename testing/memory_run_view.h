// The cheapest honest run view: the two panes as lists of lines in memory and the rest as
// plain fields, so an engine run pays for the engine and nothing else.
#pragma once

#include "run/run_view.h"

#include <QStringList>

namespace corvand::test {

// A pane's lines as a list: what the domain list and the results pane share.
template <typename Pane>
class MemoryLinesOf : public Pane {
 public:
  QStringList lines;

  int LineCount() const override { return static_cast<int>(lines.size()); }
  QString Line(int n) const override {
    return n >= 0 && n < lines.size() ? lines.at(n) : QString();
  }
  bool IsEmpty() const override { return lines.isEmpty(); }
};

using MemoryDomainList = MemoryLinesOf<DomainList>;

class MemoryLines : public MemoryLinesOf<ResultsPane> {
 public:
  void Clear() override { lines.clear(); }
  void AppendLine(const QString& line) override { lines.append(line); }
};

class MemoryRunView : public RunView {
 public:
  MemoryDomainList urlList;
  MemoryLines log;
  QString workerCount = QStringLiteral("1");
  QString status[2];
  QString caption;
  QStringList messages;  // message and error boxes, in order
  int progressMaximum = 0;
  int progressPosition = 0;
  int progressStep = 0;

  DomainList& UrlList() override { return urlList; }
  ResultsPane& Log() override { return log; }
  QString WorkerCountText() const override { return workerCount; }
  void SetStatusText(int panel, const QString& text) override { status[panel & 1] = text; }
  void SetProgressRange(int, int maximum) override { progressMaximum = maximum; }
  void SetProgressStep(int step) override { progressStep = step; }
  void SetProgressPosition(int position) override { progressPosition = position; }
  void StepProgress() override { progressPosition += progressStep; }
  void SetResultsCaption(const QString& text) override { caption = text; }
  void ShowMessage(const QString& text) override { messages.append(text); }
  void ShowError(const QString& message) override { messages.append(message); }
};

}  // namespace corvand::test
