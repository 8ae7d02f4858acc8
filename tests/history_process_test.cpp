// The history file shared with other processes: two writers at once, and a writer killed in
// the middle of its run.
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kSite = u"http://site.example/search/"_s;

class HistoryProcessTest : public test::TempDirTest {
 protected:
  QString Path() const { return dir.filePath(u"history.sqlite"_s); }

  void StartWriter(QProcess& writer, const QStringList& args) {
    writer.start(QString::fromUtf8(CORVAND_HISTORY_WRITER), QStringList{Path()} + args);
    ASSERT_TRUE(writer.waitForStarted(10'000)) << writer.errorString().toStdString();
  }

  // The first value `sql` gives, read with a connection of its own.
  QString Query(const char* sql) {
    SqliteError error;
    auto db = SqliteDb::Open(Path(), error);
    if (!db) return error.message;
    const auto value = db->Scalar(sql, error);
    return value ? *value : error.message;
  }

  std::unique_ptr<HistoryStore> OpenChecked() {
    HistoryOptions options;
    options.warn = [this](const HistoryWarning& warning) { warned = warning.text; };
    return HistoryStore::Open(Path(), options);
  }

  QString warned;
};

TEST_F(HistoryProcessTest, TwoWritersAtOnceWaitForEachOtherAndAddNothingTwice) {
  constexpr int kEach = 300;
  QProcess first;
  QProcess second;
  StartWriter(first, {u"first-"_s, QString::number(kEach), u"shared"_s});
  StartWriter(second, {u"second-"_s, QString::number(kEach), u"shared"_s});
  for (QProcess* writer : {&first, &second}) {
    ASSERT_TRUE(writer->waitForFinished(120'000));
    EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
    EXPECT_EQ(writer->readAllStandardError(), QByteArray());
  }
  // Each writer's own answers, and the shared ones once: both gave the same answer, and the
  // second one only moved the first one's row on.
  EXPECT_EQ(Query("SELECT count(*) FROM answers"), QString::number(3 * kEach));
  EXPECT_EQ(Query("SELECT count(*) FROM answers WHERE domain LIKE 'shared-%'"),
            QString::number(kEach));
  auto store = OpenChecked();
  EXPECT_TRUE(store->IsOn());
  EXPECT_EQ(warned, QString());
  EXPECT_TRUE(store->Latest(u"second-%1"_s.arg(kEach - 1), kSite).has_value());
}

TEST_F(HistoryProcessTest, AWriterKilledMidRunLosesAtMostTheAnswerInFlight) {
  QProcess writer;
  // Without end: it is killed wherever it is.
  StartWriter(writer, {u"killed-"_s, u"0"_s});
  long stored = 0;
  QByteArray pending;
  while (stored < 400) {
    ASSERT_TRUE(writer.waitForReadyRead(30'000)) << writer.readAllStandardError().toStdString();
    pending += writer.readAllStandardOutput();
    const qsizetype end = pending.lastIndexOf('\n');
    if (end < 0) continue;
    const QList<QByteArray> lines = pending.first(end).split('\n');
    stored = lines.last().toLong();
    pending.remove(0, end + 1);
  }
  writer.kill();  // SIGKILL: no handler runs, nothing is closed
  ASSERT_TRUE(writer.waitForFinished(10'000));
  EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

  // Opening checks the file; every answer the writer had reported is there, and the file
  // takes new ones.
  auto store = OpenChecked();
  ASSERT_TRUE(store->IsOn()) << warned.toStdString();
  for (long i = 0; i < stored; ++i) {
    ASSERT_TRUE(store->Latest(u"killed-%1"_s.arg(i), kSite).has_value()) << i;
  }
  store->Record(u"after.example"_s, kSite, {AnswerStatus::NotFiled, {}});
  store.reset();
  EXPECT_EQ(Query("PRAGMA integrity_check"), u"ok"_s);
}

}  // namespace
}  // namespace corvand
