// The window's multi-line text pane. A line is a text line between line breaks, never a display
// line of the wrapped text, so a domain wider than the pane is still one domain.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>

namespace corvand {

class MemoPane : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MemoPane(QWidget* parent = nullptr);

  // Every line counts, an empty one included, except the empty line behind a final break.
  // Counted from the document's blocks, so it costs the same for ten lines or a million.
  int LineCount() const;
  // Line n without its break; empty for n outside 0 .. LineCount() - 1.
  QString Line(int n) const;
  // Adds `line` as the pane's next line: into an empty last line, else behind a new break.
  // Keeps the view at the bottom when it was there, and leaves the user's cursor alone.
  void AppendLine(const QString& line);
  bool HoldsNoText() const;
  // The first block in view, and where a block stands in the viewport, for what is drawn over
  // the visible lines only.
  QTextBlock FirstVisibleBlock() const { return firstVisibleBlock(); }
  QRectF BlockRect(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
  }

 protected:
  // Shift+Enter would insert a soft break that looks like a new line but is none; it starts a
  // real line like Enter.
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace corvand
