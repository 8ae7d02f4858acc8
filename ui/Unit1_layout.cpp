// The window's layout: every control with its place, size, texts and font. The window has a
// fixed size, so every control sits at fixed coordinates; Qt scales them with the display.
#include "Unit1.h"

#include "click_label.h"
#include "memo_pane.h"
#include "resources.h"
#include "run/messages.h"
#include "window_fonts.h"

#include <corvand/config.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

constexpr int kClientWidth = 696;
constexpr int kClientHeight = 473;
constexpr int kStatusPanel0Width = 200;

// Tabs drawn as push buttons in one row, and pages inset so each has a client area of
// 688 x 386 inside the 696 x 420 page control. Colours come from the palette, so the tabs
// follow whichever look is in force.
constexpr QStringView kPageControlSheet =
    uR"(QTabWidget::pane { border: none; margin: 0px 4px 4px 4px; }
QTabBar { qproperty-drawBase: 0; }
QTabBar::tab {
  height: 20px; min-width: 48px; padding: 0px 8px; margin: 4px 1px 4px 4px;
  color: palette(button-text); background: palette(button);
  border: 1px solid palette(dark); border-radius: 2px;
}
QTabBar::tab:selected { background: palette(mid); border-color: palette(shadow); }
QTabBar::tab:hover:!selected { background: palette(light); }
QTabBar::tab:focus { border-color: palette(highlight); })";

// No native border but a two-pixel etched frame: sunken outside, raised inside.
constexpr QStringView kEtchedEditSheet =
    uR"(QLineEdit { border: 2px groove palette(mid); background: palette(base);
  color: palette(text); padding: 0px 1px; })";

template <typename T>
T* Place(T* widget, const QString& name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, int left,
                        int top, int width, int height) {
  auto* button = Place(new QPushButton(caption, parent), name, left, top, width, height);
  // Neither the default nor the cancel button: Enter and Escape press nothing.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLineEdit* MakeEtchedEdit(QWidget* parent, const QString& name, int left, int top, int width,
                          int height) {
  auto* edit = Place(new QLineEdit(parent), name, left, top, width, height);
  edit->setFrame(false);
  edit->setStyleSheet(kEtchedEditSheet.toString());
  return edit;
}

// A label sized to its text, for the captions whose text is a build setting. Some glyphs ink
// a pixel past their advance, so the wider of the two is taken.
void FitToText(QLabel* label, int left, int top, int height) {
  const QFontMetrics metrics = label->fontMetrics();
  const int width = std::max(metrics.horizontalAdvance(label->text()),
                             metrics.tightBoundingRect(label->text()).right() + 1);
  label->setGeometry(left, top, width, height);
}

// Every caption the two panes' group boxes show: as laid out, and with their counts.
QStringList PaneCaptions() {
  return {u"请输入要查询的域名"_s, u"共查询0123456789网址"_s, u"查询结果"_s,
          u"得到0123456789个有排名网址"_s};
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

// Qt does not hand a parent's font down to children that a style sheet draws, and both the
// page tabs and the application's style are sheets; so every control without a font of its
// own is given the window font itself. The status bar keeps the system's.
void GiveWindowFont(QWidget& window, const QWidget& statusBar) {
  const QFont font = WindowFont();
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->testAttribute(Qt::WA_SetFont)) continue;
    if (widget == &statusBar || statusBar.isAncestorOf(widget)) continue;
    widget->setFont(font);
  }
}

QWidget* MakePage(const QString& name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  // Opaque, so nothing stacked beneath the page control shows through it.
  page->setAutoFillBackground(true);
  page->setBackgroundRole(QPalette::Button);
  return page;
}

}  // namespace

void TForm1::BuildLayout() {
  LoadResources();
  RegisterFontSubstitutes();
  const QString publisher = QString::fromUtf8(config::kPublisherWebAddress);

  setObjectName(u"Form1"_s);
  setWindowTitle(u"Corvand"_s);
  setWindowIcon(QIcon(u":/corvand/corvand.png"_s));
  // Fixed size, single border: a system menu, minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  // Qt keeps text in Unicode, so the layout's character-set choices (ANSI, GB2312) need no
  // counterpart. Family and size carry over, and Label1's red; the layout's black does not:
  // the dark style draws text light, as black on its dark surfaces could not be read.
  setFont(WindowFont());

  // Label1 lies inside the page control's area and stays beneath it, as laid out: covered, it
  // is neither seen nor clicked. Button6 opens the same address, so nothing is lost, and the
  // window keeps the look its users know instead of gaining a duplicate red link.
  Label1 = new ClickLabel(u"Oskelt "_s + publisher, this);
  Label1->setObjectName(u"Label1"_s);
  Label1->setFont(Label1Font());
  SetTextColour(Label1, Qt::red);
  FitToText(Label1, 8, 390, 13);
  Label1->setCursor(Qt::WhatsThisCursor);

  Label7 = Place(new ClickLabel(u"更多实用小工具"_s, this), u"Label7"_s, 16, 428, 105, 15);
  Label7->setCursor(Qt::PointingHandCursor);
  Label7->setAccessibleDescription(u"在浏览器中打开更多实用小工具页面"_s);

  StatusBar1 = Place(new QStatusBar(this), u"StatusBar1"_s, 0, 454, kClientWidth, 19);
  StatusBar1->setSizeGripEnabled(false);
  // The status bar keeps the system's status-bar font and colours, not the window's.
  StatusBar1->setFont(SystemFontFor("QStatusBar"));
  auto* panels = new QWidget(StatusBar1);
  panels->setObjectName(u"StatusBar1Panels"_s);
  auto* panelRow = new QHBoxLayout(panels);
  panelRow->setContentsMargins(0, 0, 0, 0);
  panelRow->setSpacing(0);
  StatusPanel0 = new QLabel(panels);
  StatusPanel0->setObjectName(u"StatusPanel0"_s);
  StatusPanel0->setAccessibleDescription(u"查询状态"_s);
  StatusPanel1 = new QLabel(panels);
  StatusPanel1->setObjectName(u"StatusPanel1"_s);
  StatusPanel1->setAccessibleDescription(u"已查询的网址"_s);
  for (QLabel* panel : {StatusPanel0, StatusPanel1}) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    panelRow->addWidget(panel);
  }
  panelRow->setStretch(1, 1);
  StatusBar1->addWidget(panels, 1);
  // The row starts a few pixels into the bar; panel 0 ends at 200 from the bar's left edge.
  StatusBar1->ensurePolished();
  StatusBar1->layout()->activate();
  StatusPanel0->setFixedWidth(kStatusPanel0Width - panels->x());

  PageControl1 = Place(new QTabWidget(this), u"PageControl1"_s, 0, 0, kClientWidth, 420);
  PageControl1->setStyleSheet(kPageControlSheet.toString());
  PageControl1->setUsesScrollButtons(false);
  PageControl1->setElideMode(Qt::ElideNone);
  TabSheet1 = MakePage(u"TabSheet1"_s);
  TabSheet2 = MakePage(u"TabSheet2"_s);
  PageControl1->addTab(TabSheet1, u"查询"_s);
  PageControl1->addTab(TabSheet2, u"关于"_s);
  PageControl1->setCurrentIndex(0);
  if (QTabBar* tabs = PageControl1->findChild<QTabBar*>()) {
    tabs->setObjectName(u"PageControl1Tabs"_s);
    tabs->setAccessibleName(u"页面"_s);
  }

  ProgressBar1 = Place(new QProgressBar(TabSheet1), u"ProgressBar1"_s, 0, 369, 688, 17);
  ProgressBar1->setOrientation(Qt::Horizontal);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setAccessibleName(u"查询进度"_s);

  GroupBox1 =
      Place(new QGroupBox(u"请输入要查询的域名"_s, TabSheet1), u"GroupBox1"_s, 0, 57, 225, 312);
  // A pane inside a group box takes the box's caption as its accessible name, so a screen
  // reader hears the count and the results caption as they change.
  Memo_UrlList = Place(new MemoPane(GroupBox1), u"Memo_UrlList"_s, 2, 17, 221, 293);

  GroupBox2 = Place(new QGroupBox(u"查询结果"_s, TabSheet1), u"GroupBox2"_s, 229, 57, 459, 312);
  Memo_Log = Place(new MemoPane(GroupBox2), u"Memo_Log"_s, 2, 17, 455, 293);

  GroupBox4 = Place(new QGroupBox(TabSheet1), u"GroupBox4"_s, 0, 0, 688, 57);
  Label2 = Place(new QLabel(u"批量导入域名"_s, GroupBox4), u"Label2"_s, 8, 25, 72, 12);
  Label2->setFont(SmallLabelFont());
  Label3 = Place(new QLabel(u"线程"_s, GroupBox4), u"Label3"_s, 299, 25, 24, 12);
  Label3->setFont(SmallLabelFont());
  Label3->setVisible(false);
  Edit3 = MakeEtchedEdit(GroupBox4, u"Edit3"_s, 86, 21, 133, 21);
  Label2->setBuddy(Edit3);
  Button2 = MakeButton(GroupBox4, u"Button2"_s, u"导入"_s, 224, 20, 46, 21);
  Button2->setFont(SmallButtonFont());
  XianCheng = MakeEtchedEdit(GroupBox4, u"XianCheng"_s, 326, 21, 33, 21);
  XianCheng->setText(u"1"_s);
  XianCheng->setVisible(false);
  Label3->setBuddy(XianCheng);
  Button3 = MakeButton(GroupBox4, u"Button3"_s, u"开始"_s, 364, 20, 46, 21);
  Button3->setFont(SmallButtonFont());
  Button4 = MakeButton(GroupBox4, u"Button4"_s, u"结束"_s, 414, 20, 46, 21);
  Button1 = MakeButton(GroupBox4, u"Button1"_s, u"清空"_s, 465, 20, 46, 21);

  GroupBox3 = Place(new QGroupBox(TabSheet2), u"GroupBox3"_s, 0, 0, 688, 386);
  Label5 = new QLabel(u" "_s + publisher, GroupBox3);
  Label5->setObjectName(u"Label5"_s);
  Label5->setFont(Label5Font());
  FitToText(Label5, 232, 160, 24);

  Button5 = MakeButton(this, u"Button5"_s, u"退出"_s, 613, 423, 75, 25);
  Button6 = MakeButton(this, u"Button6"_s, u"软件升级"_s, 520, 423, 75, 25);
  Edit_SoftVer =
      Place(new QLineEdit(kVersionText.toString(), this), u"Edit_SoftVer"_s, 293, 425, 121, 23);
  Edit_SoftVer->setVisible(false);
  Button7 = MakeButton(this, u"Button7"_s, u"Pimbrel"_s, 429, 423, 75, 25);

  GiveWindowFont(*this, *StatusBar1);
  // The fonts that stand in for the window's family are taller than it; fit what they ink into
  // the rooms the layout gives, without moving a control.
  for (QLabel* label :
       {static_cast<QLabel*>(Label1), Label2, Label3, Label5, static_cast<QLabel*>(Label7)}) {
    FitTextToLabel(*label);
  }
  FitCaptionToBand(*GroupBox1, Memo_UrlList->y(), PaneCaptions());
  FitCaptionToBand(*GroupBox2, Memo_Log->y(), PaneCaptions());
  // Label1 is the first child, so every sibling stacks above it; make sure of it.
  Label1->lower();
}

void TForm1::SetTabOrder() {
  QWidget* tabs = PageControl1->findChild<QTabBar*>();
  // Depth first through the pages, then the bottom row from right to left.
  QWidget* const cycle[] = {tabs,    Memo_UrlList, Memo_Log, Edit3,   Button2, Button3,
                            Button4, Button1,      Button5,  Button6, Button7};
  for (std::size_t i = 0; i + 1 < std::size(cycle); ++i) setTabOrder(cycle[i], cycle[i + 1]);
  // The page tabs hold the focus when the window opens.
  tabs->setFocus(Qt::OtherFocusReason);
}

}  // namespace corvand
