// corvand-cli's -o end to end: what it writes into, and in which format.
#include "cli_fixture.h"
#include "support/xlsx_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace corvand {
namespace {

const QByteArray kRecord = "1\ta.example\tnot-filed\t\t\n";

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

mode_t TypeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

class CliOutputTest : public CliTest {
 protected:
  void SetUp() override {
    site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
    list_ = WriteList(u"l.txt"_s, "a.example\n");
  }

  // The names in the test's folder but the history's, to see that no temporary file was left
  // or put there.
  QStringList Entries() const {
    QStringList names =
        QDir(dir_.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(u"data"_s);
    return names;
  }

  // A character device like the system's /dev/null (1, 3) or /dev/full (1, 7): as root, one
  // made in the test's folder, so that a program that replaced what it was told to write
  // would replace the copy, never the machine's own; as anyone else the system's, which they
  // cannot replace. Empty when root may not make devices here.
  QString Device(const char* systemPath, unsigned minor) {
    if (::geteuid() != 0) return QString::fromLatin1(systemPath);
    const QString path = dir_.filePath(QFileInfo(QString::fromLatin1(systemPath)).fileName());
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(1, minor)) != 0) {
      return {};
    }
    return path;
  }

  QString list_;
};

// A device, a FIFO or /dev/stdout is written as it is: no temporary file beside it, nothing
// renamed over it, and a write that fails there is still a failure.
TEST_F(CliOutputTest, WhatIsNoRegularFileIsWrittenAsItIs) {
  const QString fifo = dir_.filePath(u"fifo"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
  const QString null = Device("/dev/null", 3);
  const QString full = Device("/dev/full", 7);

  const struct {
    const char* name;
    QString output;
    int exitCode;
    QByteArray out;   // standard output
    QByteArray read;  // what a reader of the FIFO gets
    QByteArray says;  // on standard error
  } cases[] = {
      {"a FIFO another thread reads", fifo, 0, {}, kRecord, {}},
      {"/dev/null", null, 0, {}, {}, {}},
      {"/dev/full",
       full,
       3,
       {},
       {},
       "corvand-cli: cannot write the results: No space left on device\n"},
      {"/dev/stdout into a pipe", u"/dev/stdout"_s, 0, kRecord, {}, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Root that may not make a device here is not given the machine's own to write.
    if (row.output.isEmpty()) continue;
    const QStringList before = Entries();
    // The FIFO is open for reading before the run, so that its writer need not wait, and read
    // as the run goes until its writer closes it; a run that never opens it is not waited
    // for past its end.
    const int readEnd = row.output == fifo ? ::open(QFile::encodeName(fifo).constData(),
                                                    O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                           : -1;
    std::atomic<bool> runOver = false;
    QByteArray read;
    std::thread reader([&] {
      if (readEnd < 0) return;
      for (;;) {
        pollfd ready{readEnd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 50);
        if (polled == 0) {
          if (runOver) return;
          continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n > 0) read.append(buffer, n);
        // The writer has closed it: the end of the records.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
      }
    });
    const Finished f = Run({u"--format"_s, u"tsv"_s, u"-o"_s, row.output, list_});
    runOver = true;
    reader.join();
    if (readEnd >= 0) ::close(readEnd);
    EXPECT_FALSE(f.crashed);
    EXPECT_EQ(f.exitCode, row.exitCode) << f.err.toStdString();
    EXPECT_EQ(f.out, row.out);
    EXPECT_EQ(read, row.read);
    if (!row.says.isEmpty()) {
      EXPECT_TRUE(f.err.contains(row.says)) << f.err.toStdString();
    }
    EXPECT_EQ(Entries(), before) << "nothing is made, renamed or left in the folder";
    if (row.output == null || row.output == full) {
      EXPECT_EQ(TypeOf(row.output), S_IFCHR) << "the device is still a device";
    }
  }
  EXPECT_EQ(TypeOf(fifo), S_IFIFO) << "the FIFO is still a FIFO";
}

// As root, a program that renames a file over the name it was given turns a device into a
// regular file; the device must stay what it was, and take the records.
TEST_F(CliOutputTest, AsRootADeviceMadeWithMknodStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make a device";
  const QString device = dir_.filePath(u"n"_s);
  if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device may be made here: " << std::strerror(errno);
  }
  const Finished f = Run({u"--format"_s, u"tsv"_s, u"-o"_s, device, list_});
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_EQ(TypeOf(device), S_IFCHR) << "it became: " << ReadAll(device).toStdString();
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::System).size(), 2)
      << "the list and the device, no temporary file";
}

// /dev/stdout names the descriptor itself: into a file the shell opened for appending, the
// records come after what it holds, and that file is not replaced.
TEST_F(CliOutputTest, DevStdoutIntoAFileAppendsToTheSameFile) {
  const QString path = WriteList(u"r.tsv"_s, "earlier\n");
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  QProcess process;
  process.setStandardOutputFile(path, QIODevice::Append);
  Start(process, {u"--format"_s, u"tsv"_s, u"-o"_s, u"/dev/stdout"_s, list_});
  const Finished f = Wait(process);
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_EQ(ReadAll(path), "earlier\n" + kRecord);
  struct stat now {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
  EXPECT_EQ(now.st_ino, before.st_ino) << "the same file, not one renamed over it";
}

// Without --format, the extension of -o's name chooses the format, in any case; --format wins.
TEST_F(CliOutputTest, TheOutputFilesExtensionChoosesTheFormat) {
  const struct {
    const char* name;
    QString file;
    QStringList format;
    std::function<void(const QString& path)> check;
  } cases[] = {
      {"xlsx",
       u"r.xlsx"_s,
       {},
       [](const QString& path) {
         const test::XlsxRead read = test::ReadXlsx(path);
         ASSERT_EQ(read.error, QString());
         ASSERT_EQ(read.sheets.size(), 1);
         ASSERT_EQ(read.sheets[0].rows.size(), 2);
         EXPECT_EQ(read.sheets[0].rows[1].value(1).value, u"a.example"_s);
       }},
      {"XLSX in capitals",
       u"R.XLSX"_s,
       {},
       [](const QString& path) { EXPECT_TRUE(ReadAll(path).startsWith("PK\x03\x04")); }},
      {"csv",
       u"r.csv"_s,
       {},
       [](const QString& path) {
         EXPECT_EQ(ReadAll(path),
                   "line,domain,status,number,reason\r\n1,a.example,not-filed,,\r\n");
       }},
      {"tsv", u"r.Tsv"_s, {}, [](const QString& path) { EXPECT_EQ(ReadAll(path), kRecord); }},
      {"jsonl",
       u"r.jsonl"_s,
       {},
       [](const QString& path) {
         EXPECT_TRUE(ReadAll(path).startsWith("{\"line\":1,\"domain\":\"a.example\""))
             << ReadAll(path).toStdString();
       }},
      {"another extension keeps the lines",
       u"r.txt"_s,
       {},
       [](const QString& path) {
         EXPECT_EQ(QString::fromUtf8(ReadAll(path)), u"a.example  未备案\n"_s);
       }},
      {"no extension keeps the lines",
       u"results"_s,
       {},
       [](const QString& path) {
         EXPECT_EQ(QString::fromUtf8(ReadAll(path)), u"a.example  未备案\n"_s);
       }},
      {"--format wins over the extension",
       u"w.csv"_s,
       {u"--format"_s, u"tsv"_s},
       [](const QString& path) { EXPECT_EQ(ReadAll(path), kRecord); }},
      {"--format lines wins too",
       u"w.xlsx"_s,
       {u"--format"_s, u"lines"_s},
       [](const QString& path) {
         EXPECT_EQ(QString::fromUtf8(ReadAll(path)), u"a.example  未备案\n"_s);
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString path = dir_.filePath(row.file);
    const Finished f = Run(row.format + QStringList{u"-o"_s, path, list_});
    EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
    EXPECT_EQ(f.out, QByteArray());
    row.check(path);
  }
}

}  // namespace
}  // namespace corvand
