// The panes' lines are text lines between breaks, whatever the pane's width makes of them.
#include "memo_pane.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Gathers every line the pane reports, from index 0 up to LineCount() - 1, so a test can compare
// the whole split at once against an expected list.
QStringList Lines(const MemoPane& pane) {
  QStringList lines;
  for (int i = 0; i < pane.LineCount(); ++i) lines.append(pane.Line(i));
  return lines;
}

// One table row: a name that SCOPED_TRACE shows on failure, the text put into the pane, and the
// lines the pane must report for it.
struct CountRow {
  const char* name;
  QString text;
  QStringList lines;
};

TEST(MemoPaneTest, CountsAndReadsTextLines) {
  const CountRow rows[] = {
      {"empty", {}, {}},
      {"one line", u"a.example"_s, {u"a.example"_s}},
      {"final break not a line", u"a.example\n"_s, {u"a.example"_s}},
      {"empty line before final break", u"a\n\n"_s, {u"a"_s, {}}},
      {"lone break is one empty line", u"\n"_s, {QString()}},
      {"blank is a line", u" "_s, {u" "_s}},
      {"empty line inside", u"a\n\nb"_s, {u"a"_s, {}, u"b"_s}},
      {"CR LF is one break", u"a\r\nb"_s, {u"a"_s, u"b"_s}},
  };
  // One pane serves every row; setPlainText replaces the whole content, so each row starts from
  // its own text alone.
  MemoPane pane;
  for (const CountRow& row : rows) {
    SCOPED_TRACE(row.name);
    pane.setPlainText(row.text);
    EXPECT_EQ(Lines(pane), row.lines);
    // Only the empty input holds no text: "\n" and " " each give one line and are text.
    EXPECT_EQ(pane.HoldsNoText(), row.text.isEmpty());
    // Out-of-range indexes on either side, -1 and LineCount(), read as an empty string rather than
    // failing.
    EXPECT_EQ(pane.Line(-1), QString());
    EXPECT_EQ(pane.Line(pane.LineCount()), QString());
  }
}

TEST(MemoPaneTest, AWrappedLineIsStillOneLine) {
  MemoPane pane;
  // 221 pixels is narrow against a first line of 308 characters, so that block is expected to
  // wrap; the ASSERT_GT below checks that it did before the count is trusted.
  pane.resize(221, 293);
  const QString longDomain = QString(300, u'x') + u".example"_s;
  pane.setPlainText(longDomain + u"\nb.example"_s);
  pane.show();
  // The wrap check needs the pane laid out on screen, so it waits until the widget is visible.
  ASSERT_TRUE(test::WaitUntil([&] { return pane.isVisible(); }));
  // The pane shows the first line on several display lines...
  ASSERT_GT(pane.document()->firstBlock().layout()->lineCount(), 1);
  // ...and still counts and reads it as one.
  EXPECT_EQ(Lines(pane), (QStringList{longDomain, u"b.example"_s}));
}

struct AppendRow {
  const char* name;
  QString before;
  QString after;
};

TEST(MemoPaneTest, AppendingAddsExactlyOneLine) {
  const AppendRow rows[] = {
      {"empty pane", {}, u"x"_s},
      {"behind a last line", u"a"_s, u"a\nx"_s},
      {"into the empty line after a final break", u"a\n"_s, u"a\nx"_s},
      {"keeps a counted empty line", u"a\n\n"_s, u"a\n\nx"_s},
  };
  MemoPane pane;
  for (const AppendRow& row : rows) {
    SCOPED_TRACE(row.name);
    pane.setPlainText(row.before);
    // The count before appending is also the index the new line must land at: "a\n" counts 1, so
    // "x" must be Line(1) and the count becomes 2.
    const int before = pane.LineCount();
    pane.AppendLine(u"x"_s);
    EXPECT_EQ(pane.toPlainText(), row.after);
    EXPECT_EQ(pane.LineCount(), before + 1);
    EXPECT_EQ(pane.Line(before), u"x"_s);
  }
}

// The user's cursor sits inside "abc" at 1; appending at the end must not move it to the appended
// text.
TEST(MemoPaneTest, AppendingLeavesTheUsersCursorWhereItWas) {
  MemoPane pane;
  pane.setPlainText(u"abc"_s);
  QTextCursor cursor = pane.textCursor();
  cursor.setPosition(1);
  pane.setTextCursor(cursor);
  pane.AppendLine(u"x"_s);
  EXPECT_EQ(pane.textCursor().position(), 1);
}

// Sends a press and then a matching release straight to the widget, as typing would, with no need
// for the window to have focus.
void Type(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&widget, &release);
}

TEST(MemoPaneTest, ShiftEnterStartsARealLine) {
  // Runs plain Return and Shift+Return; each must split the text into two counted lines, "a" and
  // "b", and not a break inside one line.
  for (const Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    SCOPED_TRACE(modifiers.toInt());
    // A fresh pane for each modifier, so the second pass does not see the first pass's text.
    MemoPane pane;
    Type(pane, Qt::Key_A, Qt::NoModifier, u"a"_s);
    Type(pane, Qt::Key_Return, modifiers, u"\r"_s);
    Type(pane, Qt::Key_B, Qt::NoModifier, u"b"_s);
    EXPECT_EQ(Lines(pane), (QStringList{u"a"_s, u"b"_s}));
  }
}

}  // namespace
}  // namespace corvand
