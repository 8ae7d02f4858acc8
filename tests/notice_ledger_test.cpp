// What was sent where: a change is queued in the transaction that keeps its answer, claimed
// under a message id before it is sent and confirmed after; a sender that dies in between
// leaves the message to be sent again under the same id, never under a new one.
#include "history/notice_ledger.h"
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

const QString kSite = u"http://site.example/search/"_s;
// kFiled and kOtherNumber differ only in the number, so going from one to the other is a number
// change, not a filing change.
const Answer kFiled{AnswerStatus::Filed, u"京ICP备00000001号-1"_s};
const Answer kOtherNumber{AnswerStatus::Filed, u"京ICP备00000002号-1"_s};
const Answer kNotFiled{AnswerStatus::NotFiled, {}};

// Every change a message of its own: the split a robot with a tiny limit would make.
QList<QList<NoticeChange>> OneEach(const QList<NoticeChange>& changes) {
  // Each change becomes a one-element part, in order.
  QList<QList<NoticeChange>> parts;
  for (const NoticeChange& change : changes) parts.append({change});
  return parts;
}

// A single part holding every change, the split of a sink with no limit.
QList<QList<NoticeChange>> AllInOne(const QList<NoticeChange>& changes) {
  return {changes};
}

class NoticeLedgerTest : public test::TempDirTest {
 protected:
  QString Path() const { return dir.filePath(u"history.sqlite"_s); }

  // The clock is fixed at 480'000 hours after the epoch, so recorded times do not depend on when
  // the test runs; the sink names tell the store which sinks each change is queued for.
  std::unique_ptr<HistoryStore> Store(QStringList sinks) {
    HistoryOptions options;
    options.noticeSinks = std::move(sinks);
    options.clock = [] { return Clock::time_point(std::chrono::hours(480'000)); };
    return HistoryStore::Open(Path(), options);
  }

  // A domain answered `before`, then `now`: a change when they differ.
  void Change(HistoryStore& store, const QString& domain, const Answer& before, const Answer& now) {
    // Record sets the earlier answer directly; Observe of a differing answer may first ask for a
    // confirmation, and the second Observe with the flag true gives it. Equal answers give no
    // Confirm step.
    store.Record(domain, kSite, before);
    const ObservedChange observed = store.Observe(domain, kSite, {now, false}, u"builtin"_s);
    if (observed.step.action == ChangeStep::Action::Confirm) {
      store.Observe(domain, kSite, {now, true}, u"builtin"_s);
    }
  }

  std::unique_ptr<NoticeLedger> Ledger() {
    QString error;
    auto ledger = NoticeLedger::Open(Path(), std::chrono::seconds(5), error);
    // Open reports a failure through error, which the EXPECT prints.
    EXPECT_TRUE(ledger) << error.toStdString();
    return ledger;
  }

  QList<NoticeMessage> Claim(NoticeLedger& ledger, const QString& sink,
                             const NoticeSplit& split = AllInOne) {
    QString error;
    // On failure the error is reported and an empty list comes back, so the caller's size checks
    // fail instead of reading a missing value.
    const auto messages = ledger.Claim(sink, split, Clock::now(), error);
    EXPECT_TRUE(messages.has_value()) << error.toStdString();
    return messages.value_or(QList<NoticeMessage>());
  }
};

TEST_F(NoticeLedgerTest, EachReportedChangeIsQueuedOnceForEverySinkWithItsTwoSides) {
  {
    auto store = Store({u"ops"_s, u"feed"_s});
    Change(*store, u"a.example"_s, kFiled, kNotFiled);       // confirmed, then reported
    Change(*store, u"b.example"_s, kNotFiled, kFiled);       // newly filed
    Change(*store, u"c.example"_s, kFiled, kOtherNumber);    // number changed
    Change(*store, u"d.example"_s, kFiled, kFiled);          // no change
    // e.example has no earlier answer, and a first answer is no change.
    store->Observe(u"e.example"_s, kSite, {kFiled, false});  // first answer: no change
  }
  auto ledger = Ledger();
  for (const QString& sink : {u"ops"_s, u"feed"_s}) {
    SCOPED_TRACE(sink.toStdString());
    const QList<NoticeMessage> messages = Claim(*ledger, sink);
    ASSERT_EQ(messages.size(), 1);
    const QList<NoticeChange>& changes = messages.first().changes;
    // Only a, b and c changed; they come in the order the changes were made.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0].domain, u"a.example"_s);
    EXPECT_EQ(changes[0].kind, u"no-longer-filed"_s);
    EXPECT_EQ(changes[0].oldText, u"京ICP备00000001号-1"_s);
    EXPECT_EQ(changes[0].newText, u"not-filed"_s);
    EXPECT_EQ(changes[0].site, u"builtin"_s) << "the site's name, never its address";
    EXPECT_EQ(changes[1].kind, u"newly-filed"_s);
    EXPECT_EQ(changes[2].kind, u"number-changed"_s);
    EXPECT_EQ(changes[2].newText, u"京ICP备00000002号-1"_s);
  }
  QString error;
  // Waiting counts what is queued for a sink; a name the store was never given has nothing.
  EXPECT_EQ(ledger->Waiting(u"nobody"_s, error), 0) << "a sink not named queues nothing";
}

TEST_F(NoticeLedgerTest, AStoreWithoutSinksQueuesNothingAndAnOlderHistoryGainsTheTables) {
  {
    // Opened without options, so with no sinks and no notice tables written.
    auto store = HistoryStore::Open(Path());
    Change(*store, u"a.example"_s, kNotFiled, kFiled);
  }
  {
    SqliteError error;
    auto db = SqliteDb::Open(Path(), error);
    ASSERT_TRUE(db);
    // sqlite_schema lists the database's tables; a count of 0 means "notices" was never created.
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'notices'", error),
              u"0"_s)
        << "a history that never notified stays as an older program made it";
  }
  auto ledger = Ledger();
  // Opening the ledger adds the tables, and with nothing queued Claim finds no message.
  EXPECT_TRUE(Claim(*ledger, u"ops"_s).isEmpty());
}

TEST_F(NoticeLedgerTest, ASenderThatDiesAfterClaimingLeavesTheSameMessageForTheNext) {
  {
    auto store = Store({u"ops"_s});
    Change(*store, u"a.example"_s, kNotFiled, kFiled);
    Change(*store, u"b.example"_s, kNotFiled, kFiled);
  }
  QList<NoticeMessage> first;
  {
    auto ledger = Ledger();
    // OneEach gives a.example and b.example a message each; only the first is confirmed before the
    // ledger closes.
    first = Claim(*ledger, u"ops"_s, OneEach);
    ASSERT_EQ(first.size(), 2);
    QString error;
    ASSERT_TRUE(ledger->Confirm(u"ops"_s, first[0].id, Clock::now(), error));
    // Killed here: the second message went out, or not; nobody knows.
  }
  {
    auto store = Store({u"ops"_s});
    Change(*store, u"c.example"_s, kNotFiled, kFiled);
  }
  auto ledger = Ledger();
  // AllInOne would put every change in one message, yet the claimed but unconfirmed message comes
  // back alone with its old id and again set; only c.example, found later, is split anew under a
  // fresh id.
  const QList<NoticeMessage> again = Claim(*ledger, u"ops"_s, AllInOne);
  ASSERT_EQ(again.size(), 2);
  EXPECT_EQ(again[0].id, first[1].id) << "the unconfirmed message keeps its id";
  EXPECT_TRUE(again[0].again);
  ASSERT_EQ(again[0].changes.size(), 1);
  EXPECT_EQ(again[0].changes[0].uid, first[1].changes[0].uid);
  EXPECT_EQ(again[0].changes[0].domain, u"b.example"_s);
  EXPECT_NE(again[1].id, first[1].id) << "a change found later goes under a new id";
  ASSERT_EQ(again[1].changes.size(), 1);
  EXPECT_EQ(again[1].changes[0].domain, u"c.example"_s);
  EXPECT_FALSE(again[1].again);

  QString error;
  for (const NoticeMessage& message : again) {
    ASSERT_TRUE(ledger->Confirm(u"ops"_s, message.id, Clock::now(), error));
  }
  // Once both are confirmed, nothing is claimed again and nothing waits.
  EXPECT_TRUE(Claim(*ledger, u"ops"_s).isEmpty()) << "confirmed changes never go again";
  EXPECT_EQ(ledger->Waiting(u"ops"_s, error), 0);
}

TEST_F(NoticeLedgerTest, AChangeIsQueuedWithItsAnswerOrNotAtAll) {
  {
    // A batch never committed: the answer and its notice go together.
    HistoryOptions options;
    options.noticeSinks = {u"ops"_s};
    // With a batch of 1000 answers or an hour, the batch holding the Observe below stays open for
    // the rest of the block.
    options.batchAnswers = 1000;
    options.batchTime = std::chrono::hours(1);
    auto store = HistoryStore::Open(Path(), options);
    store->Record(u"a.example"_s, kSite, kNotFiled);
    // Flush commits the not-filed Record, so only the Observe and its change remain in the open
    // batch.
    store->Flush();
    store->Observe(u"a.example"_s, kSite, {kFiled, false});
    SqliteError error;
    auto reader = SqliteDb::Open(Path(), error);
    ASSERT_TRUE(reader);
    // The reader waits up to 5000 ms for the writer's lock instead of failing at once.
    reader->SetBusyTimeout(5000);
    EXPECT_EQ(reader->Scalar("SELECT count(*) FROM changes", error), u"0"_s)
        << "nothing of an uncommitted batch is seen";
    EXPECT_EQ(reader->Scalar("SELECT count(*) FROM answers WHERE status = 'filed'", error), u"0"_s);
  }
  auto ledger = Ledger();
  // Leaving the block closed the store, which committed the answer and its change together.
  EXPECT_EQ(Claim(*ledger, u"ops"_s).size(), 1) << "committed together when the store closed";
}

TEST_F(NoticeLedgerTest, AFileThatIsNoHistoryIsNeitherReadNorGivenTables) {
  // A file with text that is not a SQLite database.
  const QString path = Write(u"other.sqlite"_s, "not a database at all");
  QString error;
  EXPECT_FALSE(NoticeLedger::Open(path, std::chrono::seconds(1), error));
  EXPECT_EQ(error, u"it is not a Corvand history file"_s);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Open refused without writing anything: the file still holds exactly its old bytes.
  EXPECT_EQ(file.readAll(), "not a database at all");
}

}  // namespace
}  // namespace corvand
