// The window as laid out: every control's kind, parent, place, size, texts, fonts and
// visibility; the caption; the pages; the status bar; the keyboard focus cycle; and the texts'
// ink inside their rooms under every installed Chinese font.
#include "click_label.h"
#include "failure_text.h"
#include "memo_pane.h"
#include "panel_text.h"
#include "resources.h"
#include "run/messages.h"
#include "run_records.h"
#include "visual_style.h"
#include "wait.h"
#include "window_fonts.h"
#include "window_test_support.h"

#include <corvand/config.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>
#include <optional>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;

// Turns the configured publisher constant from UTF-8 into a QString. The rows below build the
// expected texts of Label1 ("Oskelt " before it) and Label5 (a space before it) from this value.
QString Publisher() {
  return QString::fromUtf8(config::kPublisherWebAddress);
}

// Returns the one text a control shows. It tries the kinds in order: a label's text, any button's
// text, a group box's title, a line edit's text, then a plain text pane's whole text. Every other
// kind gives an empty string, so the rows for the status bar, tab widget and progress bar expect
// an empty text.
QString TextOf(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* pane = qobject_cast<const QPlainTextEdit*>(widget)) return pane->toPlainText();
  return {};
}

// Each test gets a fresh window. `form` is initialised after `window` because members are built in
// declaration order. Declared the other way round, it would dereference a window not yet made.
class WindowLayoutTest : public ::testing::Test {
 protected:
  test::WindowUnderTest window;
  TForm1& form = *window.form;

  // findChild searches only descendants, never the object itself, so the name "Form1" is mapped to
  // the form by hand. Any other name is looked up recursively, and an unknown name yields nullptr.
  QWidget* Find(const QString& name) {
    if (name == u"Form1"_s) return &form;
    return form.findChild<QWidget*>(name);
  }
};

// One expected control as the layout places it. The parent is compared by object name, and the
// text by what TextOf reads.
struct ControlRow {
  const char* name;
  const char* className;
  const char* parent;
  QPoint topLeft;
  std::optional<QSize> size;  // nullopt: sized to its text, whose width is a build setting
  // Checked only when `size` is nullopt; when a size is given, its height covers it.
  int height;
  // Compared with isHidden, not isVisible. The form is never shown in this test, so isVisible
  // would be false for every control. isHidden is true only for controls hidden on purpose:
  // Label3, XianCheng and Edit_SoftVer.
  bool hidden;
  QString text;
};

TEST_F(WindowLayoutTest, EveryControlSitsWhereTheLayoutPutsIt) {
  const ControlRow rows[] = {
      {"Label1",
       "corvand::ClickLabel",
       "Form1",
       {8, 390},
       {},
       13,
       false,
       u"Oskelt "_s + Publisher()},
      {"Label7",
       "corvand::ClickLabel",
       "Form1",
       {16, 428},
       QSize(105, 15),
       15,
       false,
       u"更多实用小工具"_s},
      {"StatusBar1", "QStatusBar", "Form1", {0, 454}, QSize(696, 19), 19, false, {}},
      {"PageControl1", "QTabWidget", "Form1", {0, 0}, QSize(696, 420), 420, false, {}},
      {"ProgressBar1", "QProgressBar", "TabSheet1", {0, 369}, QSize(688, 17), 17, false, {}},
      {"GroupBox1",
       "QGroupBox",
       "TabSheet1",
       {0, 57},
       QSize(225, 312),
       312,
       false,
       u"请输入要查询的域名"_s},
      {"Memo_UrlList", "corvand::MemoPane", "GroupBox1", {2, 17}, QSize(221, 293), 293, false, {}},
      {"GroupBox2",
       "QGroupBox",
       "TabSheet1",
       {229, 57},
       QSize(459, 312),
       312,
       false,
       u"查询结果"_s},
      {"Memo_Log", "corvand::MemoPane", "GroupBox2", {2, 17}, QSize(455, 293), 293, false, {}},
      {"GroupBox4", "QGroupBox", "TabSheet1", {0, 0}, QSize(688, 57), 57, false, {}},
      {"Label2", "QLabel", "GroupBox4", {8, 25}, QSize(72, 12), 12, false, u"批量导入域名"_s},
      {"Label3", "QLabel", "GroupBox4", {299, 25}, QSize(24, 12), 12, true, u"线程"_s},
      {"Edit3", "QLineEdit", "GroupBox4", {86, 21}, QSize(133, 21), 21, false, {}},
      {"Button2", "QPushButton", "GroupBox4", {224, 20}, QSize(46, 21), 21, false, u"导入"_s},
      {"XianCheng", "QLineEdit", "GroupBox4", {326, 21}, QSize(33, 21), 21, true, u"1"_s},
      {"Button3", "QPushButton", "GroupBox4", {364, 20}, QSize(46, 21), 21, false, u"开始"_s},
      {"Button4", "QPushButton", "GroupBox4", {414, 20}, QSize(46, 21), 21, false, u"结束"_s},
      {"Button1", "QPushButton", "GroupBox4", {465, 20}, QSize(46, 21), 21, false, u"清空"_s},
      {"GroupBox3", "QGroupBox", "TabSheet2", {0, 0}, QSize(688, 386), 386, false, {}},
      {"Label5", "QLabel", "GroupBox3", {232, 160}, {}, 24, false, u" "_s + Publisher()},
      {"Button5", "QPushButton", "Form1", {613, 423}, QSize(75, 25), 25, false, u"退出"_s},
      {"Button6", "QPushButton", "Form1", {520, 423}, QSize(75, 25), 25, false, u"软件升级"_s},
      {"Edit_SoftVer",
       "QLineEdit",
       "Form1",
       {293, 425},
       QSize(121, 23),
       23,
       true,
       u"1.01.20140828"_s},
      {"Button7", "QPushButton", "Form1", {429, 423}, QSize(75, 25), 25, false, u"Pimbrel"_s},
  };
  // Every row is checked in turn. SCOPED_TRACE tags each failure with the row's name.
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* widget = Find(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr);
    // The class name is compared exactly, namespace included, so a subclass or another kind of
    // control fails the row.
    EXPECT_STREQ(widget->metaObject()->className(), row.className);
    ASSERT_NE(widget->parentWidget(), nullptr);
    // The direct parent widget must carry the row's name. For example, Memo_UrlList must sit
    // straight in GroupBox1, not merely somewhere under it.
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.parent));
    // pos() is relative to the parent. GroupBox2 at (229, 57) starts 4 pixels right of GroupBox1's
    // 225-pixel width.
    EXPECT_EQ(widget->pos(), row.topLeft);
    if (row.size) {
      EXPECT_EQ(widget->size(), *row.size);
    } else {
      // A control sized to its text keeps a fixed height (13 for Label1, 24 for Label5). Its width
      // must hold at least the advance of its text in its own font.
      EXPECT_EQ(widget->height(), row.height);
      EXPECT_GE(widget->width(), widget->fontMetrics().horizontalAdvance(TextOf(widget)));
    }
    EXPECT_EQ(widget->isHidden(), row.hidden);
    EXPECT_EQ(TextOf(widget), row.text);
  }
}

// findChildren<QObject*> also counts actions and other objects that are not widgets, so a
// duplicated action name fails here too.
TEST_F(WindowLayoutTest, EachControlNameNamesOneObject) {
  // Tests and tools reach the controls and the menus' actions by these names, so each must
  // lead to exactly one object.
  const QStringList names =
      u"Label1 StatusBar1 PageControl1 TabSheet1 TabSheet2 ProgressBar1 GroupBox1 Memo_UrlList "
      u"GroupBox2 Memo_Log GroupBox4 Label2 Label3 Edit3 Button2 XianCheng Button3 Button4 "
      u"Button1 GroupBox3 Label5 Button5 Button6 Edit_SoftVer Label7 Button7 StatusPanel0 "
      u"StatusPanel1 ExportResultsAction CopyFailedAction KeepFailedAction"_s.split(u' ');
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(form.findChildren<QObject*>(name).size(), 1);
  }
  // The global Form1 pointer must lead to this very window.
  EXPECT_EQ(Form1, &form);
}

// The page count, order, tab captions, current page and tab position are checked first. These hold
// before the window is shown.
TEST_F(WindowLayoutTest, PagesAreTabsDrawnAsButtonsWithTheQueryPageInFront) {
  QTabWidget& pages = *Control<QTabWidget>(form, "PageControl1");
  ASSERT_EQ(pages.count(), 2);
  EXPECT_EQ(pages.widget(0), Control<QWidget>(form, "TabSheet1"));
  EXPECT_EQ(pages.widget(1), Control<QWidget>(form, "TabSheet2"));
  EXPECT_EQ(pages.tabText(0), u"查询"_s);
  EXPECT_EQ(pages.tabText(1), u"关于"_s);
  EXPECT_EQ(pages.currentIndex(), 0);
  EXPECT_EQ(pages.tabPosition(), QTabWidget::North);

  // Page geometry settles only once the window is shown and laid out, so the test waits for
  // visibility before measuring.
  form.show();
  ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
  for (QWidget* page : {Control<QWidget>(form, "TabSheet1"), Control<QWidget>(form, "TabSheet2")}) {
    SCOPED_TRACE(page->objectName().toStdString());
    // Each page is made current before it is measured, so its geometry is the one the stack has
    // actually laid out.
    pages.setCurrentWidget(page);
    EXPECT_EQ(page->size(), QSize(688, 386));
    // Inset alike left, right and bottom, with the row of tabs above.
    const QPoint origin = page->mapTo(&form, QPoint(0, 0));
    EXPECT_EQ(origin.x(), 4);
    // The page's bottom plus the 4-pixel inset must reach the tab widget's 420-pixel height. This
    // puts the page top at 420 − 4 − 386 = 30, below the tab row.
    EXPECT_EQ(origin.y() + 386 + 4, 420);
  }
}

// Minimum and maximum both equal the size, so the window cannot be resized. The height 473 is the
// status bar's top 454 plus its height 19.
TEST_F(WindowLayoutTest, TheWindowHasAFixedClientAreaAndNoMaximiseButton) {
  EXPECT_EQ(form.size(), QSize(696, 473));
  EXPECT_EQ(form.minimumSize(), QSize(696, 473));
  EXPECT_EQ(form.maximumSize(), QSize(696, 473));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form.windowIcon().isNull());
}

// The caption joins the name and the version with no space. SiteTag is a global that must read
// "ICP".
TEST_F(WindowLayoutTest, TheCaptionCarriesTheVersionWithNothingBetween) {
  EXPECT_EQ(form.windowTitle(), u"Corvand1.01.20140828"_s);
  EXPECT_EQ(SiteTag, u"ICP"_s);
  form.show();
  // windowHandle() exists only once the window has been shown, hence the show just before.
  ASSERT_NE(form.windowHandle(), nullptr);
  // What the platform is handed: no display name appended to it.
  EXPECT_EQ(form.windowHandle()->title(), u"Corvand1.01.20140828"_s);
}

// Before any run, the progress bar spans 0 to 100 at 0, both status panels are empty, the index is
// 0 and no run counts as finished.
TEST_F(WindowLayoutTest, RunControlsStartAsAtRest) {
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->minimum(), 0);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->maximum(), 100);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->value(), 0);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->orientation(), Qt::Horizontal);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), QString());
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel1")->text(), QString());
  EXPECT_EQ(form.QuarnIndex(), 0);
  EXPECT_FALSE(form.RunFinished());
}

TEST_F(WindowLayoutTest, StatusPanelZeroIs200WideAndPanelOneRunsToTheRightEdge) {
  form.show();
  // The status bar lays out its panels after the show has been processed, so the test waits until
  // panel 1 has a width.
  ASSERT_TRUE(test::WaitUntil([&] { return Control<QLabel>(form, "StatusPanel1")->width() > 0; }));
  const QStatusBar& bar = *Control<QStatusBar>(form, "StatusBar1");
  // The size grip is off, which matches the fixed window size.
  EXPECT_FALSE(bar.isSizeGripEnabled());
  // Both panels are measured in the status bar's own coordinates, so the 200 boundary is counted
  // from the bar's left edge.
  const QRect panel0(Control<QLabel>(form, "StatusPanel0")->mapTo(&bar, QPoint(0, 0)),
                     Control<QLabel>(form, "StatusPanel0")->size());
  const QRect panel1(Control<QLabel>(form, "StatusPanel1")->mapTo(&bar, QPoint(0, 0)),
                     Control<QLabel>(form, "StatusPanel1")->size());
  EXPECT_LE(panel0.left(), 2);
  // QRect::right() is left + width − 1, so right() + 1 is the exclusive edge. Panel 0 must end
  // exactly at pixel 200, and panel 1 must start there.
  EXPECT_EQ(panel0.right() + 1, 200);
  EXPECT_EQ(panel1.left(), 200);
  // Panel 1 must run to within 2 pixels of the 696-pixel window width.
  EXPECT_GE(panel1.right() + 1, 696 - 2);
}

struct FontRow {
  const char* name;
  int pixelSize;
};

// "PageControl1Tabs" is the tab bar's object name, which Find reaches through the recursive
// search.
TEST_F(WindowLayoutTest, ControlsUseTheirLayoutFonts) {
  const FontRow rows[] = {
      {"Form1", 15},        {"PageControl1Tabs", 15}, {"GroupBox1", 15}, {"GroupBox2", 15},
      {"Memo_UrlList", 15}, {"Memo_Log", 15},         {"Edit3", 15},     {"Label7", 15},
      {"Button1", 15},      {"Button4", 15},          {"Button5", 15},   {"Button6", 15},
      {"Button7", 15},      {"Label1", 13},           {"Label2", 12},    {"Label3", 12},
      {"Button2", 12},      {"Button3", 12},          {"Label5", 24},
  };
  for (const FontRow& row : rows) {
    SCOPED_TRACE(row.name);
    const QWidget* widget = Find(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr);
    const QFont font = widget->font();
    // QFont::family() returns the family asked for, not the one that actually draws. The font-fit
    // test below checks the resolved family with QFontInfo.
    EXPECT_EQ(font.family(), u"宋体"_s);
    if (qobject_cast<const QLabel*>(widget)) {
      // A label's text may be drawn a little smaller where the font standing in for the
      // family inks more than the label's room holds; never larger.
      EXPECT_LE(font.pixelSize(), row.pixelSize);
      // The integer floor of four fifths: 15 allows 12, 13 allows 10, 12 allows 9, and 24 allows
      // 19.
      EXPECT_GE(font.pixelSize(), row.pixelSize * 4 / 5);
    } else {
      EXPECT_EQ(font.pixelSize(), row.pixelSize);
    }
    EXPECT_FALSE(font.bold());
    EXPECT_FALSE(font.italic());
    EXPECT_FALSE(font.underline());
  }
  // The status bar keeps the system's font rather than taking the window's.
  EXPECT_EQ(Control<QStatusBar>(form, "StatusBar1")->font(), QApplication::font("QStatusBar"));
  // QApplication::font("QStatusBar") is the font set for that class, so the bar and panel 0 must
  // not inherit the window's 宋体 setting.
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->font(), QApplication::font("QStatusBar"));
}

// Label1 must draw in red. The other labels must match the application palette's text colour, so
// none of them sets a colour of its own.
TEST_F(WindowLayoutTest, Label1IsRedAndTheOtherTextsKeepTheLookOfTheirStyle) {
  EXPECT_EQ(Control<ClickLabel>(form, "Label1")->palette().color(QPalette::WindowText),
            QColor(Qt::red));
  const QColor styleText = QApplication::palette().color(QPalette::WindowText);
  for (const QWidget* widget : {static_cast<const QWidget*>(Control<ClickLabel>(form, "Label7")),
                                static_cast<const QWidget*>(Control<QLabel>(form, "Label5")),
                                static_cast<const QWidget*>(Control<QLabel>(form, "Label2"))}) {
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_EQ(widget->palette().color(QPalette::WindowText), styleText);
  }
}

// Label1 at (8, 390) lies inside the tab widget's 696×420 area. childAt returns the topmost
// widget, so on either page a click at Label1's centre lands on the tab widget or one of its
// children.
TEST_F(WindowLayoutTest, TheCoveredLabelIsNeitherSeenNorClicked) {
  form.show();
  ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    Control<QTabWidget>(form, "PageControl1")->setCurrentIndex(page);
    const QPoint middle = Control<ClickLabel>(form, "Label1")->geometry().center();
    QWidget* top = form.childAt(middle);
    ASSERT_NE(top, nullptr);
    EXPECT_NE(top, Control<ClickLabel>(form, "Label1"));
    EXPECT_TRUE(Control<QTabWidget>(form, "PageControl1")->isAncestorOf(top));
  }
  // Label1 still carries its cursor shape, though the pointer can never rest on it.
  EXPECT_EQ(Control<ClickLabel>(form, "Label1")->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(Control<ClickLabel>(form, "Label7")->cursor().shape(), Qt::PointingHandCursor);
}

// No button is default or auto-default, so Enter in a line edit presses nothing. No '&' appears in
// a button text, so no mnemonic is underlined. No widget starts with a tooltip, the status panels
// included.
TEST_F(WindowLayoutTest, NoButtonIsTheDefaultAndNoControlShowsAHint) {
  for (QPushButton* button : form.findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
    EXPECT_FALSE(button->text().contains(u'&'));
  }
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();
  }
}

// Both panes are checked together: wrapping to the widget width, a vertical bar always shown and
// no horizontal one, Tab moving focus instead of inserting a tab, editable, with a plain box
// frame.
TEST_F(WindowLayoutTest, PanesWrapWithAVerticalBarAndLetTabMoveOn) {
  for (MemoPane* pane :
       {Control<MemoPane>(form, "Memo_UrlList"), Control<MemoPane>(form, "Memo_Log")}) {
    SCOPED_TRACE(pane->objectName().toStdString());
    EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(pane->tabChangesFocus());
    EXPECT_FALSE(pane->isReadOnly());
    EXPECT_EQ(pane->frameShape(), QFrame::Box);
    EXPECT_EQ(pane->frameShadow(), QFrame::Plain);
  }
}

// Key events change focus only inside the active window. SetUp therefore shows and activates the
// form, then waits, because activation arrives asynchronously.
class TabCycleTest : public WindowLayoutTest {
 protected:
  void SetUp() override {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(test::WaitUntil([&] { return QApplication::activeWindow() == &form; }));
  }

  // A missing focus widget reads as "(none)", so lost focus shows up in the compared list instead
  // of crashing.
  QString Focused() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : u"(none)"_s;
  }

  // Each press and release is sent synchronously to whatever has focus at that moment. Focus has
  // therefore already moved before the next Tab goes out, and `visited` records the widget reached
  // after each press.
  QStringList PressTab(int times) {
    QStringList visited;
    for (int i = 0; i < times; ++i) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(QApplication::focusWidget(), &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(QApplication::focusWidget(), &release);
      visited.append(Focused());
    }
    return visited;
  }
};

TEST_F(TabCycleTest, QueryPageCyclesThroughTheControlsThenTheBottomRowRightToLeft) {
  // When the window is first activated, the tab bar holds the focus.
  EXPECT_EQ(Focused(), u"PageControl1Tabs"_s);
  // Eleven presses come back to the tab bar. The bottom buttons are visited Button5, Button6,
  // Button7, at x 613, 520 and 429, so right to left.
  EXPECT_EQ(PressTab(11), (QStringList{u"Memo_UrlList"_s, u"Memo_Log"_s, u"Edit3"_s, u"Button2"_s,
                                       u"Button3"_s, u"Button4"_s, u"Button1"_s, u"Button5"_s,
                                       u"Button6"_s, u"Button7"_s, u"PageControl1Tabs"_s}));
}

// The About page has no controls that take focus. Focus is put on the tab bar with a Tab reason,
// so the cycle starts where it does on the query page.
TEST_F(TabCycleTest, AboutPageCyclesThroughTheTabsAndTheBottomRow) {
  Control<QTabWidget>(form, "PageControl1")->setCurrentIndex(1);
  Control<QTabWidget>(form, "PageControl1")->findChild<QTabBar*>()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(PressTab(4),
            (QStringList{u"Button5"_s, u"Button6"_s, u"Button7"_s, u"PageControl1Tabs"_s}));
}

// A widget with no accessible interface yields "(no interface)", which fails any comparison with a
// visible reason.
QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : u"(no interface)"_s;
}

// The names come from the visible texts: the panes read their group boxes' captions, Edit3 reads
// Label2's text, and Button3 reads its own caption.
TEST_F(WindowLayoutTest, AssistiveTechnologyHearsNamesThatFollowTheTexts) {
  EXPECT_EQ(AccessibleName(Control<MemoPane>(form, "Memo_UrlList")), u"请输入要查询的域名"_s);
  EXPECT_EQ(AccessibleName(Control<MemoPane>(form, "Memo_Log")), u"查询结果"_s);
  EXPECT_EQ(AccessibleName(Control<QLineEdit>(form, "Edit3")), u"批量导入域名"_s);
  EXPECT_EQ(AccessibleName(Control<QProgressBar>(form, "ProgressBar1")), u"查询进度"_s);
  EXPECT_EQ(AccessibleName(Control<QPushButton>(form, "Button3")), u"开始"_s);

  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example\nb.example"_s);
  Control<QLabel>(form, "StatusPanel0")->setText(u"正在查询..."_s);
  // Once the list holds two lines, the pane's name carries the count, as the group box caption
  // does during a run.
  EXPECT_EQ(AccessibleName(Control<MemoPane>(form, "Memo_UrlList")), u"共查询2网址"_s);
  EXPECT_EQ(AccessibleName(Control<QLabel>(form, "StatusPanel0")), u"正在查询..."_s);
  EXPECT_FALSE(Control<QLabel>(form, "StatusPanel0")->accessibleDescription().isEmpty());
  EXPECT_FALSE(Control<QLabel>(form, "StatusPanel1")->accessibleDescription().isEmpty());
}

// --- The texts' ink inside the rooms the layout gives them -------------------------------

// The Chinese families installed here that can stand in for the window's family.
QStringList InstalledSubstitutes() {
  // Keeps SubstituteFamilies' order and drops any family the font database lacks. An empty result
  // makes both font-fit tests skip.
  QStringList installed;
  for (const QString& family : SubstituteFamilies()) {
    if (QFontDatabase::hasFamily(family)) installed.append(family);
  }
  return installed;
}

// The application's own look, as the window is shown with it, and the usual substitutes
// afterwards; so one family's run does not leak into the next test.
class ShippedLookWith {
 public:
  // The palette and style name are saved before anything changes, so the destructor can put them
  // back. The substitute family is preferred before the resources load. If the Obsidian style is
  // not found, the application keeps its current look.
  explicit ShippedLookWith(const QString& family)
      : palette_(QApplication::palette()), style_(QApplication::style()->name()) {
    PreferSubstitute(family);
    LoadResources();
    if (const std::optional<VisualStyle> look = FindStyle(BuiltInStyleDirectory(), u"Obsidian"))
      ApplyStyle(*qApp, *look);
  }
  // Undoes each change the constructor made: the style sheet is cleared, the saved style and
  // palette are restored, and no substitute stays preferred. The next family's run, or the next
  // test, therefore starts from the usual look.
  ~ShippedLookWith() {
    qApp->setStyleSheet(QString());
    QApplication::setStyle(style_);
    QApplication::setPalette(palette_);
    PreferSubstitute({});
  }

 private:
  // The application palette as it stood before this look was applied.
  QPalette palette_;
  // The name of the style in use before, passed back to QApplication::setStyle.
  QString style_;
};

// The pixels a label's text inks when a label of `size` with `alignment` and `margins` draws
// it, in that label's coordinates; drawn black on white by a twin of the label.
QRect InkDrawn(const QLabel& label, QSize size, Qt::Alignment alignment, QMargins margins) {
  // A separate twin is drawn so the real label's palette and size are left untouched. Only text,
  // font, alignment, margins and size are copied, because these decide where the glyphs fall.
  QLabel twin(label.text());
  twin.setFont(label.font());
  twin.setAlignment(alignment);
  twin.setContentsMargins(margins);
  twin.resize(size);
  QPalette palette = twin.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  twin.setPalette(palette);
  // Without auto fill, the white window colour would not be painted. Every background pixel must
  // be pure white for the scan below to tell ink from background.
  twin.setAutoFillBackground(true);
  const QImage image = twin.grab().toImage();
  QRect ink;
  // Every pixel that is not pure white, antialiased grey included, widens the ink rectangle. If
  // nothing is drawn, the result stays an empty QRect.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// The pixels `text` inks in `font`, relative to the start of its baseline, drawn black on
// white.
QRect InkOfText(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  // boundingRect is relative to the baseline origin. The 8-pixel margin on each side keeps glyph
  // overhang that the metrics understate on the canvas.
  const QRect canvas = metrics.boundingRect(text).adjusted(-8, -8, 8, 8);
  QImage image(canvas.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // Drawing at (−left, −top) puts the baseline origin at that point of the image. For a bounding
  // rectangle starting at (0, −12), the canvas starts at (−8, −20) and the text is drawn at (8,
  // 20).
  painter.drawText(-canvas.left(), -canvas.top(), text);
  painter.end();
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
    }
  }
  // Shifts the ink back by the canvas origin, so rows above the baseline come out negative. Ink
  // found at image row 8 becomes row −12.
  return ink.translated(canvas.topLeft());
}

// Where a group box inks a caption, relative to the box: the style's caption rectangle with the
// line centred in it, as the styles draw a caption.
QRect CaptionInk(const QGroupBox& box, const QString& caption) {
  // Builds the same style option a group box paints its caption with, so the style reports the
  // caption rectangle for this box and text.
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.text = caption;
  option.textAlignment = box.alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  // The style's rectangle for the caption label, in the box's coordinates.
  const QRect rect =
      box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
  const QFontMetrics metrics(box.font());
  // The font's line height is centred in the caption rectangle. For rect top 0, height 20, line
  // height 16 and ascent 13, the baseline falls at 0 + 2 + 13 = 15.
  const int baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
  // The text's ink, measured relative to its baseline start, is moved to the caption's left edge
  // and baseline.
  return InkOfText(box.font(), caption).translated(rect.left(), baseline);
}

// A label and the pixel size the layout gives it. The values match the font rows above.
struct LabelRoom {
  const char* name;
  int layoutPixels;
};

// A group box, the pane below it, and the captions it can carry. The pane's top sets how far down
// the caption may ink.
struct CaptionRoom {
  const char* box;
  const char* pane;
  QStringList captions;  // as laid out, then as a run or an import leaves it
};

// The same window is rebuilt under each installed substitute family, because the glyphs and their
// overhang differ from one family to the next.
TEST(WindowFontFitTest, TextsInkInsideTheirRoomsUnderEveryInstalledChineseFont) {
  const QStringList families = InstalledSubstitutes();
  if (families.isEmpty()) GTEST_SKIP() << "no Chinese font that stands in for the window's";
  const LabelRoom labels[] = {
      {"Label1", 13}, {"Label2", 12}, {"Label3", 12}, {"Label5", 24}, {"Label7", 15},
  };
  // Besides the laid-out captions, the list includes longer ones with three-digit counts, so the
  // widest captions a run or an import leaves are checked too.
  const CaptionRoom captions[] = {
      {"GroupBox1",
       "Memo_UrlList",
       {u"请输入要查询的域名"_s, u"共查询13网址"_s, u"共查询908网址"_s}},
      {"GroupBox2", "Memo_Log", {u"查询结果"_s, u"得到9个有排名网址"_s, u"得到12个有排名网址"_s}},
  };
  for (const QString& family : families) {
    SCOPED_TRACE(family.toStdString());
    // The look is built before the window, so the window takes the substitute. Locals are
    // destroyed in reverse order, so the window goes before the look is undone.
    const ShippedLookWith look(family);
    test::WindowUnderTest window;
    TForm1& form = *window.form;
    form.show();
    ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));

    for (const LabelRoom& row : labels) {
      SCOPED_TRACE(row.name);
      const auto* label = form.findChild<QLabel*>(QString::fromLatin1(row.name));
      ASSERT_NE(label, nullptr);
      // QFontInfo reports the family that actually resolved, which must be the one preferred for
      // this pass.
      EXPECT_EQ(QFontInfo(label->font()).family(), family);
      // Smaller only as far as the ink needs, never larger than laid out.
      EXPECT_LE(label->font().pixelSize(), row.layoutPixels);
      EXPECT_GE(label->font().pixelSize(), row.layoutPixels * 4 / 5);
      // Drawn as the label draws it, the text inks as much as with room to spare: the label
      // cuts nothing off.
      const QRect drawn =
          InkDrawn(*label, label->size(), label->alignment(), label->contentsMargins());
      // Three times the size, left-aligned with no margins, gives the text room to spare. Only
      // sizes are compared, because alignment moves the ink without changing how much there is.
      const QRect whole =
          InkDrawn(*label, label->size() * 3, Qt::AlignLeft | Qt::AlignVCenter, QMargins());
      // A non-empty reference ink ensures the size comparison is not between two empty rectangles.
      ASSERT_FALSE(whole.isEmpty());
      EXPECT_EQ(drawn.size(), whole.size());
    }

    for (const CaptionRoom& row : captions) {
      SCOPED_TRACE(row.box);
      auto* box = form.findChild<QGroupBox*>(QString::fromLatin1(row.box));
      const auto* pane = form.findChild<QWidget*>(QString::fromLatin1(row.pane));
      ASSERT_NE(box, nullptr);
      ASSERT_NE(pane, nullptr);
      EXPECT_EQ(QFontInfo(box->font()).family(), family);
      // 15 * 4 / 5 is 12 in integer arithmetic, the smallest caption pixel size allowed.
      EXPECT_GE(box->font().pixelSize(), 15 * 4 / 5);
      // The band above the pane, across the whole box.
      const QRect band(0, 0, box->width(), pane->y());
      for (const QString& caption : row.captions) {
        SCOPED_TRACE(caption.toStdString());
        // The title is set before measuring, so the box holds the caption being checked.
        box->setTitle(caption);
        const QRect ink = CaptionInk(*box, caption);
        EXPECT_TRUE(band.contains(ink)) << "ink rows " << ink.top() << ".." << ink.bottom();
      }
    }
  }
}

// Panel 0 is 200 pixels from the status bar's left edge. Every text Corvand builds for it at
// the end of a run or an export fits there whole under each Chinese font the project tests,
// never a glyph cut, and the tooltip carries the whole text.
struct PanelRun {
  // Names the case for SCOPED_TRACE.
  const char* name;
  // The first `filed` records are filed, the next `failed` have failed, and the last `notLookedUp`
  // are skipped.
  int filed = 0;
  int failed = 0;
  QString reason;       // of the failures
  int notLookedUp = 0;  // given up, with `giveUp`
  QString giveUp;
  // The run's end details. They are filled in after the array is built and get giveUpReason copied
  // from `giveUp`.
  RunEnd end;
};

// Builds one record per line, with domains d1.example upward. For 0 filed, 9 failed and 27 not
// looked up, there are 36 lines: indices 0 to 8 fail with the given reason, and 9 to 35 are
// skipped with `giveUp` as their reason.
RunRecords PanelRecords(const PanelRun& run) {
  RunRecords records;
  const int lines = run.filed + run.failed + run.notLookedUp;
  records.Begin(lines, {});
  for (int i = 0; i < lines; ++i) {
    LookupOutcome outcome;
    outcome.domain = u"d%1.example"_s.arg(i + 1);
    if (i < run.filed) {
      outcome.status = LookupOutcome::Status::Filed;
      outcome.value = u" 京ICP备1号"_s;
    } else if (i < run.filed + run.failed) {
      outcome.status = LookupOutcome::Status::Failed;
      outcome.failureReason = run.reason;
      // The failure kind is derived from the reason's words, as it would be for a real failure.
      outcome.failureKind = fetch_failure::KindOfWords(run.reason);
    } else {
      outcome.status = LookupOutcome::Status::Skipped;
      outcome.failureReason = run.giveUp;
    }
    records.Record(i, outcome);
  }
  // GiveUp is recorded only when a give-up reason was given; the other runs simply end.
  if (!run.giveUp.isEmpty()) records.GiveUp(run.giveUp);
  return records;
}

// Every kind of run end is rendered into panel 0 under each substitute family, and each text must
// fit its room.
TEST(WindowFontFitTest, Panel0TextsFitUnderEveryInstalledChineseFont) {
  const QStringList families = InstalledSubstitutes();
  if (families.isEmpty()) GTEST_SKIP() << "no Chinese font that stands in for the window's";
  const QString longSite = u"备用查询网站甲乙丙丁"_s;
  PanelRun runs[] = {
      {"failures", 20, 9, u"connection reset"_s, 0, {}, {}},
      {"failures and lines not looked up",
       0,
       9,
       u"HTTP 503"_s,
       27,
       StoppedAnsweringReason(std::chrono::seconds(45)),
       {}},
      {"every line failed", 0, 1234, u"connection refused"_s, 0, {}, {}},
      {"answered by other sites", 6, 0, {}, 0, {}, {}},
      {"a block warning", 40, 12, u"HTTP 404"_s, 0, {}, {}},
      {"a changed page", 30, 0, {}, 0, {}, {}},
      {"everything at once", 3, 9, u"HTTP 500"_s, 27, kNeverAnsweredReason.toString(), {}},
  };
  // Two fallback sites. The second has a long name, so the panel must cope with a site name that
  // takes up much of its width.
  runs[3].end.fallbacks = {{u"备用"_s, 30, {{u"builtin"_s, u"connection refused"_s}}},
                           {longSite, 2, {{u"备用"_s, u"HTTP 404"_s}}}};
  runs[4].end.blockWarning = true;
  runs[4].end.warnedDescriptions = {{u"modern"_s, u"DetailsMarker"_s}};
  runs[5].end.changedSites = {u"builtin"_s};
  runs[6].end.fallbacks = runs[3].end.fallbacks;
  runs[6].end.blockWarning = true;
  runs[6].end.changedSites = {longSite};
  // Every run's give-up reason is copied into its end, since the aggregate initialisers above
  // leave `end` empty.
  for (PanelRun& run : runs) run.end.giveUpReason = run.giveUp;

  for (const QString& family : families) {
    SCOPED_TRACE(family.toStdString());
    const ShippedLookWith look(family);
    test::WindowUnderTest window;
    TForm1& form = *window.form;
    form.show();
    ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
    QLabel& panel = *Control<QLabel>(form, "StatusPanel0");
    // The room for text: to 200 pixels from the bar's left edge, less the frame and indent.
    const int panelLeft = panel.mapTo(Control<QStatusBar>(form, "StatusBar1"), QPoint(0, 0)).x();
    ASSERT_LE(panelLeft + panel.width(), 200);
    // QLabel's indent is −1 by default, which std::max turns into 0. Otherwise the indent is taken
    // off the contents width.
    const int room = panel.contentsRect().width() - std::max(panel.indent(), 0);
    // Measures whatever text the panel holds at the moment it is called, in the panel's current
    // font.
    const auto fits = [&panel, room] {
      return QFontMetrics(panel.font()).horizontalAdvance(panel.text()) <= room;
    };

    for (const PanelRun& run : runs) {
      SCOPED_TRACE(run.name);
      // Renders the records and end details into the full text, the detail for the tooltip, and
      // the brief forms.
      const RunEndPanel said = RunEndPanelText(PanelRecords(run), run.end);
      ASSERT_FALSE(said.text.isEmpty());
      // The brief lead and the brief forms are passed in so the panel can fall back on them when
      // the full text does not fit.
      ShowPanelText(panel, said.text, said.detail, kRunBriefLead.toString(), said.briefs);
      EXPECT_TRUE(fits()) << panel.text().toStdString();
      EXPECT_EQ(panel.toolTip(), said.detail);
      // The whole text, or the brief form that leads with what the run came to.
      if (panel.text() != said.text) {
        EXPECT_TRUE(panel.text().startsWith(kRunBriefLead.toString() + said.briefs.first()))
            << panel.text().toStdString();
      }
      EXPECT_FALSE(panel.toolTip().contains(u"builtin"_s)) << "the window says 内置";
    }
    // A described site that warned is named, with its key, where there is room: the tooltip.
    const RunEndPanel warned = RunEndPanelText(PanelRecords(runs[4]), runs[4].end);
    EXPECT_TRUE(
        warned.detail.endsWith(u"，或查询网站 modern 的描述（DetailsMarker）与其页面不符"_s))
        << warned.detail.toStdString();
    EXPECT_FALSE(warned.text.contains(u"modern"_s));
    // The shortened form of the worst case keeps the counts that matter.
    const RunEndPanel two = RunEndPanelText(PanelRecords(runs[1]), runs[1].end);
    ShowPanelText(panel, two.text, two.detail, kRunBriefLead.toString(), two.briefs);
    EXPECT_EQ(panel.text(), u"完成：9个失败，27个未查询"_s);
    EXPECT_EQ(panel.toolTip(),
              u"查询完成，9个网址查询失败，27个网址未查询：查询网站无法访问（45秒没有答复）"_s);

    // A long path with wide characters, too long for the 200-pixel panel under any of the
    // families.
    const QString path =
        u"/home/someone/文档/备案检查/二〇二六年十二月/第三批域名的查询结果.xlsx"_s;
    // The prefix is kept whole and the path is cut to fit, while the tooltip keeps the full path.
    ShowPathInPanel(panel, u"已导出1234条记录到 "_s, path);
    EXPECT_TRUE(fits()) << panel.text().toStdString();
    EXPECT_EQ(panel.toolTip(), u"已导出1234条记录到 "_s + path);
    EXPECT_TRUE(panel.text().startsWith(u"已导出1234条记录到 "_s));
  }
}

}  // namespace
}  // namespace corvand
