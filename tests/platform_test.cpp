// The file operations of the platform layer, as corvand-cli relies on them, on every system
// (tools/windows/test-wine.sh runs this on the Windows build too).
#include "platform.h"
#include "results_output.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QFile>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;

class PlatformFileTest : public test::TempDirTest {
 protected:
  QByteArray Read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
  }
};

// The --resume file and standard output are compared by identity, never by name: two files
// alike in every other way (the same folder, size and bytes) are not the same file.
TEST_F(PlatformFileTest, SameFileIsTheFileItselfWhateverTheName) {
  const QString path = Write(u"run.tsv"_s, "1\ta.example\tfiled\tX\t\n");
  const QString twin = Write(u"twin.tsv"_s, "1\ta.example\tfiled\tX\t\n");
  QFile open(path);
  ASSERT_TRUE(open.open(QIODevice::ReadOnly));
  const struct {
    const char* name;
    QString path;
    bool same;
  } rows[] = {
      {"its own name", path, true},
      {"another spelling of it", dir.path() + u"/./run.tsv"_s, true},
      {"a file alike in every other way", twin, false},
      {"a name nothing is at", dir.filePath(u"none.tsv"_s), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::IsSameFile(open.handle(), row.path), row.same);
  }
}

// -o with a name that is written in place: the file is opened as it is, never emptied or made.
TEST_F(PlatformFileTest, OpeningForWritingKeepsWhatIsThereAndMakesNothing) {
  EXPECT_LT(platform::OpenExistingForWriting(dir.filePath(u"none"_s)), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath(u"none"_s)));
  const QString path = Write(u"kept"_s, "xyz\n");
  const int fd = platform::OpenExistingForWriting(path);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(WriteAll(fd, "ab"), std::nullopt);
  EXPECT_EQ(platform::SyncFile(fd), std::nullopt);
  ::close(fd);
  EXPECT_EQ(Read(path), "abz\n");
}

// A descriptor named by -o (/dev/stdout, a shell's redirection) is written through a copy of
// it: bytes as they are, after what the original wrote, and still open once the original is
// closed.
TEST_F(PlatformFileTest, ADuplicateWritesOnWhereTheOriginalStoodAndOutlivesIt) {
  const QString path = Write(u"out"_s, "");
  const int original = platform::OpenExistingForWriting(path);
  ASSERT_GE(original, 3);
  ASSERT_EQ(WriteAll(original, "first\n"), std::nullopt);
  const int copy = platform::DuplicateDescriptor(original);
  ASSERT_GE(copy, 3);
  EXPECT_NE(copy, original);
  ::close(original);
  EXPECT_EQ(WriteAll(copy, "second\r\nthird\n"), std::nullopt);
  EXPECT_EQ(platform::SyncFile(copy), std::nullopt);
  ::close(copy);
  EXPECT_EQ(Read(path), "first\nsecond\r\nthird\n");
}

TEST(PlatformTest, TheNullDeviceTakesWhatIsWrittenAndIsNoTerminalForOutput) {
  QFile null(platform::NullDevice());
  ASSERT_TRUE(null.open(QIODevice::WriteOnly)) << null.errorString().toStdString();
  EXPECT_EQ(WriteAll(null.handle(), "records\n"), std::nullopt);
  // Results sent to the null device are records, not a screen: no escaping, no progress line.
  EXPECT_FALSE(platform::IsTerminal(null.handle()));
  EXPECT_EQ(platform::SyncFile(null.handle()), std::nullopt);
}

}  // namespace
}  // namespace corvand
