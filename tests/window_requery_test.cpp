// The last run's failed lines looked up again from the list's menu, through the real controls:
// the earlier results stay, the new ones are appended, and the export holds every line's
// latest answer; and the export reached with Ctrl+S, which says where it went.
#include "canned_site.h"
#include "export_results.h"
#include "failure_window.h"
#include "memo_pane.h"
#include "panel_text.h"
#include "qt_printers.h"
#include "run_records.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;
using test::Window;

QStringList LogLines(const TForm1& form) {
  const MemoPane& log = *Control<MemoPane>(form, "Memo_Log");
  QStringList lines;
  for (int i = 0; i < log.LineCount(); ++i) lines.append(log.Line(i));
  return lines;
}

// Five lines: a filed, b an error reply, c reset, d not filed, e refused.
class RequeryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site->Serve(u"a.example"_s, test::FiledPage(u"A-1"_s));
    site->Serve(u"b.example"_s, test::FailedPage(502, u"HTTP 502"_s));
    site->Serve(u"c.example"_s,
                test::FailedPage(0, u"connection reset"_s, FetchFailureKind::Reset));
    site->Serve(u"d.example"_s, test::NotFiledPage());
    site->Serve(u"e.example"_s,
                test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused));
    window = std::make_unique<Window>(site->Settings());
    window->RunToTheEnd(kList);
    ASSERT_EQ(window->MarkedLines(), (QList<int>{1, 2, 4}));
  }
  TForm1& Form() { return *window->form; }
  QAction& Requery() { return *Control<QAction>(Form(), "RequeryFailedAction"); }

  // The re-query, then its end.
  void RequeryToTheEnd() {
    ASSERT_TRUE(Requery().isEnabled());
    Requery().trigger();
    EXPECT_FALSE(Requery().isEnabled()) << "offered again before the re-query has ended";
    ASSERT_TRUE(test::WaitUntil([&] { return window->RunOver(); }));
  }

  QByteArray Exported() {
    const QString path = dir.filePath(u"r.tsv"_s);
    window->saveDialog.answer = SaveChoice{path, {}};
    Control<QAction>(Form(), "ExportResultsAction")->trigger();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  const QString kList = u"a.example\nb.example\nc.example\nd.example\ne.example"_s;
  QTemporaryDir dir;
  std::shared_ptr<test::CannedSite> site = test::CannedSite::Make();
  std::unique_ptr<Window> window;
};

TEST_F(RequeryTest, OnlyTheFailedLinesAreLookedUpAndEveryEarlierResultStays) {
  site->Serve(u"b.example"_s, test::FiledPage(u"B-2"_s));
  site->Serve(u"e.example"_s, test::NotFiledPage());
  const QStringList before = LogLines(Form());
  ASSERT_EQ(before, (QStringList{u"a.example  A-1"_s, u"d.example  未备案"_s}));

  RequeryToTheEnd();

  for (const char* domain : {"a.example", "d.example"}) {
    EXPECT_EQ(site->Started(QString::fromLatin1(domain)), 1) << domain;
  }
  for (const char* domain : {"b.example", "c.example", "e.example"}) {
    EXPECT_EQ(site->Started(QString::fromLatin1(domain)), 2) << domain;
  }
  // Appended to what was there, in the order the lookups end (one worker: list order).
  EXPECT_EQ(LogLines(Form()), before + QStringList({u"b.example  B-2"_s, u"e.example  未备案"_s}));
  EXPECT_EQ(Control<MemoPane>(Form(), "Memo_UrlList")->toPlainText(), kList);
  EXPECT_EQ(Control<QProgressBar>(Form(), "ProgressBar1")->maximum(), 3);
  EXPECT_EQ(Control<QProgressBar>(Form(), "ProgressBar1")->value(), 3);
  EXPECT_EQ(Control<QLabel>(Form(), "StatusPanel1")->text(), u"已经查询完3个网址"_s);
  EXPECT_EQ(window->Status0(), u"查询完成，1个网址查询失败"_s);
  EXPECT_EQ(Control<QLabel>(Form(), "StatusPanel0")->toolTip(),
            u"查询完成，1个网址查询失败：连接被查询网站中断"_s);
  EXPECT_EQ(window->MarkedLines(), QList<int>{2});
  EXPECT_EQ(window->HoverText(2), u"第3行 c.example：连接被查询网站中断"_s);

  // Both runs in one export: each line's latest answer.
  EXPECT_EQ(Exported(), QByteArray("1\ta.example\tfiled\tA-1\t\n"
                                   "2\tb.example\tfiled\tB-2\t\n"
                                   "3\tc.example\tfailed\t\tconnection reset\n"
                                   "4\td.example\tnot-filed\t\t\n"
                                   "5\te.example\tnot-filed\t\t\n"));
  EXPECT_TRUE(Requery().isEnabled());
  EXPECT_TRUE(window->boxes.boxes.isEmpty());

  // Again, until nothing is left to look up.
  site->Serve(u"c.example"_s, test::FiledPage(u"C-3"_s));
  RequeryToTheEnd();
  EXPECT_EQ(site->Started(u"b.example"_s), 2);
  EXPECT_EQ(site->Started(u"c.example"_s), 3);
  EXPECT_EQ(LogLines(Form()).last(), u"c.example  C-3"_s);
  EXPECT_EQ(LogLines(Form()).size(), 5);
  EXPECT_EQ(window->Status0(), u"查询完成"_s);
  EXPECT_TRUE(window->MarkedLines().isEmpty());
  EXPECT_FALSE(Requery().isEnabled());
  EXPECT_FALSE(Control<QAction>(Form(), "CopyFailedAction")->isEnabled());
  EXPECT_TRUE(Exported().contains("3\tc.example\tfiled\tC-3\t\n"));
}

TEST_F(RequeryTest, StartIsAsItWasAFreshRunOverTheWholeList) {
  RequeryToTheEnd();
  ASSERT_EQ(LogLines(Form()).size(), 2);
  Control<QPushButton>(Form(), "Button3")->click();
  EXPECT_TRUE(LogLines(Form()).isEmpty());
  ASSERT_TRUE(test::WaitUntil([&] { return window->RunOver(); }));
  EXPECT_EQ(site->Started(u"a.example"_s), 2);
  EXPECT_EQ(site->Started(u"b.example"_s), 3);
  EXPECT_EQ(LogLines(Form()), (QStringList{u"a.example  A-1"_s, u"d.example  未备案"_s}));
  EXPECT_EQ(Control<QProgressBar>(Form(), "ProgressBar1")->maximum(), 5);
  EXPECT_EQ(Form().LastRunRecords().FailedLines(), (QList<int>{1, 2, 4}));
}

// A stopped re-query: the lines it answered have their new answer, the ones it never reached
// keep their earlier failure rather than turning into "skipped".
TEST_F(RequeryTest, AStoppedRequeryKeepsTheFailuresItDidNotReach) {
  site->Serve(u"b.example"_s, test::FiledPage(u"B-2"_s));
  site->Hold(u"c.example"_s);
  Requery().trigger();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"c.example"_s) == 2; }));
  Control<QPushButton>(Form(), "Button4")->click();
  site->ReleaseAll();
  ASSERT_TRUE(test::WaitUntil([&] { return window->RunOver(); }));

  EXPECT_EQ(site->Started(u"e.example"_s), 1);
  EXPECT_EQ(Exported(), QByteArray("1\ta.example\tfiled\tA-1\t\n"
                                   "2\tb.example\tfiled\tB-2\t\n"
                                   "3\tc.example\tfailed\t\tconnection reset\n"
                                   "4\td.example\tnot-filed\t\t\n"
                                   "5\te.example\tfailed\t\tconnection refused\n"));
  EXPECT_EQ(window->MarkedLines(), (QList<int>{2, 4}));
}

// The run's line numbers fit the list only as the run left it.
TEST_F(RequeryTest, AnEditedListIsNotLookedUpByTheRunsLineNumbers) {
  QTextCursor cursor(Control<MemoPane>(Form(), "Memo_UrlList")->document());
  cursor.insertText(u"new.example\n"_s);
  EXPECT_FALSE(Requery().isEnabled());
  Requery().trigger();
  test::Pump(std::chrono::milliseconds(20));
  EXPECT_EQ(site->TotalStarted(), 5);
  EXPECT_TRUE(Control<QAction>(Form(), "CopyFailedAction")->isEnabled());
}

TEST_F(RequeryTest, WhenNoLookupOfTheRequeryGetsAReplyOneBoxSaysWhereToLook) {
  site->Serve(u"b.example"_s,
              test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused));
  site->Serve(u"c.example"_s,
              test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused));
  RequeryToTheEnd();
  ASSERT_EQ(window->boxes.boxes.size(), 1);
  EXPECT_TRUE(window->boxes.boxes.first().text.startsWith(u"3个网址都没有得到查询网站的任何答复"_s))
      << window->boxes.boxes.first().text.toStdString();
}

// Ctrl+S wherever the focus is, and afterwards the panel says where the file went and how
// many records it holds; the path in full is in the tooltip.
TEST_F(RequeryTest, CtrlSExportsAndThePanelSaysWhereAndHowMany) {
  TForm1& form = Form();
  form.activateWindow();
  ASSERT_TRUE(test::WaitUntil([&] { return form.isActiveWindow(); }));
  const QString path = dir.filePath(u"results.csv"_s);
  window->saveDialog.answer = SaveChoice{path, {}};

  for (const char* focus : {"Memo_UrlList", "Memo_Log", "Button3"}) {
    SCOPED_TRACE(focus);
    QWidget* widget = form.findChild<QWidget*>(QString::fromLatin1(focus));
    ASSERT_NE(widget, nullptr);
    widget->setFocus();
    const int calls = window->saveDialog.calls;
    QTest::keyClick(widget, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window->saveDialog.calls, calls + 1);
  }
  EXPECT_TRUE(QFile::exists(path));
  // The folder too, as much of it as fits: its nearest folders, then the file's name whole.
  const QLabel& panel = *Control<QLabel>(form, "StatusPanel0");
  EXPECT_TRUE(window->Status0().startsWith(u"已导出5条记录到 …"_s))
      << window->Status0().toStdString();
  EXPECT_TRUE(window->Status0().endsWith(QDir::toNativeSeparators(u"/results.csv"_s)));
  EXPECT_LE(panel.fontMetrics().horizontalAdvance(panel.text()), PanelTextWidth(panel));
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->toolTip(),
            u"已导出5条记录到 "_s + QDir::toNativeSeparators(path));
  EXPECT_EQ(Control<QAction>(form, "ExportResultsAction")->shortcut(),
            QKeySequence(QKeySequence::Save));
  // A typed "s" is still a letter in the list.
  Control<MemoPane>(form, "Memo_UrlList")->setFocus();
  QTest::keyClick(Control<MemoPane>(form, "Memo_UrlList"), Qt::Key_S);
  EXPECT_EQ(window->saveDialog.calls, 3);
}

}  // namespace
}  // namespace corvand
