#include "results_feed.h"

#include "paint_pacer.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace corvand {

ResultsFeed::ResultsFeed(MemoPane& pane) : pane_(pane) {
  follow_.setSingleShot(true);
  connect(&follow_, &QTimer::timeout, this, &ResultsFeed::FollowBottom);
}

void ResultsFeed::Clear() {
  follow_.stop();
  pane_.clear();
}

void ResultsFeed::AppendLine(const QString& line) {
  QScrollBar* bar = pane_.verticalScrollBar();
  if (!follow_.isActive() && bar->value() >= bar->maximum()) {
    valueWhenLeft_ = bar->value();
    follow_.start(PaintPacer::kFrame);
  }
  QTextCursor cursor(pane_.document());
  // Inside an edit block a cursor does not work out its place on the screen, which would
  // lay the last line out once more for every line appended.
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  if (cursor.block().length() > 1) cursor.insertBlock();
  cursor.insertText(line);
  cursor.endEditBlock();
}

// Only a view the user has not moved since is brought down.
void ResultsFeed::FollowBottom() {
  QScrollBar* bar = pane_.verticalScrollBar();
  if (bar->value() == valueWhenLeft_) bar->setValue(bar->maximum());
}

}  // namespace corvand
