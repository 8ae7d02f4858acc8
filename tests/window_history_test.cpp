// The window with a history, through the real controls: what changed since the previous run
// (end text, marks, tooltips, the export of the changes alone), answers taken from the history
// with no request, a history that cannot be used, and a window without one as it always was.
#include "application.h"
#include "canned_site.h"
#include "export_results.h"
#include "failure_window.h"
#include "memo_pane.h"
#include "message_boxes.h"
#include "qt_printers.h"
#include "save_dialog.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;
using test::FiledPage;
using test::NotFiledPage;
using test::RecordedBox;
using test::Window;

const QString kList = u"a.example\nb.example\nc.example\nd.example\ne.example"_s;

QStringList LogLines(const TForm1& form) {
  const MemoPane& log = *Control<MemoPane>(form, "Memo_Log");
  QStringList lines;
  for (int n = 0; n < log.LineCount(); ++n) lines.append(log.Line(n));
  return lines;
}

// The lines that carry the change mark: a straight underline under their text.
QList<int> ChangeMarkedLines(const TForm1& form) {
  QList<int> lines;
  for (const QTextEdit::ExtraSelection& mark :
       Control<MemoPane>(form, "Memo_UrlList")->extraSelections()) {
    if (mark.format.underlineStyle() == QTextCharFormat::SingleUnderline) {
      lines.append(mark.cursor.block().blockNumber());
    }
  }
  return lines;
}

class WindowHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Whatever a test makes of its settings, nothing may reach the user's own history.
    dataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", DataHome().toLocal8Bit());
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", dataHome_); }

  QString DataHome() const { return dir_.filePath(u"data"_s); }
  QString HistoryPath() const { return dir_.filePath(u"history.sqlite"_s); }

  // The window's settings with History=on (and MaxAge), its store in this test's folder.
  LookupSettings WithHistory(std::optional<std::chrono::seconds> maxAge = {}) {
    LookupSettings settings = site_->Settings();
    UseWindowHistory(settings, HistoryPath(), maxAge);
    return settings;
  }

  // The first run's answers: every domain answered, so the history knows each one.
  void ServeFirstAnswers() {
    site_->Serve(u"a.example"_s, FiledPage(u"A-1"_s));
    site_->Serve(u"b.example"_s, NotFiledPage());
    site_->Serve(u"c.example"_s, FiledPage(u"C-3"_s));
    site_->Serve(u"d.example"_s, FiledPage(u"D-4"_s));
    site_->Serve(u"e.example"_s, FiledPage(u"E-5"_s));
  }
  // The second run's: a number changed, one newly filed, one no longer filed, one as before and
  // one that fails, which is no change.
  void ServeSecondAnswers() {
    site_->Serve(u"a.example"_s, FiledPage(u"A-2"_s));
    site_->Serve(u"b.example"_s, FiledPage(u"B-2"_s));
    site_->Serve(u"c.example"_s, NotFiledPage());
    site_->Serve(u"e.example"_s, test::FailedPage(404, u"HTTP 404"_s));
  }

  QTemporaryDir dir_;
  QByteArray dataHome_;
  std::shared_ptr<test::CannedSite> site_ = test::CannedSite::Make();
};

TEST_F(WindowHistoryTest, ASecondRunShowsWhatChangedAndHowTheResultsReadAsEver) {
  Window window(WithHistory());
  TForm1& form = *window.form;
  ServeFirstAnswers();
  window.RunToTheEnd(kList);
  // A domain looked up for the first time is no change: the end text is the one it always was.
  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  EXPECT_EQ(ChangeMarkedLines(form), QList<int>());

  ServeSecondAnswers();
  window.RunToTheEnd(kList);

  EXPECT_EQ(window.Status0(), u"完成：1个失败，3个有变化"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->toolTip(),
            u"查询完成，1个网址查询失败：查询网站返回错误（状态码 404），3个网址备案有变化"_s);
  EXPECT_EQ(ChangeMarkedLines(form), (QList<int>{0, 1, 2}));
  // The failed line is a failure, marked and told as one, and nothing more.
  EXPECT_EQ(window.MarkedLines(), QList<int>{4});
  const struct {
    int line;
    QString tip;
  } tips[] = {
      {0, u"第1行 a.example：A-1 → A-2"_s},
      {1, u"第2行 b.example：未备案 → B-2"_s},
      {2, u"第3行 c.example：C-3 → 未备案"_s},
      {3, QString()},
      {4, u"第5行 e.example：查询网站返回错误（状态码 404）"_s},
  };
  for (const auto& row : tips) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(window.HoverText(row.line), row.tip);
  }
  EXPECT_TRUE(Control<MemoPane>(form, "Memo_UrlList")
                  ->accessibleDescription()
                  .contains(u"3个网址备案有变化；第1行 a.example：A-1 → A-2；"_s))
      << Control<MemoPane>(form, "Memo_UrlList")->accessibleDescription().toStdString();
  // A filing that seems gone was looked up once more before it was believed: one lookup in
  // the first run, two in the second.
  EXPECT_EQ(site_->Started(u"c.example"_s), 3);
  EXPECT_EQ(LogLines(form), (QStringList{u"a.example  A-2"_s, u"b.example  B-2"_s,
                                         u"c.example  未备案"_s, u"d.example  D-4"_s}));
  EXPECT_TRUE(window.boxes.boxes.isEmpty());

  // A third run that finds every answer as the second left it has nothing to mark.
  site_->Serve(u"e.example"_s, FiledPage(u"E-5"_s));
  window.RunToTheEnd(kList);
  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  EXPECT_EQ(ChangeMarkedLines(form), QList<int>());
  EXPECT_EQ(window.HoverText(0), QString());
}

// Where the first line of a tooltip names the line and its domain already (the site that
// answered), the change under it does not name them again.
TEST_F(WindowHistoryTest, AChangeUnderALineThatNamesItsSiteNamesTheDomainOnce) {
  LookupSettings settings = WithHistory();
  settings.site.name = u"镜像"_s;
  Window window(std::move(settings), {}, /*namesSites=*/true);
  ServeFirstAnswers();
  window.RunToTheEnd(kList);
  ServeSecondAnswers();
  window.RunToTheEnd(kList);
  EXPECT_EQ(window.HoverText(0), u"第1行 a.example：由查询网站 镜像 答复\nA-1 → A-2"_s);
  EXPECT_EQ(window.HoverText(3), u"第4行 d.example：由查询网站 镜像 答复"_s);
}

TEST_F(WindowHistoryTest, TheExportCanHoldTheChangesAloneAsTheCommandLinePrintsThem) {
  Window window(WithHistory());
  ServeFirstAnswers();
  window.RunToTheEnd(kList);
  ServeSecondAnswers();
  window.RunToTheEnd(kList);

  const QString path = dir_.filePath(u"changes.tsv"_s);
  // The filter decides, so a name with the records' own suffix still gets the changes.
  window.saveDialog.answer = SaveChoice{path, u"只导出备案变化 (*.tsv)"_s};
  Control<QAction>(*window.form, "ExportResultsAction")->trigger();

  EXPECT_EQ(window.saveDialog.offered, ExportNameFilters(true));
  EXPECT_EQ(window.saveDialog.offered.last(), u"只导出备案变化 (*.tsv)"_s);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            u"a.example\tA-1\tA-2\n"
            u"b.example\tnot-filed\tB-2\n"
            u"c.example\tC-3\tnot-filed\n"_s);
  // As much of the path as fits panel 0, the whole of it in the tooltip.
  EXPECT_TRUE(window.Status0().startsWith(u"已导出3条备案变化到 "_s));
  // Elided in the middle: what fits depends on the system's fonts, the path's end is kept.
  const QString shownEnd = window.Status0().section(u'…', -1);
  EXPECT_FALSE(shownEnd.isEmpty()) << window.Status0().toStdString();
  EXPECT_TRUE(QDir::toNativeSeparators(path).endsWith(shownEnd)) << window.Status0().toStdString();
  EXPECT_EQ(Control<QLabel>(*window.form, "StatusPanel0")->toolTip(),
            u"已导出3条备案变化到 "_s + QDir::toNativeSeparators(path));

  // Every record still goes out under the records' own filters.
  const QString all = dir_.filePath(u"all.tsv"_s);
  window.saveDialog.answer = SaveChoice{all, u"制表符分隔文本 (*.tsv)"_s};
  Control<QAction>(*window.form, "ExportResultsAction")->trigger();
  QFile records(all);
  ASSERT_TRUE(records.open(QIODevice::ReadOnly));
  EXPECT_EQ(records.readAll().count('\n'), 5);
}

// MaxAge: what the site said less than that long ago comes from the history, and the site
// hears nothing of it; the line reads as any other answer.
TEST_F(WindowHistoryTest, AnAnswerYoungEnoughComesFromTheHistoryWithNoRequest) {
  ServeFirstAnswers();
  {
    Window first(WithHistory());
    first.RunToTheEnd(u"a.example\nb.example"_s);
  }
  ASSERT_EQ(site_->TotalStarted(), 2);
  // The site has changed its mind since; the history's answer is the one that counts.
  site_->Serve(u"a.example"_s, FiledPage(u"A-2"_s));

  Window window(WithHistory(std::chrono::hours(1)));
  window.RunToTheEnd(u"a.example\nb.example\nc.example"_s);

  EXPECT_EQ(site_->Started(u"a.example"_s), 1);
  EXPECT_EQ(site_->Started(u"b.example"_s), 1);
  EXPECT_EQ(site_->Started(u"c.example"_s), 1) << "a domain the history lacks is looked up";
  EXPECT_EQ(LogLines(*window.form),
            (QStringList{u"a.example  A-1"_s, u"b.example  未备案"_s, u"c.example  C-3"_s}));
  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  EXPECT_EQ(ChangeMarkedLines(*window.form), QList<int>());
}

TEST_F(WindowHistoryTest, ADamagedHistoryWarnsOnceAndTheRunGoesOnWithoutIt) {
  const QByteArray damaged = "this is not a history of answers, nor any SQLite file at all";
  {
    QFile file(HistoryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(damaged), damaged.size());
  }
  ServeFirstAnswers();
  Window window(WithHistory(std::chrono::hours(1)));

  testing::internal::CaptureStderr();
  window.RunToTheEnd(kList);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(LogLines(*window.form).size(), 5);
  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  ASSERT_EQ(window.boxes.boxes.size(), 1);
  const RecordedBox& box = window.boxes.boxes.front();
  EXPECT_EQ(box.kind, RecordedBox::Kind::Warning);
  EXPECT_EQ(box.owner, window.form.get());
  EXPECT_TRUE(box.text.startsWith(u"历史记录无法使用"_s)) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(HistoryPath()))) << box.text.toStdString();
  const QString said = QString::fromStdString(err);
  EXPECT_EQ(said.count(u"corvand: warning: "_s), 1) << err;
  EXPECT_TRUE(said.contains(QDir::toNativeSeparators(HistoryPath()))) << err;
  // Left as it was, for the user to look at or move away.
  QFile file(HistoryPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), damaged);
}

// The real warning box returns at once, offscreen as anywhere, and a second warning takes the
// place of the first rather than piling boxes up.
TEST_F(WindowHistoryTest, TheWarningBoxWaitsForNothingAndStaysOne) {
  QtMessageBoxes boxes;
  QWidget owner;
  boxes.Warning(&owner, u"Corvand"_s, u"first"_s);
  boxes.Warning(&owner, u"Corvand"_s, u"second"_s);
  QList<QMessageBox*> shown;
  for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
    if (box->isVisible()) shown.append(box);
  }
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown.front()->text(), u"second"_s);
  EXPECT_FALSE(shown.front()->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowHistoryTest, WithoutHistoryTheWindowKeepsNothingAndMarksNoChange) {
  Window window(site_->Settings());
  ServeFirstAnswers();
  window.RunToTheEnd(kList);
  ServeSecondAnswers();
  window.RunToTheEnd(kList);

  EXPECT_EQ(window.Status0(), u"查询完成，1个网址查询失败"_s);
  EXPECT_EQ(ChangeMarkedLines(*window.form), QList<int>());
  EXPECT_EQ(window.HoverText(0), QString());
  EXPECT_EQ(site_->Started(u"c.example"_s), 2) << "one lookup a run, none to confirm";
  window.saveDialog.answer = std::nullopt;
  Control<QAction>(*window.form, "ExportResultsAction")->trigger();
  EXPECT_EQ(window.saveDialog.offered, ExportNameFilters());
  EXPECT_FALSE(QDir(DataHome()).exists()) << "nothing was written for a history";
  EXPECT_FALSE(QFile::exists(HistoryPath()));
}

}  // namespace
}  // namespace corvand
