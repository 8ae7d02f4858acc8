// The results pane as a run writes to it: lines appended one by one, as fast as lookups end.
// Laying the pane out again for every line cost the user-interface thread more than the rest of
// a lookup's hand-over, so the lines of a frame wait and go into the pane together, in order,
// before the window is next painted (and at the frame's end, and whenever the pane's lines are
// read through this feed or Flush): every paint shows them all. Following them with the view
// waits for the frame's end too: scrolling after every line moved the whole picture each time.
#pragma once

#include "memo_pane.h"
#include "run/run_view.h"

#include <QStringList>
#include <QTimer>

namespace corvand {

class ResultsFeed final : public QObject, public ResultsPane {
 public:
  explicit ResultsFeed(MemoPane& pane);

  // The lines waiting count as the pane's.
  int LineCount() const override;
  QString Line(int n) const override;
  bool IsEmpty() const override { return pending_.isEmpty() && pane_.HoldsNoText(); }
  void Clear() override;
  // As MemoPane::AppendLine: into an empty last line, else behind a new break, the user's
  // cursor left alone; a view that was at the bottom is brought back there within a frame.
  void AppendLine(const QString& line) override;
  // Puts the lines waiting into the pane now: before a paint, or before the pane is read.
  void Flush();

 private:
  void FollowBottom();

  MemoPane& pane_;
  QStringList pending_;
  QTimer flush_;
  QTimer follow_;
  int valueWhenLeft_ = 0;  // where the view was when lines began to arrive below it
};

}  // namespace corvand
