#include "failure_marks.h"

#include "change_text.h"
#include "failure_text.h"
#include "memo_pane.h"
#include "run_records.h"

#include <QColor>
#include <QEvent>
#include <QHelpEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace corvand {
namespace {

// Read on the dark style's base (#1e1f22) with its light text: a muted red behind the line,
// a bright red wave under it.
const QColor kTint(0x55, 0x22, 0x27);
const QColor kWave(0xff, 0x6b, 0x6b);
// A line without details: barely lifted from the base, a grey dotted line under its text.
const QColor kLightTint(0x2b, 0x2f, 0x36);
const QColor kDots(0x8a, 0x92, 0x9e);
// A changed answer: news rather than trouble, so amber, never the failures' red, under a
// straight line that neither the wave nor the dots can be taken for.
const QColor kChangeTint(0x4a, 0x3c, 0x16);
const QColor kChangeLine(0xf2, 0xc1, 0x4e);

// A background and an underline under the block's text; an empty line has no text to mark.
void AddTextMark(const QTextBlock& block, const QColor& background,
                 QTextCharFormat::UnderlineStyle underline, const QColor& underlineColor,
                 QList<QTextEdit::ExtraSelection>& marks) {
  if (block.length() <= 1) return;
  QTextEdit::ExtraSelection mark;
  mark.cursor = QTextCursor(block);
  mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  mark.format.setBackground(background);
  mark.format.setUnderlineStyle(underline);
  mark.format.setUnderlineColor(underlineColor);
  marks.append(mark);
}

// A tint across the whole width of each display line of the block (an empty line shows too),
// and a wave under its text. The editor draws a full-width tint only for a cursor without a
// selection, one display line per cursor.
void AddMarks(const QTextBlock& block, QList<QTextEdit::ExtraSelection>& marks) {
  QTextEdit::ExtraSelection tint;
  tint.format.setBackground(kTint);
  tint.format.setProperty(QTextFormat::FullWidthSelection, true);
  const QTextLayout* layout = block.layout();
  const int lines = layout ? layout->lineCount() : 0;
  for (int i = 0; i < std::max(lines, 1); ++i) {
    tint.cursor = QTextCursor(block);
    if (i > 0) tint.cursor.setPosition(block.position() + layout->lineAt(i).textStart());
    marks.append(tint);
  }
  AddTextMark(block, kTint, QTextCharFormat::WaveUnderline, kWave, marks);
}

// Its text only, so that it never reads as a failure's full-width tint.
void AddLightMark(const QTextBlock& block, QList<QTextEdit::ExtraSelection>& marks) {
  AddTextMark(block, kLightTint, QTextCharFormat::DotLine, kDots, marks);
}

void AddChangeMark(const QTextBlock& block, QList<QTextEdit::ExtraSelection>& marks) {
  AddTextMark(block, kChangeTint, QTextCharFormat::SingleUnderline, kChangeLine, marks);
}

}  // namespace

FailureMarks::FailureMarks(MemoPane& pane, const RunRecords& records)
    : QObject(&pane),
      pane_(pane),
      records_(records),
      plainDescription_(pane.accessibleDescription()) {
  applyTimer_.setSingleShot(true);
  applyTimer_.setInterval(0);
  connect(&applyTimer_, &QTimer::timeout, this, &FailureMarks::Apply);
  connect(&pane_, &QPlainTextEdit::textChanged, this, &FailureMarks::Drop);
  // Only the lines in view are marked, so every scroll needs new marks. Keys that move the
  // view (Ctrl+End, Page Up...) set the scroll bar with its signals blocked; the editor's own
  // update request says every scroll, whatever made it.
  connect(&pane_, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
    if (showing_ && dy != 0) Apply();
  });
  pane_.viewport()->installEventFilter(this);
}

void FailureMarks::Follow() {
  showing_ = true;
  applyTimer_.stop();
  Apply();
  pane_.setAccessibleDescription(plainDescription_);
}

void FailureMarks::FailuresChanged() {
  if (showing_ && !applyTimer_.isActive()) applyTimer_.start();
}

void FailureMarks::Settle() {
  applyTimer_.stop();
  Apply();
  QStringList parts;
  if (showing_) {
    for (const QString& part :
         {FailedLinesDescription(records_), ChangedLinesDescription(records_)})
      if (!part.isEmpty()) parts.append(part);
  }
  pane_.setAccessibleDescription(parts.isEmpty() ? plainDescription_ : parts.join(u"；"));
}

void FailureMarks::Drop() {
  if (!showing_) return;
  showing_ = false;
  applyTimer_.stop();
  Apply();
  pane_.setAccessibleDescription(plainDescription_);
}

void FailureMarks::Apply() {
  QList<QTextEdit::ExtraSelection> marks;
  if (showing_ && records_.HasRun()) {
    const int height = pane_.viewport()->height();
    for (QTextBlock block = pane_.FirstVisibleBlock(); block.isValid(); block = block.next()) {
      if (pane_.BlockRect(block).top() > height) break;
      // One mark a line, the weightiest: a failure, a change, then a page without details.
      if (records_.IsFailed(block.blockNumber())) {
        AddMarks(block, marks);
      } else if (records_.IsChanged(block.blockNumber())) {
        AddChangeMark(block, marks);
      } else if (records_.IsNoDetails(block.blockNumber())) {
        AddLightMark(block, marks);
      }
    }
  }
  if (marks.isEmpty() && pane_.extraSelections().isEmpty()) return;
  pane_.setExtraSelections(marks);
}

QString FailureMarks::ToolTipAt(QPoint viewportPoint) const {
  if (!showing_) return {};
  const QTextBlock block = pane_.cursorForPosition(viewportPoint).block();
  if (!block.isValid()) return {};
  // Below the last line the nearest cursor is still on it; only the line's own band counts.
  const QRectF band = pane_.BlockRect(block);
  if (viewportPoint.y() < band.top() || viewportPoint.y() >= band.bottom()) return {};
  return LineToolTipText(records_, block.blockNumber());
}

bool FailureMarks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pane_.viewport()) {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const QString text = ToolTipAt(help->pos());
      if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
      } else {
        QToolTip::showText(help->globalPos(), text, pane_.viewport());
      }
      return true;
    }
    if (event->type() == QEvent::Resize && showing_) FailuresChanged();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace corvand
