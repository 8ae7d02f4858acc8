// An in-memory run view: the two panes as plain text with the window's line rules, and every
// operation recorded in order as a short text ("status0 查询完成", "append a  x", ...), so a
// test can compare the whole sequence a run produced.
#pragma once

#include "run/run_view.h"
#include "text/line_count.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <functional>
#include <utility>

namespace corvand::test {

// Every operation of a run view belongs on the user-interface thread; a worker that calls
// one directly fails the test here.
inline void ExpectUiThread(const char* what) {
  EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread())
      << what << " called off the user-interface thread";
}

inline QString OutcomeName(LookupOutcome::Status status) {
  switch (status) {
    case LookupOutcome::Status::Filed:
      return QStringLiteral("filed");
    case LookupOutcome::Status::NotFiled:
      return QStringLiteral("not-filed");
    case LookupOutcome::Status::NoDetails:
      return QStringLiteral("no-details");
    case LookupOutcome::Status::Failed:
      return QStringLiteral("failed");
    case LookupOutcome::Status::Skipped:
      return QStringLiteral("skipped");
  }
  return {};
}

// Memo_UrlList: the text with LF line breaks, as a test sets it (also during a run).
class TextDomainList : public DomainList {
 public:
  explicit TextDomainList(QStringList& calls) : calls_(calls) {}
  QString text;

  int LineCount() const override { return CountLines(text); }
  QString Line(int n) const override {
    ExpectUiThread("Line");
    calls_.append(QStringLiteral("read %1").arg(n));
    if (n < 0 || n >= LineCount()) return {};
    return text.section(u'\n', n, n);
  }
  bool IsEmpty() const override { return text.isEmpty(); }

 private:
  QStringList& calls_;
};

// Memo_Log.
class LinesResultsPane : public ResultsPane {
 public:
  explicit LinesResultsPane(QStringList& calls) : calls_(calls) {}
  QStringList lines;

  int LineCount() const override { return static_cast<int>(lines.size()); }
  QString Line(int n) const override {
    return n >= 0 && n < lines.size() ? lines.at(n) : QString();
  }
  bool IsEmpty() const override { return lines.isEmpty(); }
  void Clear() override {
    ExpectUiThread("Clear");
    calls_.append(QStringLiteral("clear"));
    lines.clear();
  }
  void AppendLine(const QString& line) override {
    ExpectUiThread("AppendLine");
    calls_.append(QStringLiteral("append ") + line);
    lines.append(line);
  }

 private:
  QStringList& calls_;
};

class RecordingRunView : public RunView {
 public:
  QStringList calls;
  TextDomainList urlList{calls};
  LinesResultsPane log{calls};
  QString workerCount = QStringLiteral("1");
  QString status[2];
  QString caption = QStringLiteral("(caption)");
  int progressMin = -1, progressMax = -1, progressStep = -1, progressPos = -1;
  QList<std::pair<qint32, LookupOutcome>> outcomes;
  // Runs inside ShowMessage and ShowError, where a modal box would run its nested loop.
  std::function<void()> whileBoxOpen;

  // Back to a fresh window, between the rows of a table; the controller keeps its reference.
  void Reset() {
    calls.clear();
    urlList.text.clear();
    log.lines.clear();
    workerCount = QStringLiteral("1");
    status[0].clear();
    status[1].clear();
    caption = QStringLiteral("(caption)");
    progressMin = progressMax = progressStep = progressPos = -1;
    outcomes.clear();
    whileBoxOpen = nullptr;
  }

  DomainList& UrlList() override { return urlList; }
  ResultsPane& Log() override { return log; }
  QString WorkerCountText() const override { return workerCount; }

  void SetStatusText(int panel, const QString& text) override {
    ExpectUiThread("SetStatusText");
    calls.append(QStringLiteral("status%1 ").arg(panel) + text);
    status[panel] = text;
  }
  void SetProgressRange(int minimum, int maximum) override {
    ExpectUiThread("SetProgressRange");
    calls.append(QStringLiteral("range %1..%2").arg(minimum).arg(maximum));
    progressMin = minimum;
    progressMax = maximum;
  }
  void SetProgressStep(int step) override {
    ExpectUiThread("SetProgressStep");
    calls.append(QStringLiteral("step %1").arg(step));
    progressStep = step;
  }
  void SetProgressPosition(int position) override {
    ExpectUiThread("SetProgressPosition");
    calls.append(QStringLiteral("position %1").arg(position));
    progressPos = position;
  }
  void StepProgress() override {
    ExpectUiThread("StepProgress");
    calls.append(QStringLiteral("stepit"));
    progressPos = std::min(progressPos + progressStep, progressMax);
  }
  void SetResultsCaption(const QString& text) override {
    ExpectUiThread("SetResultsCaption");
    calls.append(QStringLiteral("caption ") + text);
    caption = text;
  }
  void ShowMessage(const QString& text) override { Box(QStringLiteral("message ") + text); }
  void ShowError(const QString& message) override { Box(QStringLiteral("error ") + message); }
  void ReportOutcome(qint32 lineIndex, const LookupOutcome& outcome) override {
    ExpectUiThread("ReportOutcome");
    calls.append(QStringLiteral("outcome %1 ").arg(lineIndex) + OutcomeName(outcome.status));
    outcomes.append({lineIndex, outcome});
  }

  // The calls that begin with `prefix`, in order.
  QStringList Calls(const QString& prefix) const {
    QStringList picked;
    for (const QString& call : calls) {
      if (call.startsWith(prefix)) picked.append(call);
    }
    return picked;
  }

 private:
  void Box(const QString& call) {
    ExpectUiThread("a message box");
    calls.append(call);
    if (whileBoxOpen) whileBoxOpen();
    calls.append(QStringLiteral("box closed"));
  }
};

}  // namespace corvand::test
