// The history file shared with other processes: two writers at once, a writer killed in the
// middle of its run, and what a writer that commits in batches keeps when killed or ended.
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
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

  // Reads the writer's counts until it says it has recorded `atLeast` answers; gives the last.
  long WaitForCount(QProcess& writer, long atLeast) {
    long stored = 0;
    while (stored < atLeast) {
      if (!writer.waitForReadyRead(30'000)) {
        ADD_FAILURE() << writer.readAllStandardError().toStdString();
        return stored;
      }
      pending += writer.readAllStandardOutput();
      const qsizetype end = pending.lastIndexOf('\n');
      if (end < 0) continue;
      const QList<QByteArray> lines = pending.first(end).split('\n');
      stored = lines.last().toLong();
      pending.remove(0, end + 1);
    }
    return stored;
  }

  // Which of PREFIX0 ... PREFIX<count - 1> the file holds, as a reader sees it now.
  QList<long> Kept(const QString& prefix, long count) {
    auto store = OpenChecked();
    QList<long> kept;
    for (long i = 0; i < count; ++i) {
      if (store->Latest(prefix + QString::number(i), kSite)) kept.append(i);
    }
    return kept;
  }

  static QList<long> Upto(long count) {
    QList<long> all;
    for (long i = 0; i < count; ++i) all.append(i);
    return all;
  }

  QByteArray pending;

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
  const long stored = WaitForCount(writer, 400);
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

// A writer in batches of 100 answers (and no time limit) killed with 250 recorded: the two full
// batches are there, the third, never committed, is lost whole, and the file is sound.
TEST_F(HistoryProcessTest, AWriterKilledMidBatchLosesThatBatchAlone) {
  QProcess writer;
  StartWriter(writer,
              {u"batched-"_s, u"250"_s, u"batch=100"_s, u"batch-ms=3600000"_s, u"then-wait"_s});
  ASSERT_EQ(WaitForCount(writer, 250), 250);
  writer.kill();  // SIGKILL: no handler runs, nothing is closed
  ASSERT_TRUE(writer.waitForFinished(10'000));
  EXPECT_EQ(Kept(u"batched-"_s, 250), Upto(200));
  EXPECT_EQ(warned, QString());
  EXPECT_EQ(Query("PRAGMA integrity_check"), u"ok"_s);
}

// The batch's time runs out with no answer after it: it is committed then, not held (with the
// file's lock) until the next answer or the end, so a kill after that loses nothing.
TEST_F(HistoryProcessTest, ABatchIsCommittedWhenItsTimeIsUpWithoutAnotherAnswer) {
  QProcess writer;
  StartWriter(writer, {u"timed-"_s, u"30"_s, u"batch=1000"_s, u"batch-ms=100"_s, u"then-wait"_s});
  ASSERT_EQ(WaitForCount(writer, 30), 30);
  QElapsedTimer waited;
  waited.start();
  while (Query("SELECT count(*) FROM answers") != u"30"_s && waited.elapsed() < 10'000) {
    QThread::msleep(20);
  }
  EXPECT_EQ(Query("SELECT count(*) FROM answers"), u"30"_s) << "committed within 10 s";
  // Another writer is not kept waiting for a batch that is over.
  auto other = OpenChecked();
  other->Record(u"other.example"_s, kSite, {AnswerStatus::NotFiled, {}});
  EXPECT_TRUE(other->IsOn()) << warned.toStdString();
  other.reset();
  writer.kill();
  ASSERT_TRUE(writer.waitForFinished(10'000));
  EXPECT_EQ(Kept(u"timed-"_s, 30), Upto(30));
}

// A writer in batches that ends normally commits its last batch, however young and small.
TEST_F(HistoryProcessTest, AWriterInBatchesThatEndsKeepsEveryAnswer) {
  QProcess writer;
  StartWriter(writer, {u"ended-"_s, u"250"_s, u"batch=100"_s, u"batch-ms=3600000"_s});
  ASSERT_TRUE(writer.waitForFinished(60'000));
  EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  EXPECT_EQ(Kept(u"ended-"_s, 250), Upto(250));
}

}  // namespace
}  // namespace corvand
