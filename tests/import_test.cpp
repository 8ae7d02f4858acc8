// The import through the real window, with the file dialog answered by the test: what each
// file makes of the list, the counter caption, the error box and the path field; and the
// counter following the user's typing.
#include "domain_list_file.h"
#include "memo_pane.h"
#include "open_dialog.h"
#include "qt_printers.h"
#include "wait.h"
#include "window_test_support.h"

#include "temp_files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstddef>
#include <optional>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Bytes;
using test::Control;
using test::RecordedBox;

// The caption GroupBox1 keeps until a change of the list first runs the counter; rows expect it
// whenever the list was never changed, even when the import reads an empty file.
const QString kInitialCaption = u"请输入要查询的域名"_s;
// The error text expected when a file with a mark cannot be decoded, as with invalid UTF-8 after a
// UTF-8 mark or a UTF-16 mark followed by a single byte.
const QString kNoMapping =
    u"No mapping for the Unicode character exists in the target multi-byte code page."_s;

// Answers the dialog with the next prepared choice; nullopt is a cancel.
class ScriptedDialog final : public OpenDialog {
 public:
  // Each call records its owner, so tests can check that the dialog was shown once over the form.
  // Answers are taken in the order they were queued, and an empty queue also counts as a cancel.
  std::optional<QString> Execute(QWidget* owner) override {
    owners.append(owner);
    return answers.isEmpty() ? std::nullopt : answers.takeFirst();
  }
  QList<std::optional<QString>> answers;
  QList<QWidget*> owners;
};

// Builds a real TForm1 whose boxes, opener and open dialog are the recording and scripted ones,
// with the given legacy code page and memo capacity. It also counts every textChanged of the list
// pane.
struct ImportWindow {
  // codePage is the code page the form falls back to for files without a mark, as the GBK rows
  // show: the same bytes read as 中文 under GBK and as four U+FFFD under UTF-8.
  explicit ImportWindow(QByteArray codePage = "UTF-8", MemoCapacity capacity = {}) {
    FormServices services;
    services.boxes = &boxes;
    services.urlOpener = &opener;
    services.openDialog = &dialog;
    services.memoCapacity = capacity;
    services.legacyCodePage = std::move(codePage);
    form = std::make_unique<TForm1>(std::move(services));
    // The lambda captures this, so an ImportWindow must stay where it was built; every test
    // constructs it in place. The connection is made only after the form exists, so nothing the
    // constructor does counts as a change.
    QObject::connect(Control<MemoPane>(*form, "Memo_UrlList"), &QPlainTextEdit::textChanged,
                     form.get(), [this] { ++changes; });
  }

  // What the user does: press "导入" and choose `path`, or cancel.
  void Import(std::optional<QString> path) {
    // The path is queued before the click because the import runs inside click(): Execute takes
    // the answer there, and the tests check the results right after Import returns.
    dialog.answers.append(std::move(path));
    Control<QPushButton>(*form, "Button2")->click();
  }

  QString List() const { return Control<MemoPane>(*form, "Memo_UrlList")->toPlainText(); }
  QString Caption() const { return Control<QGroupBox>(*form, "GroupBox1")->title(); }

  // Declared before form, so they are destroyed after it and the pointers in FormServices stay
  // valid for the form's whole life.
  test::RecordingBoxes boxes;
  test::RecordingOpener opener;
  ScriptedDialog dialog;
  std::unique_ptr<TForm1> form;
  // Tests reset this to 0 after arranging the list, so it counts only the changes the step under
  // test makes.
  int changes = 0;
};

// The fixture supplies dir and Write, which the cases use to make files in a temporary folder and
// to get their paths.
class ImportTest : public test::TempDirTest {};

// How the path handed to the dialog is made: a file written with the row's bytes, a name in the
// temporary folder that is never written, or the folder itself.
enum class Source { File, Missing, Folder };

// One import case. The defaults describe a UTF-8 locale, a file named domains.txt, a list never
// touched beforehand, one change and no error box.
struct ImportRow {
  const char* name;
  QByteArray bytes = {};
  QString list;          // the list afterwards
  QString caption;       // GroupBox1 afterwards
  int changes = 1;       // changes of the list, each of which runs the counter once
  QString message = {};  // the error box's text, "{path}" standing for the file's path
  std::optional<QString> before = std::nullopt;  // the list beforehand; none: never changed
  QByteArray codePage = "UTF-8";                 // the system's legacy code page
  Source source = Source::File;
  QString fileName = u"domains.txt"_s;
  MemoCapacity capacity = {};
};

TEST_F(ImportTest, EachFileGivesItsListCaptionAndMessage) {
  const QString keep = u"keep.example"_s;
  const QString keepCaption = u"共查询1网址"_s;
  // Worked example from the rows: "a.cn\r\n\r\n" becomes "a.cn\n\n" and counts 2, because the
  // final break makes no line while the empty line before it does count.
  const ImportRow rows[] = {
      // Encodings.
      {.name = "UTF-8 mark, Chinese text",
       .bytes = "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87.cn\r\nb.com",
       .list = u"中文.cn\nb.com"_s,
       .caption = u"共查询2网址"_s},
      {.name = "UTF-16 LE mark",
       .bytes = Bytes("\xFF\xFE-N\x87\x65.\0c\0n\0\r\0\n\0b\0"),
       .list = u"中文.cn\nb"_s,
       .caption = u"共查询2网址"_s},
      {.name = "UTF-16 BE mark",
       .bytes = Bytes("\xFE\xFFN-\x65\x87\0.\0c\0n\0\r\0\n\0b"),
       .list = u"中文.cn\nb"_s,
       .caption = u"共查询2网址"_s},
      {.name = "no mark, ASCII",
       .bytes = "a.example\r\nb.example\r\n",
       .list = u"a.example\nb.example\n"_s,
       .caption = u"共查询2网址"_s},
      {.name = "no mark, GBK bytes under a GBK locale",
       .bytes = "\xD6\xD0\xCE\xC4.cn\r\nb.cn",
       .list = u"中文.cn\nb.cn"_s,
       .caption = u"共查询2网址"_s,
       .codePage = "GBK"},
      {.name = "no mark, GBK bytes under a UTF-8 locale",
       .bytes = "\xD6\xD0\xCE\xC4.cn\r\nb.cn",
       .list = u"\uFFFD\uFFFD\uFFFD\uFFFD.cn\nb.cn"_s,
       .caption = u"共查询2网址"_s},
      {.name = "no mark, UTF-16 LE text ends at its first NUL",
       .bytes = Bytes("a\0.\0c\0n\0"),
       .list = u"a"_s,
       .caption = u"共查询1网址"_s},
      {.name = "invalid UTF-8 after a mark",
       .bytes = "\xEF\xBB\xBF"
                "a.cn\r\n\xC0\xAE",
       .list = keep,
       .caption = keepCaption,
       .changes = 0,
       .message = kNoMapping,
       .before = keep},
      {.name = "UTF-16 mark then one byte",
       .bytes = "\xFE\xFF"
                "a",
       .list = u""_s,
       .caption = kInitialCaption,
       .changes = 0,
       .message = kNoMapping},
      // Nothing in the file.
      {.name = "empty file, list never changed",
       .bytes = "",
       .list = u""_s,
       .caption = kInitialCaption,
       .changes = 0},
      {.name = "empty file empties the list",
       .bytes = "",
       .list = u""_s,
       .caption = u"共查询0网址"_s,
       .before = u"a.cn\nb.cn"_s},
      {.name = "UTF-8 mark only empties the list",
       .bytes = "\xEF\xBB\xBF",
       .list = u""_s,
       .caption = u"共查询0网址"_s,
       .before = keep},
      {.name = "UTF-16 mark only, list never changed",
       .bytes = "\xFF\xFE",
       .list = u""_s,
       .caption = kInitialCaption,
       .changes = 0},
      // Line breaks.
      {.name = "LF", .bytes = "a\nb\nc", .list = u"a\nb\nc"_s, .caption = u"共查询3网址"_s},
      {.name = "CR", .bytes = "a\rb\rc", .list = u"a\nb\nc"_s, .caption = u"共查询3网址"_s},
      {.name = "CR LF", .bytes = "a\r\nb\r\nc", .list = u"a\nb\nc"_s, .caption = u"共查询3网址"_s},
      {.name = "LF CR is two breaks",
       .bytes = "a\n\rb",
       .list = u"a\n\nb"_s,
       .caption = u"共查询3网址"_s},
      {.name = "CR CR LF is two breaks",
       .bytes = "a\r\r\nb",
       .list = u"a\n\nb"_s,
       .caption = u"共查询3网址"_s},
      {.name = "no final break", .bytes = "a.cn", .list = u"a.cn"_s, .caption = u"共查询1网址"_s},
      {.name = "final break makes no line",
       .bytes = "a.cn\r\n",
       .list = u"a.cn\n"_s,
       .caption = u"共查询1网址"_s},
      {.name = "two final breaks make one empty line",
       .bytes = "a.cn\r\n\r\n",
       .list = u"a.cn\n\n"_s,
       .caption = u"共查询2网址"_s},
      {.name = "blanks and empty lines stay",
       .bytes = " a.cn \t\r\n\r\nb.cn",
       .list = u" a.cn \t\n\nb.cn"_s,
       .caption = u"共查询3网址"_s},
      {.name = "NUL inside cuts the rest",
       .bytes = Bytes("a.cn\r\nb\0c.cn\r\nd.cn"),
       .list = u"a.cn\nb"_s,
       .caption = u"共查询2网址"_s},
      {.name = "paragraph separator is a line break of the pane",
       .bytes = "\xEF\xBB\xBF"
                "a\xE2\x80\xA9"
                "b",
       .list = u"a\nb"_s,
       .caption = u"共查询2网址"_s},
      {.name = "any extension is read the same",
       .bytes = "a.cn\r\nb.cn",
       .list = u"a.cn\nb.cn"_s,
       .caption = u"共查询2网址"_s,
       .fileName = u"domains.csv"_s},
      // Compared with the list before it is replaced.
      {.name = "same text as the list",
       .bytes = "a.cn\r\nb.cn",
       .list = u"a.cn\nb.cn"_s,
       .caption = u"共查询2网址"_s,
       .changes = 0,
       .before = u"a.cn\nb.cn"_s},
      {.name = "same text as the list once cut at the NUL",
       .bytes = Bytes("keep.example\0rest"),
       .list = keep,
       .caption = keepCaption,
       .changes = 0,
       .before = keep},
      {.name = "a blank is not a no-break space",
       .bytes = "a b",
       .list = u"a b"_s,
       .caption = u"共查询1网址"_s,
       .before = u"a\u00A0b"_s},
      // Files that cannot be opened or do not fit.
      {.name = "missing file",
       .list = keep,
       .caption = keepCaption,
       .changes = 0,
       .message = u"Cannot open file \"{path}\". No such file or directory."_s,
       .before = keep,
       .source = Source::Missing},
      {.name = "folder",
       .list = u""_s,
       .caption = kInitialCaption,
       .changes = 0,
       .message = u"Cannot open file \"{path}\". Is a directory."_s,
       .source = Source::Folder},
      {.name = "more characters than the pane takes",
       .bytes = "abcdefghi",
       .list = keep,
       .caption = keepCaption,
       .changes = 0,
       .message = u"Text exceeds memo capacity."_s,
       .before = keep,
       .capacity = {/*characters=*/8, /*lines=*/100}},
      {.name = "more lines than the pane takes",
       .bytes = "a\nb\nc",
       .list = keep,
       .caption = keepCaption,
       .changes = 0,
       .message = u"Text exceeds memo capacity."_s,
       .before = keep,
       .capacity = {/*characters=*/100, /*lines=*/2}},
      {.name = "exactly what the pane takes",
       .bytes = "abc\r\nde",
       .list = u"abc\nde"_s,
       .caption = u"共查询2网址"_s,
       .capacity = {/*characters=*/6, /*lines=*/2}},
  };
  // Each row gets a fresh window, so no list, caption or box carries over from the previous row.
  // SCOPED_TRACE names the row in any failure.
  for (const ImportRow& row : rows) {
    SCOPED_TRACE(row.name);
    QString path;
    switch (row.source) {
      case Source::File:
        path = Write(row.fileName, row.bytes);
        break;
      case Source::Missing:
        // The temporary folder holds no file of this name, so opening it fails with the "No such
        // file or directory" message.
        path = dir.filePath(u"missing.txt"_s);
        break;
      case Source::Folder:
        path = dir.path();
        break;
    }
    ImportWindow window(row.codePage, row.capacity);
    TForm1& form = *window.form;
    // The beforehand text goes in through the pane itself and fires textChanged, so changes is
    // zeroed afterwards. When there is no before, the caption stays kInitialCaption unless the
    // import changes the list.
    if (row.before) Control<MemoPane>(form, "Memo_UrlList")->setPlainText(*row.before);
    window.changes = 0;

    window.Import(path);

    EXPECT_EQ(window.List(), row.list);
    EXPECT_EQ(window.Caption(), row.caption);
    EXPECT_EQ(window.changes, row.changes);
    // The path field shows the chosen path even when the import fails, as in the missing and
    // folder rows.
    EXPECT_EQ(Control<QLineEdit>(form, "Edit3")->text(), path);
    EXPECT_EQ(window.dialog.owners, QList<QWidget*>{&form});
    // No message means no box of any kind. Otherwise exactly one error box is expected, titled
    // Corvand, owned by the form, with "{path}" replaced by the path that was chosen.
    if (row.message.isEmpty()) {
      EXPECT_TRUE(window.boxes.boxes.isEmpty());
    } else {
      ASSERT_EQ(window.boxes.boxes.size(), 1);
      const RecordedBox& box = window.boxes.boxes.front();
      EXPECT_EQ(box.kind, RecordedBox::Kind::Error);
      EXPECT_EQ(box.title, u"Corvand"_s);
      EXPECT_EQ(box.owner, &form);
      // The message is copied into a QString first, since replace changes its string in place and
      // row is const.
      EXPECT_EQ(box.text, QString(row.message).replace(u"{path}"_s, path));
    }
  }
}

// Unlike a failed import, a cancel leaves even the path field alone. That is why Edit3 is set to
// an earlier path beforehand.
TEST_F(ImportTest, CancellingTheDialogChangesNothing) {
  ImportWindow window;
  TForm1& form = *window.form;
  Control<QLineEdit>(form, "Edit3")->setText(u"/earlier/list.txt"_s);
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.cn"_s);
  // The caption is taken after setPlainText, because that change has already run the counter.
  const QString caption = window.Caption();
  window.changes = 0;

  window.Import(std::nullopt);

  EXPECT_EQ(window.dialog.owners.size(), 1);
  EXPECT_EQ(Control<QLineEdit>(form, "Edit3")->text(), u"/earlier/list.txt"_s);
  EXPECT_EQ(window.List(), u"a.cn"_s);
  EXPECT_EQ(window.Caption(), caption);
  EXPECT_EQ(window.changes, 0);
  EXPECT_TRUE(window.boxes.boxes.isEmpty());
}

TEST_F(ImportTest, TheSameFileTwiceChangesTheListOnce) {
  // Neither what follows a NUL nor a break the pane makes of U+2029 may look like a change.
  const QString path = Write(u"list.txt"_s, Bytes("\xEF\xBB\xBF"
                                                  "a.cn\xE2\x80\xA9"
                                                  "b.cn\r\n\0tail"));
  ImportWindow window;
  TForm1& form = *window.form;

  // The second import reads the same text as the list now holds, so it makes no change and changes
  // stays at 1.
  window.Import(path);
  window.Import(path);
  EXPECT_EQ(window.changes, 1);
  EXPECT_EQ(window.List(), u"a.cn\nb.cn\n"_s);

  // After an edit the file differs from the list again.
  Control<MemoPane>(form, "Memo_UrlList")->appendPlainText(u"c.cn"_s);
  window.changes = 0;
  // After the append, the list differs from the file, so the import replaces it. This is one
  // change, and the caption is back to 2 because the final break makes no line.
  window.Import(path);
  EXPECT_EQ(window.changes, 1);
  EXPECT_EQ(window.List(), u"a.cn\nb.cn\n"_s);
  EXPECT_EQ(window.Caption(), u"共查询2网址"_s);
  EXPECT_TRUE(window.boxes.boxes.isEmpty());
}

TEST_F(ImportTest, AFailedImportShowsItsPathAndKeepsTheList) {
  const QString good = Write(u"good.txt"_s, "a.cn\r\nb.cn");
  // The file holds a UTF-8 mark followed by a byte that is invalid in UTF-8, so it produces the
  // kNoMapping box.
  const QString broken = Write(u"broken.txt"_s, "\xEF\xBB\xBF\xFF");
  ImportWindow window;
  TForm1& form = *window.form;
  window.Import(good);
  window.Import(broken);

  // The field shows the failed file's path, while the list, the caption and the count of changes
  // are all still those left by good.txt.
  EXPECT_EQ(Control<QLineEdit>(form, "Edit3")->text(), broken);
  EXPECT_EQ(window.List(), u"a.cn\nb.cn"_s);
  EXPECT_EQ(window.Caption(), u"共查询2网址"_s);
  EXPECT_EQ(window.changes, 1);
  ASSERT_EQ(window.boxes.boxes.size(), 1);
  EXPECT_EQ(window.boxes.boxes.front().text, kNoMapping);
}

// UrlListLines is what the test takes as a run's input. Blanks stay, the empty middle line counts,
// and the final CRLF adds no line, so there are 3 lines and the caption reads 3.
TEST_F(ImportTest, TheImportedListIsWhatARunReads) {
  const QString path = Write(u"list.txt"_s, " a.cn \r\n\r\nb.cn\r\n");
  ImportWindow window;
  window.Import(path);
  const TextLines& lines = window.form->UrlListLines();
  ASSERT_EQ(lines.LineCount(), 3);
  EXPECT_EQ(lines.Line(0), u" a.cn "_s);
  EXPECT_EQ(lines.Line(1), u""_s);
  EXPECT_EQ(lines.Line(2), u"b.cn"_s);
  EXPECT_EQ(window.Caption(), u"共查询3网址"_s);
}

// Sends a press and then a release directly to target through sendEvent, so the key is handled
// before Type returns. Keys such as Delete pass no text.
void Type(QWidget* target, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// The window is shown, and events are pumped for 50 ms, so that showing and styling have run
// before the first caption check.
TEST(ListCounterTest, FollowsEveryKeystrokeAndNeverGoesBack) {
  ImportWindow window;
  TForm1& form = *window.form;
  form.show();
  ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
  test::Pump(std::chrono::milliseconds(50));
  // Showing and styling the window is no change of the list.
  EXPECT_EQ(window.Caption(), kInitialCaption);

  MemoPane* list = Control<MemoPane>(form, "Memo_UrlList");
  list->setFocus();
  // Trace of the steps: "a" gives 1 line; Return gives "a\n", still 1; "b" gives 2; Return gives
  // 2; a second Return adds an empty line, giving 3; Backspace removes it, giving 2.
  const struct {
    int key;
    QString text;
    QString caption;
  } steps[] = {
      {Qt::Key_A, u"a"_s, u"共查询1网址"_s},       {Qt::Key_Return, u"\r"_s, u"共查询1网址"_s},
      {Qt::Key_B, u"b"_s, u"共查询2网址"_s},       {Qt::Key_Return, u"\r"_s, u"共查询2网址"_s},
      {Qt::Key_Return, u"\r"_s, u"共查询3网址"_s}, {Qt::Key_Backspace, {}, u"共查询2网址"_s},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.caption.toStdString() + " after key " + std::to_string(step.key));
    Type(list, step.key, step.text);
    EXPECT_EQ(window.Caption(), step.caption);
  }
  // Emptying the list is a change, so the caption reads 0 rather than returning to
  // kInitialCaption.
  list->selectAll();
  Type(list, Qt::Key_Delete);
  EXPECT_EQ(window.List(), u""_s);
  EXPECT_EQ(window.Caption(), u"共查询0网址"_s);
}

}  // namespace
}  // namespace corvand
