/*
 * Sets up the pane so long domains wrap anywhere, and reads and appends lines as document blocks,
 * one block per text line. LineCount bounds Line's index. AppendLine reads the scroll position
 * before it edits, so the view can follow new lines.
 */
#include "memo_pane.h"

#include "text/line_count.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace corvand {

MemoPane::MemoPane(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A domain has no blanks to break at, so a long one must wrap anywhere rather than run out
  // of a pane that has no horizontal scroll bar.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
}

int MemoPane::LineCount() const {
  const QTextDocument* doc = document();
  // A block's length counts its terminator, so a length of 1 or less means the last block is
  // empty.
  return CountLinesFromBlocks(doc->blockCount(), doc->lastBlock().length() <= 1);
}

QString MemoPane::Line(int n) const {
  if (n < 0 || n >= LineCount()) return {};
  return document()->findBlockByNumber(n).text();
}

bool MemoPane::HoldsNoText() const {
  return document()->isEmpty();
}

void MemoPane::AppendLine(const QString& line) {
  QScrollBar* bar = verticalScrollBar();
  // Read before inserting, because new text raises the maximum.
  const bool atBottom = bar->value() >= bar->maximum();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // Length above 1 means the last block holds text; an empty last block takes the line itself.
  if (cursor.block().length() > 1) cursor.insertBlock();
  cursor.insertText(line);
  cursor.endEditBlock();
  if (atBottom) bar->setValue(bar->maximum());
}

void MemoPane::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ShiftModifier)) {
    // The same key without Shift reaches the base class, and the copy's acceptance is passed back
    // to the original event.
    QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                    event->text(), event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QPlainTextEdit::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace corvand
