// The application object: an exception escaping an event handler is shown in the error box and
// the event loop goes on. Runs on the application's own QApplication subclass, hence its own main.
#include "application.h"
#include "links.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QEventLoop>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;

// Set by main to the boxes the application object records into; the tests read it for what escapes
// outside any window handler, and clear it before use since every test shares it.
test::RecordingBoxes* gAppBoxes = nullptr;

// Press and release are sent straight to the widget, so the click is handled, and any box it
// raises recorded, before Click returns. The release carries NoButton as the held buttons, since
// none is held after it.
void Click(QWidget& widget) {
  const QPointF inside(3, 3);
  QMouseEvent press(QEvent::MouseButtonPress, inside, widget.mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, widget.mapToGlobal(inside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &release);
}

struct ThrowRow {
  const char* name;
  std::function<void()> raise;
  QString text;
};

// Throws what the current row says when a link hands it its address.
class ThrowingOpener : public UrlOpener {
 public:
  std::function<void()> raise;
  // Calls raise without a check, so it must be set before any link is clicked.
  void Open(QWidget* /*owner*/, const QString& /*address*/) override { raise(); }
};

TEST(ApplicationTest, AnExceptionFromAClickIsShownInTheErrorBox) {
  // A full stop is added only when the message lacks one; what() is read as UTF-8; anything not
  // derived from std::exception gets a fixed text.
  const ThrowRow rows[] = {
      {"message gets a full stop", [] { throw std::runtime_error("Access violation"); },
       u"Access violation."_s},
      {"message that ends in a full stop", [] { throw std::invalid_argument("bad value."); },
       u"bad value."_s},
      {"UTF-8 message", [] { throw std::runtime_error("无法打开文件"); }, u"无法打开文件."_s},
      {"not a standard exception", [] { throw 42; }, u"Unknown exception."_s},
  };
  test::RecordingBoxes boxes;
  ThrowingOpener opener;
  FormServices services;
  services.boxes = &boxes;
  services.urlOpener = &opener;
  TForm1 form(std::move(services));
  form.show();
  for (const ThrowRow& row : rows) {
    SCOPED_TRACE(row.name);
    // One form serves every row, so the recorded boxes are cleared each time and the size check
    // sees only this row's box.
    boxes.boxes.clear();
    opener.raise = row.raise;

    Click(*Control<QPushButton>(form, "Button6"));

    ASSERT_EQ(boxes.boxes.size(), 1);
    const test::RecordedBox& box = boxes.boxes.first();
    EXPECT_EQ(box.kind, test::RecordedBox::Kind::Error);
    EXPECT_EQ(box.title, u"Corvand"_s);
    EXPECT_EQ(box.text, row.text);
    // The box is owned by the form whose handler threw.
    EXPECT_EQ(box.owner, &form);
  }
}

// What escapes outside a window handler still reaches the error box, through the application.
TEST(ApplicationTest, TheEventLoopGoesOnAfterAnException) {
  gAppBoxes->boxes.clear();
  QEventLoop loop;
  bool nextRan = false;
  // The first timer throws; the second, 20 ms on, runs only if the loop went on. The 5-second
  // timer ends the loop anyway, so a stalled loop fails the checks instead of hanging.
  QTimer::singleShot(0, &loop, [] { throw std::runtime_error("first"); });
  QTimer::singleShot(20, &loop, [&] {
    nextRan = true;
    loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(nextRan);
  ASSERT_EQ(gAppBoxes->boxes.size(), 1);
  EXPECT_EQ(gAppBoxes->boxes.first().text, u"first."_s);
}

TEST(ApplicationTest, TheTitleIsTheApplicationNameAndNotAppendedToCaptions) {
  SetApplicationTitle();
  EXPECT_EQ(QCoreApplication::applicationName(), u"Corvand"_s);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), u"Corvand"_s);
  test::WindowUnderTest window;
  window.form->show();
  // The caption keeps the form's own text with no application name appended to it.
  EXPECT_EQ(window.form->windowTitle(), u"Corvand1.01.20140828"_s);
}

TEST(ApplicationTest, TheWindowOpensInTheMiddleOfTheWholeDesktop) {
  test::WindowUnderTest window;
  CentreOnDesktop(*window.form);
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // One pixel either way allows for halving odd sizes.
  const QPoint offset = window.form->frameGeometry().center() - desktop.center();
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);
}

// Screen readers expect a frame for the main window, not a bare container; what each control
// is called stays as it was.
TEST(ApplicationTest, TheWindowIsAnnouncedAsAWindowWithItsNames) {
  InstallWindowAccessibility();
  test::WindowUnderTest window;
  window.form->show();

  QAccessibleInterface* form = QAccessible::queryAccessibleInterface(window.form.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->role(), QAccessible::Window);
  EXPECT_EQ(form->text(QAccessible::Name), u"Corvand1.01.20140828"_s);
  EXPECT_GT(form->childCount(), 0);
  QAccessibleInterface* progress =
      QAccessible::queryAccessibleInterface(Control<QProgressBar>(*window.form, "ProgressBar1"));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->text(QAccessible::Name), u"查询进度"_s);
  EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
}

}  // namespace
}  // namespace corvand

int main(int argc, char** argv) {
  // Set before any QApplication exists, since the platform plugin is chosen when it is built.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Declared before the application, so the boxes outlive it; the application records what escapes
  // event handlers into them, and gAppBoxes lets the tests read them.
  corvand::test::RecordingBoxes boxes;
  corvand::gAppBoxes = &boxes;
  corvand::CorvandApplication application(argc, argv, boxes);
  return RUN_ALL_TESTS();
}
