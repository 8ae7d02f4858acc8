// The window during a run: every change is in the widgets at once, and is painted within a
// frame or two, but not once per change.
#include "memo_pane.h"
#include "paint_pacer.h"
#include "qt_printers.h"
#include "results_feed.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Remembers the value it last painted.
class Dial final : public QWidget {
 public:
  int value = 0;
  int painted = -1;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).drawText(rect(), QString::number(value));
    painted = value;
    ++paints;
  }
};

TEST(PaintPacerTest, ManyChangesInAFrameArePaintedOnceAndNoneIsLost) {
  Dial dial;
  dial.resize(120, 40);
  new PaintPacer(dial, std::chrono::milliseconds(50));
  dial.show();
  ASSERT_TRUE(test::WaitUntil([&] { return dial.painted == 0; }));

  const int paintsBefore = dial.paints;
  for (int i = 1; i <= 200; ++i) {
    dial.value = i;
    // Both ways a widget asks for a paint: later, and (for a progress bar's step) at once.
    if (i % 2 == 0) {
      dial.update();
    } else {
      dial.repaint();
    }
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(test::WaitUntil([&] { return dial.painted == 200; }, std::chrono::seconds(5)));
  test::Pump(std::chrono::milliseconds(120));
  // The loop above takes far less than the several frames a busy machine may stretch it to.
  EXPECT_LE(dial.paints - paintsBefore, 10);
  EXPECT_EQ(dial.painted, 200);
}

// However fast a paint is, the next one waits out the frame: a frame shortened to a multiple
// of a fast paint's time would paint the window after every change again.
TEST(PaintPacerTest, AFastPaintNeverShortensTheFrame) {
  Dial dial;
  dial.resize(120, 40);
  // A frame far longer than the test, so "within the frame" holds on any machine.
  auto* pacer = new PaintPacer(dial, std::chrono::minutes(10));
  dial.show();
  ASSERT_TRUE(test::WaitUntil([&] { return pacer->Paints() == 1; }));
  ASSERT_EQ(dial.painted, 0);

  dial.value = 1;
  dial.update();
  test::Pump(std::chrono::milliseconds(50));
  dial.value = 2;
  dial.repaint();
  QCoreApplication::processEvents();

  EXPECT_EQ(pacer->Paints(), 1);
  EXPECT_GE(pacer->Deferred(), 2);
  EXPECT_EQ(dial.painted, 0);
}

struct AppendRow {
  const char* name;
  QString before;
};

// The run appends through the feed; the pane must end up as its own AppendLine leaves it.
TEST(ResultsFeedTest, AppendsExactlyAsThePaneDoes) {
  const AppendRow rows[] = {
      {"empty pane", {}},
      {"behind a last line", u"a"_s},
      {"into the empty line after a final break", u"a\n"_s},
      {"keeps a counted empty line", u"a\n\n"_s},
      {"blank last line", u"a\n "_s},
  };
  MemoPane byPane;
  MemoPane byFeed;
  ResultsFeed feed(byFeed);
  for (const AppendRow& row : rows) {
    SCOPED_TRACE(row.name);
    byPane.setPlainText(row.before);
    byFeed.setPlainText(row.before);
    // The user's cursor somewhere inside; it must move as the pane's own append moves it.
    for (MemoPane* pane : {&byPane, &byFeed}) {
      QTextCursor cursor = pane->textCursor();
      cursor.setPosition(row.before.size() > 1 ? 1 : 0);
      pane->setTextCursor(cursor);
    }
    for (const QString& line : {u"x.example  某ICP备1号"_s, u" "_s, u"y"_s}) {
      byPane.AppendLine(line);
      feed.AppendLine(line);
      // In the pane at once, before any event is handled.
      EXPECT_EQ(feed.LineCount(), byPane.LineCount());
      EXPECT_EQ(feed.Line(feed.LineCount() - 1), line);
    }
    EXPECT_EQ(byFeed.toPlainText(), byPane.toPlainText());
    EXPECT_EQ(byFeed.textCursor().position(), byPane.textCursor().position());
  }
  feed.Clear();
  EXPECT_TRUE(feed.IsEmpty());
}

TEST(ResultsFeedTest, AViewAtTheBottomFollowsAndAMovedOneStays) {
  MemoPane pane;
  pane.resize(200, 120);
  pane.show();
  ASSERT_TRUE(test::WaitUntil([&] { return pane.isVisible(); }));
  ResultsFeed feed(pane);
  QScrollBar& bar = *pane.verticalScrollBar();

  for (int i = 0; i < 60; ++i) feed.AppendLine(u"line %1"_s.arg(i));
  ASSERT_TRUE(test::WaitUntil([&] { return bar.maximum() > 0 && bar.value() == bar.maximum(); }));

  // The user scrolls up while lines still arrive: the view stays where they put it.
  bar.setValue(3);
  for (int i = 0; i < 60; ++i) feed.AppendLine(u"more %1"_s.arg(i));
  test::Pump(std::chrono::milliseconds(3 * PaintPacer::kFrame));
  EXPECT_EQ(bar.value(), 3);
  EXPECT_EQ(feed.LineCount(), 120);
}

}  // namespace
}  // namespace corvand
