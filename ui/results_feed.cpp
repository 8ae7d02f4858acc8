#include "results_feed.h"

#include "paint_pacer.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace corvand {

ResultsFeed::ResultsFeed(MemoPane& pane) : pane_(pane) {
  flush_.setSingleShot(true);
  connect(&flush_, &QTimer::timeout, this, &ResultsFeed::Flush);
  follow_.setSingleShot(true);
  connect(&follow_, &QTimer::timeout, this, &ResultsFeed::FollowBottom);
}

// The lines waiting are never empty (AppendLine puts an empty one in at once), so each takes a
// block of its own, the first the pane's empty last one if it has one.
int ResultsFeed::LineCount() const {
  return pane_.LineCount() + static_cast<int>(pending_.size());
}

QString ResultsFeed::Line(int n) const {
  const int inPane = pane_.LineCount();
  if (n >= inPane && n - inPane < pending_.size()) return pending_.at(n - inPane);
  return pane_.Line(n);
}

void ResultsFeed::Clear() {
  flush_.stop();
  follow_.stop();
  pending_.clear();
  pane_.clear();
}

void ResultsFeed::AppendLine(const QString& line) {
  if (line.isEmpty()) {
    // It fills no block of its own, so it goes in where the lines before it have gone.
    Flush();
    pending_.append(line);
    Flush();
    return;
  }
  pending_.append(line);
  if (!flush_.isActive()) flush_.start(PaintPacer::kFrame);
}

void ResultsFeed::Flush() {
  flush_.stop();
  if (pending_.isEmpty()) return;
  QScrollBar* bar = pane_.verticalScrollBar();
  if (!follow_.isActive() && bar->value() >= bar->maximum()) {
    valueWhenLeft_ = bar->value();
    follow_.start(PaintPacer::kFrame);
  }
  QTextCursor cursor(pane_.document());
  // One edit for the frame's lines: the pane lays them out once. Inside an edit block a cursor
  // does not work out its place on the screen either.
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  for (const QString& line : std::as_const(pending_)) {
    if (cursor.block().length() > 1) cursor.insertBlock();
    cursor.insertText(line);
  }
  cursor.endEditBlock();
  pending_.clear();
}

// Only a view the user has not moved since is brought down.
void ResultsFeed::FollowBottom() {
  QScrollBar* bar = pane_.verticalScrollBar();
  if (bar->value() == valueWhenLeft_) bar->setValue(bar->maximum());
}

}  // namespace corvand
