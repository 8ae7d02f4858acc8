// The marks of the last run's failed lines in the domain list: a tint and a wavy underline on
// each failed line, its reason as the line's tooltip, and the failed lines in the pane's
// accessible description. When the sites were described, an answered line's tooltip names the
// site that answered it. A line whose page had no details section is an answer, not a
// failure, but maybe a block page's: it gets a light mark of its own (a faint background and a
// dotted underline, never the failures' tint) and says so in its tooltip. A line whose answer
// changed against the history gets a mark of its own too (an amber background and a straight
// underline under its text) and shows old → new in its tooltip; a failed line keeps the
// failure's mark, its tooltip the change on a second line. The list's text is never touched.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

namespace corvand {

class MemoPane;
class RunRecords;

class FailureMarks final : public QObject {
  Q_OBJECT

 public:
  // `records` must outlive the marks; the pane owns them.
  FailureMarks(MemoPane& pane, const RunRecords& records);

  // A run starts: the old marks go, and the failures of the new run are marked as they come.
  void Follow();
  // A line's failure or change came or went; the marks catch up when the event loop next runs.
  void FailuresChanged();
  // The run is over: marks and description as the records leave them, at once.
  void Settle();
  // Whether failed lines are marked now (false once the list was edited).
  bool Showing() const { return showing_; }
  // The tooltip for a point in the pane's viewport; empty away from a line that has one.
  QString ToolTipAt(QPoint viewportPoint) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Line numbers are the run's: once the list is edited they may name other lines, so the
  // marks go and stay away until the next run.
  void Drop();
  // Only the lines in view carry extra selections, so a long list of failures costs what a
  // screenful costs.
  void Apply();

  MemoPane& pane_;
  const RunRecords& records_;
  QString plainDescription_;
  QTimer applyTimer_;
  bool showing_ = false;
};

}  // namespace corvand
