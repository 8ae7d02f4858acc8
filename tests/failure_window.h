// A window for the failure workflow's tests: the real window with recording boxes and an
// answering save dialog, run to the end of a run, with what its list pane shows.
#pragma once

#include "memo_pane.h"
#include "open_dialog.h"
#include "save_dialog.h"
#include "wait.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <optional>

namespace corvand::test {

// Answers with what the test set, and remembers what it was offered.
class AnsweringSaveDialog final : public SaveDialog {
 public:
  std::optional<SaveChoice> Execute(QWidget*, const QString&, const QStringList& nameFilters,
                                    const QString& start) override {
    offered = nameFilters;
    startedAt = start;
    ++calls;
    return answer;
  }
  std::optional<SaveChoice> answer;
  QStringList offered;
  QString startedAt;
  int calls = 0;
};

// Answers the import's file dialog with the file the test set.
class AnsweringOpenDialog final : public OpenDialog {
 public:
  std::optional<QString> Execute(QWidget*) override { return answer; }
  std::optional<QString> answer;
};

struct Window {
  explicit Window(LookupSettings settings, LookupAddressOrigin address = {},
                  bool namesSites = false) {
    FormServices services;
    services.settings = std::move(settings);
    services.lookupAddress = std::move(address);
    services.namesSites = namesSites;
    services.boxes = &boxes;
    services.urlOpener = &opener;
    services.saveDialog = &saveDialog;
    services.openDialog = &openDialog;
    form = std::make_unique<TForm1>(std::move(services));
    form->show();
  }
  ~Window() {
    WaitUntil([] { return T1::LiveWorkers() == 0; });
  }

  // Start, then wait until the run's last worker has gone: its records are complete then.
  void RunToTheEnd(const QString& list, const QString& workers = QStringLiteral("1")) {
    Control<MemoPane>(*form, "Memo_UrlList")->setPlainText(list);
    Control<QLineEdit>(*form, "XianCheng")->setText(workers);
    Control<QPushButton>(*form, "Button3")->click();
    ASSERT_TRUE(WaitUntil([&] { return RunOver(); }, std::chrono::seconds(30)));
  }
  bool RunOver() const {
    // The export is offered once the run's last worker has gone.
    return form->RunFinished() && Control<QAction>(*form, "ExportResultsAction")->isEnabled();
  }
  QString Status0() const { return Control<QLabel>(*form, "StatusPanel0")->text(); }

  // The lines that carry a tint and, if they hold text, a wave under it.
  QList<int> MarkedLines() const {
    const MemoPane& list = *Control<MemoPane>(*form, "Memo_UrlList");
    QList<int> tinted;
    QList<int> waved;
    for (const QTextEdit::ExtraSelection& mark : list.extraSelections()) {
      const int line = mark.cursor.block().blockNumber();
      if (mark.format.boolProperty(QTextFormat::FullWidthSelection) && !tinted.contains(line)) {
        tinted.append(line);
      }
      if (mark.format.underlineStyle() == QTextCharFormat::WaveUnderline) waved.append(line);
    }
    QList<int> withText;
    for (int line : std::as_const(tinted)) {
      if (list.document()->findBlockByNumber(line).length() > 1) withText.append(line);
    }
    EXPECT_EQ(waved, withText);
    return tinted;
  }
  // What hovering over line `n` of the list shows. A user hovers over a line in view, so the
  // line is scrolled into view first, as the scroll bar would do it, and the hover waits until
  // the pane has laid the line out where it is drawn. Qt places a block more than two viewport
  // heights below the top only roughly (it stops counting there), so a line out of view, or a
  // pane not yet at its size, would hover over the line before it.
  QString HoverText(int n) {
    MemoPane& pane = *Control<MemoPane>(*form, "Memo_UrlList");
    const QTextBlock block = pane.document()->findBlockByNumber(n);
    if (!block.isValid()) return {};
    const auto inView = [&pane, &block] {
      const QRectF band = pane.BlockRect(block);
      return band.top() >= 0 && band.bottom() <= pane.viewport()->height() &&
             pane.cursorForPosition(band.center().toPoint()).block() == block;
    };
    if (!inView()) {
      // A plain text pane scrolls by display lines.
      QScrollBar& bar = *pane.verticalScrollBar();
      bar.setValue(std::min(block.firstLineNumber(), bar.maximum()));
    }
    EXPECT_TRUE(WaitUntil(inView)) << "line " << n << " never came into view";
    return HoverTextAt(pane.BlockRect(block).center().toPoint());
  }
  // What hovering over a point of the list's viewport shows.
  QString HoverTextAt(QPoint point) {
    MemoPane& pane = *Control<MemoPane>(*form, "Memo_UrlList");
    QHelpEvent hover(QEvent::ToolTip, point, pane.viewport()->mapToGlobal(point));
    QApplication::sendEvent(pane.viewport(), &hover);
    // An ignored tooltip event shows nothing (a tip still showing fades on its own timer).
    return hover.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  test::RecordingBoxes boxes;
  test::RecordingOpener opener;
  AnsweringSaveDialog saveDialog;
  AnsweringOpenDialog openDialog;
  std::unique_ptr<TForm1> form;
};

}  // namespace corvand::test
