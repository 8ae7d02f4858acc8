// The window operations the lookup engine may ask for. Every one of them is called on the
// user-interface thread only; workers reach them through a UiGate hand-over.
#pragma once

#include "run/lookup_outcome.h"

#include <QString>
#include <QtGlobal>

namespace corvand {

// Text lines between line breaks (not display lines of a wrapped pane), without a last empty
// line behind a final line break.
class TextLines {
 public:
  virtual ~TextLines() = default;
  virtual int LineCount() const = 0;
  // Line n without its line break; empty past the end (or for n < 0).
  virtual QString Line(int n) const = 0;
  // The pane holds no character at all.
  virtual bool IsEmpty() const = 0;
};

// Memo_UrlList.
class DomainList : public TextLines {};

// Memo_Log.
class ResultsPane : public TextLines {
 public:
  virtual void Clear() = 0;
  virtual void AppendLine(const QString& line) = 0;
};

class RunView {
 public:
  virtual ~RunView() = default;

  virtual DomainList& UrlList() = 0;            // Memo_UrlList
  virtual ResultsPane& Log() = 0;               // Memo_Log
  virtual QString WorkerCountText() const = 0;  // XianCheng

  // StatusBar1: panel 0 carries the run controller's texts, panel 1 the workers'.
  virtual void SetStatusText(int panel, const QString& text) = 0;

  // ProgressBar1.
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgressStep(int step) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void StepProgress() = 0;

  // The caption of GroupBox2.
  virtual void SetResultsCaption(const QString& caption) = 0;
  // A view may show the status texts, the progress and the caption a frame late, the last of
  // each, since a run sets them once a lookup. Where a run starts, stops or ends, or the site
  // changes how it answers, what a user (or a test) then reads must already be there.
  virtual void ShowNow() {}

  // A plain box with one OK button, titled with the application title.
  virtual void ShowMessage(const QString& text) = 0;
  // The error box; `message` is the raw message, the box applies the full-stop rule.
  virtual void ShowError(const QString& message) = 0;

  // The history of answers cannot be used (damaged, unreadable, held by another program): the
  // run goes on without it. At most once a run.
  virtual void ShowHistoryWarning(const QString& text) { Q_UNUSED(text); }

  // Every lookup's outcome of the current run, once and final, after its result line. Most
  // come with their worker's end, after its status text; one the fetch policy had to hold
  // until it could judge it (see run/fetch_policy.h) comes later, but always before the run's
  // end is said.
  virtual void ReportOutcome(qint32 lineIndex, const LookupOutcome& outcome) {
    Q_UNUSED(lineIndex);
    Q_UNUSED(outcome);
  }
};

}  // namespace corvand
