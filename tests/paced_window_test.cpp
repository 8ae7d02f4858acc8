// The window during a run: every change is in the widgets at once (the result lines at the
// latest right before the next paint), and is painted within a frame or two, but not once per
// change.
#include "memo_pane.h"
#include "paint_pacer.h"
#include "qt_printers.h"
#include "results_feed.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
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
    feed.Flush();  // as before the next paint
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

// Calls `onPaint` as the widget it watches is painted.
class PaintSpy final : public QObject {
 public:
  explicit PaintSpy(std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) onPaint_();
    return false;
  }

 private:
  std::function<void()> onPaint_;
};

// The lines of a frame wait and go into the pane together, but every paint, whatever asked for
// it, shows all of them in order: the window is asked to paint (as a status text would) while
// lines wait and the feed's own frame has not ended.
TEST(ResultsFeedTest, EveryPaintShowsEveryLineAppendedBeforeIt) {
  QWidget window;
  window.resize(300, 200);
  auto* pane = new MemoPane(&window);
  pane->resize(300, 200);
  auto* pacer = new PaintPacer(window);
  ResultsFeed feed(*pane);
  QObject::connect(pacer, &PaintPacer::AboutToPaint, &feed, &ResultsFeed::Flush);
  window.show();
  ASSERT_TRUE(test::WaitUntil([&] { return pacer->Paints() > 0; }));

  struct Seen {
    int waiting;
    QString text;
  };
  QList<Seen> seen;
  PaintSpy spy([&] { seen.append({feed.LineCount() - pane->LineCount(), pane->toPlainText()}); });
  pane->viewport()->installEventFilter(&spy);
  QStringList appended;
  for (int round = 0; round < 10; ++round) {
    // A frame since the last paint: the next request is painted at once.
    QThread::msleep(2 * PaintPacer::kFrame.count());
    for (int i = 0; i < 3; ++i) {
      appended.append(u"r%1-%2.example  京ICP备%2号"_s.arg(round).arg(i));
      feed.AppendLine(appended.last());
    }
    const int paints = pacer->Paints();
    window.update();
    ASSERT_TRUE(test::WaitUntil([&] { return pacer->Paints() > paints; }));
  }
  ASSERT_FALSE(seen.isEmpty());
  for (const Seen& paint : seen) {
    EXPECT_EQ(paint.waiting, 0) << paint.text.toStdString();
    EXPECT_TRUE(appended.join(u'\n').startsWith(paint.text)) << paint.text.toStdString();
  }
  EXPECT_EQ(pane->toPlainText(), appended.join(u'\n'));
}

}  // namespace
}  // namespace corvand
