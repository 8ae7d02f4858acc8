// A domain list file from disk: the open error's wording, reads that stay bounded whatever the
// path names, and the pane's capacity.
#include "domain_list_file.h"

#include "qt_printers.h"

#include "temp_files.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <limits>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Bytes;

class DomainListFileTest : public test::TempDirTest {};

TEST(TrimSystemDescriptionTest, DropsWhatTheDescriptionEndsIn) {
  const struct {
    const char* name;
    QString description;
    QString trimmed;
  } rows[] = {
      {"plain", u"No such file or directory"_s, u"No such file or directory"_s},
      {"full stop and CR LF", u"Access is denied.\r\n"_s, u"Access is denied"_s},
      {"mixed tail", u"Locked . \t.\n\n"_s, u"Locked"_s},
      {"ideographic full stop", u"系统找不到指定的文件。\r\n"_s, u"系统找不到指定的文件"_s},
      {"inner stops stay", u"e.g. a file."_s, u"e.g. a file"_s},
      {"nothing but a tail", u" .\r\n"_s, u""_s},
      {"empty", u""_s, u""_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TrimSystemDescription(row.description), row.trimmed);
  }
}

TEST(CannotOpenFileMessageTest, QuotesThePathAsItStands) {
  // A path may hold what looks like a placeholder; it must not be filled in.
  EXPECT_EQ(CannotOpenFileMessage(u"/tmp/100%2 %1.txt"_s, u"Access is denied.\r\n"),
            u"Cannot open file \"/tmp/100%2 %1.txt\". Access is denied"_s);
}

TEST_F(DomainListFileTest, ReadsEveryByteOfAFile) {
  const QByteArray bytes = Bytes(
      "\xEF\xBB\xBF"
      "a\0b\r\n");
  const FileBytes file = ReadFileBytes(Write(u"list.txt"_s, bytes), 100);
  ASSERT_EQ(file.status, FileBytes::Status::Read) << file.errorMessage.toStdString();
  EXPECT_EQ(file.bytes, bytes);
}

TEST_F(DomainListFileTest, FailsToOpenWithTheSystemsDescription) {
  const struct {
    const char* name;
    QString path;
    QString description;
  } rows[] = {
      {"missing file", dir.filePath(u"missing.txt"_s), u"No such file or directory"_s},
      {"missing folder on the way", dir.filePath(u"nowhere/list.txt"_s),
       u"No such file or directory"_s},
      {"a folder", dir.path(), u"Is a directory"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const FileBytes file = ReadFileBytes(row.path, 100);
    EXPECT_EQ(file.status, FileBytes::Status::CannotOpen);
    EXPECT_EQ(file.errorMessage, u"Cannot open file \"%1\". %2"_s.arg(row.path, row.description));
    EXPECT_TRUE(file.bytes.isEmpty());
  }
}

TEST_F(DomainListFileTest, StopsReadingPastTheLimit) {
  const QString path = Write(u"ten.txt"_s, QByteArray(10, 'a'));
  EXPECT_EQ(ReadFileBytes(path, 10).status, FileBytes::Status::Read);
  EXPECT_EQ(ReadFileBytes(path, 9).status, FileBytes::Status::TooLarge);
  EXPECT_EQ(ReadFileBytes(path, 0).status, FileBytes::Status::TooLarge);
}

#ifndef Q_OS_WIN
// Paths a user can type that are no regular file must neither hang the window nor fill memory.
TEST_F(DomainListFileTest, EndlessDeviceEndsAtTheLimit) {
  const FileBytes file = ReadFileBytes(u"/dev/zero"_s, 3 * 1024 * 1024);
  EXPECT_EQ(file.status, FileBytes::Status::TooLarge);
}

TEST_F(DomainListFileTest, PipeWithoutWriterReadsAsEmpty) {
  const QString path = dir.filePath(u"pipe"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const QDeadlineTimer guard(std::chrono::seconds(10));
  const FileBytes file = ReadFileBytes(path, 100);
  EXPECT_FALSE(guard.hasExpired());
  EXPECT_EQ(file.status, FileBytes::Status::Read);
  EXPECT_TRUE(file.bytes.isEmpty());
}
#endif

TEST(WithPaneLineBreaksTest, TurnsWhatThePaneBreaksAtIntoLineBreaks) {
  EXPECT_EQ(WithPaneLineBreaks(u"a\u2029b\uFDD0c\uFDD1d\u2028e\u00A0f"_s),
            u"a\nb\nc\nd\u2028e\u00A0f"_s);
  EXPECT_EQ(WithPaneLineBreaks(u"a.cn\nb.cn"_s), u"a.cn\nb.cn"_s);
}

TEST_F(DomainListFileTest, ImportKeepsToThePanesCapacity) {
  const MemoCapacity capacity{/*characters=*/6, /*lines=*/3};
  const QString tooLarge = kMemoCapacityMessage.toString();
  const struct {
    const char* name;
    QByteArray bytes;
    bool ok;
    QString textOrMessage;
  } rows[] = {
      {"characters at the limit", "abc\r\nde", true, u"abc\nde"_s},
      {"one character over", "abc\r\ndef", false, tooLarge},
      {"mark not counted",
       "\xEF\xBB\xBF"
       "abcdef",
       true, u"abcdef"_s},
      {"lines at the limit", "a\nb\nc\n", true, u"a\nb\nc\n"_s},
      {"one line over", "a\nb\nc\nd", false, tooLarge},
      {"pane breaks count as lines",
       "a\xE2\x80\xA9"
       "b\xE2\x80\xA9"
       "c\xE2\x80\xA9"
       "d",
       false, tooLarge},
      {"text after a NUL not counted", Bytes("ab\0cdefghij"), true, u"ab"_s},
      {"decoding fails first", "\xEF\xBB\xBF\xFF", false,
       u"No mapping for the Unicode character exists in the target multi-byte code page"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DomainListText list =
        ImportDomainListFile(Write(u"list.txt"_s, row.bytes), "UTF-8", capacity);
    EXPECT_EQ(list.ok, row.ok);
    EXPECT_EQ(row.ok ? list.text : list.errorMessage, row.textOrMessage);
  }
}

// The file is not read past a bound, which must not refuse a file whose text would fit: the
// longest such file is UTF-16 behind its mark, every character a CR LF pair, plus an odd byte.
TEST_F(DomainListFileTest, ImportReadsEveryFileWhoseTextCanFit) {
  const MemoCapacity capacity{/*characters=*/3, /*lines=*/10};
  const QByteArray longest = Bytes(
      "\xFF\xFE\r\0\n\0\r\0\n\0\r\0\n\0"
      "x");
  ASSERT_EQ(longest.size(), MaxFileBytes(capacity));
  const DomainListText fits = ImportDomainListFile(Write(u"a.txt"_s, longest), "UTF-8", capacity);
  ASSERT_TRUE(fits.ok) << fits.errorMessage.toStdString();
  EXPECT_EQ(fits.text, u"\n\n\n"_s);

  const DomainListText over =
      ImportDomainListFile(Write(u"b.txt"_s, longest + 'x'), "UTF-8", capacity);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.errorMessage, kMemoCapacityMessage.toString());
}

TEST_F(DomainListFileTest, ImportReportsAFileThatCannotBeOpened) {
  const QString path = dir.filePath(u"missing.txt"_s);
  const DomainListText list = ImportDomainListFile(path, "UTF-8", MemoCapacity{});
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.errorMessage, u"Cannot open file \"%1\". No such file or directory"_s.arg(path));
}

TEST(MemoCapacityTest, AMillionDomainListFitsByDefault) {
  const MemoCapacity capacity;
  EXPECT_GE(capacity.lines, 1'000'000);
  EXPECT_GE(capacity.characters, qsizetype{1'000'000} * 40);
  // Positions in a text document are ints.
  EXPECT_LT(capacity.characters, qsizetype{std::numeric_limits<int>::max()});
}

}  // namespace
}  // namespace corvand
