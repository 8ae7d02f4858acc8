// The window during a run: every change is in the widgets at once (the result lines at the
// latest right before the next paint), and is painted within a frame or two, but not once per
// change.
#include "form_run_view.h"
#include "memo_pane.h"
#include "paint_pacer.h"
#include "qt_printers.h"
#include "results_feed.h"
#include "status_feed.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QWidget>
#include <optional>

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

// The bar's steps wait with the texts; where it stands once they are in must be what it would
// have been had each step gone in at once, and a position set outright stands over them.
TEST(StatusFeedTest, WaitingStepsCountFromEachOtherAndGiveWayToAPositionSetAfterThem) {
  struct Row {
    const char* name;
    int maximum;
    int steps;
    std::optional<int> positionAfter;
    int expected;
  };
  const Row rows[] = {
      {"steps add up", 10, 3, std::nullopt, 3},
      {"the bar stops at its end", 2, 5, std::nullopt, 2},
      {"a position set after waiting steps", 10, 3, 1, 1},
  };
  QLabel panel0;
  QLabel panel1;
  QProgressBar bar;
  QGroupBox results;
  StatusFeed feed(panel0, panel1, bar, results);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    feed.SetProgressRange(0, row.maximum);
    feed.SetProgressPosition(0);
    // No event is handled in between: every step but none waits.
    for (int i = 0; i < row.steps; ++i) feed.StepProgress(1);
    if (row.positionAfter) feed.SetProgressPosition(*row.positionAfter);
    feed.Flush();
    EXPECT_EQ(bar.value(), row.expected);
    // Nothing left over goes in later.
    test::Pump(std::chrono::milliseconds(3 * PaintPacer::kFrame));
    EXPECT_EQ(bar.value(), row.expected);
  }
}

// The run's status texts, progress and caption through the window's view, set many times a
// frame: whatever asks for a paint, it shows the last of each, and a lone change is in the
// widgets as soon as the handler that made it has returned.
TEST(StatusFeedTest, EveryPaintShowsTheLastStatusSetBeforeIt) {
  QWidget window;
  window.resize(400, 300);
  RunViewControls controls;
  controls.window = &window;
  controls.urlList = new MemoPane(&window);
  controls.log = new MemoPane(&window);
  controls.workerCount = new QLineEdit(&window);
  controls.statusPanel0 = new QLabel(&window);
  controls.statusPanel0->setGeometry(0, 0, 200, 20);
  controls.statusPanel1 = new QLabel(&window);
  controls.statusPanel1->setGeometry(200, 0, 200, 20);
  controls.progressBar = new QProgressBar(&window);
  controls.progressBar->setGeometry(0, 30, 400, 20);
  controls.resultsBox = new QGroupBox(&window);
  controls.resultsBox->setGeometry(0, 60, 400, 200);
  FormRunView view(controls);
  window.show();
  auto* pacer = window.findChild<PaintPacer*>();
  ASSERT_NE(pacer, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return pacer->Paints() > 0; }));
  view.SetProgressRange(0, 1000);
  view.SetProgressStep(1);
  view.SetProgressPosition(0);

  view.SetStatusText(1, u"alone"_s);
  QCoreApplication::processEvents();
  EXPECT_EQ(controls.statusPanel1->text(), u"alone"_s);

  struct Shown {
    QString panel0;
    QString panel1;
    int bar;
    QString caption;
    bool operator==(const Shown&) const = default;
  };
  QList<Shown> painted;
  PaintSpy spy([&] {
    painted.append({controls.statusPanel0->text(), controls.statusPanel1->text(),
                    controls.progressBar->value(), controls.resultsBox->title()});
  });
  controls.statusPanel0->installEventFilter(&spy);
  QList<Shown> last;
  for (int round = 0; round < 8; ++round) {
    // A frame since the last paint: the next request is painted at once.
    QThread::msleep(2 * PaintPacer::kFrame.count());
    for (int i = 0; i < 5; ++i) {
      view.StepProgress();
      view.SetStatusText(1, u"%1-%2 done"_s.arg(round).arg(i));
      view.SetResultsCaption(u"%1-%2 found"_s.arg(round).arg(i));
      view.SetStatusText(0, u"%1-%2 under way"_s.arg(round).arg(i));
    }
    last.append({u"%1-4 under way"_s.arg(round), u"%1-4 done"_s.arg(round), 5 * (round + 1),
                 u"%1-4 found"_s.arg(round)});
    const int paints = pacer->Paints();
    // Asked for a paint at once, as a resized or uncovered window is, inside the handler.
    window.repaint();
    ASSERT_TRUE(test::WaitUntil([&] { return pacer->Paints() > paints; }));
  }
  ASSERT_FALSE(painted.isEmpty());
  for (const Shown& shown : painted) {
    EXPECT_TRUE(last.contains(shown))
        << shown.panel0.toStdString() << " | " << shown.panel1.toStdString() << " | " << shown.bar
        << " | " << shown.caption.toStdString();
  }
  EXPECT_EQ(painted.last(), last.last());
}

}  // namespace
}  // namespace corvand
