// The results pane as a run writes to it: lines appended one by one, as fast as lookups end.
// A line is in the pane the moment it is appended; only following it with the view waits for
// the frame's end. Scrolling after every line moved the whole pane's picture each time.
#pragma once

#include "memo_pane.h"
#include "run/run_view.h"

#include <QTimer>

namespace corvand {

class ResultsFeed final : public QObject, public ResultsPane {
 public:
  explicit ResultsFeed(MemoPane& pane);

  int LineCount() const override { return pane_.LineCount(); }
  QString Line(int n) const override { return pane_.Line(n); }
  bool IsEmpty() const override { return pane_.HoldsNoText(); }
  void Clear() override;
  // As MemoPane::AppendLine: into an empty last line, else behind a new break, the user's
  // cursor left alone; a view that was at the bottom is brought back there within a frame.
  void AppendLine(const QString& line) override;

 private:
  void FollowBottom();

  MemoPane& pane_;
  QTimer follow_;
  int valueWhenLeft_ = 0;  // where the view was when lines began to arrive below it
};

}  // namespace corvand
