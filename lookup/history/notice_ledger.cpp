/*
 * Opens an existing history file as a notice ledger, then claims, confirms and counts the notices
 * of one sink at a time. Open checks the file's first bytes and its application id before any
 * write, and makes the changes and notices tables inside one write transaction. Claim reads every
 * unsent notice of a sink in change order. Still inside the same BEGIN IMMEDIATE transaction, it
 * returns the messages claimed before unchanged, and binds the unclaimed changes to new message
 * ids in the parts the caller's split returns. Every fault leaves no transaction open and comes
 * back as SQLite's message in the caller's `error`.
 */
#include "history/notice_ledger.h"

#include "history/history_store.h"
#include "history/sqlite_db.h"

#include <QFile>
#include <QUuid>

namespace corvand {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

namespace {

// Times are stored as whole milliseconds since the epoch, and FromMillis reverses this exactly, so
// anything finer than a millisecond is dropped.
std::int64_t Millis(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Clock::time_point FromMillis(std::int64_t millis) {
  return Clock::time_point(std::chrono::milliseconds(millis));
}

// One statement run to its end, its rows handed to `row`.
std::optional<SqliteError> RunRows(SqliteDb& db, SqliteStatement& statement,
                                   const std::function<void(SqliteStatement&)>& row = {}) {
  // Step returns false both when done (code set to 0) and on failure, so a non-zero code after the
  // loop is the failure. It is read before Reset, and Reset also clears the bindings, so a reused
  // statement must be bound again each time.
  int code = 0;
  while (statement.Step(code)) {
    if (row) row(statement);
  }
  std::optional<SqliteError> error;
  if (code != 0) error = db.ErrorFor(code);
  statement.Reset();
  return error;
}

// A transaction left open by a fault is rolled back before the fault is reported.
QString Failed(SqliteDb& db, const SqliteError& error) {
  // The ROLLBACK's own result is ignored: the message returned is always the first fault's.
  if (db.InTransaction()) (void)db.Exec("ROLLBACK");
  return error.message;
}

// Columns 0 to 9 are read by position in Claim. Claimed-but-unconfirmed and unclaimed rows come
// mixed, ordered by change id, and an unclaimed row's NULL message reads as an empty string.
constexpr const char* kWaitingSql =
    "SELECT c.id, c.uid, c.domain, c.site, c.kind, c.old, c.new, c.time, n.message, n.claimed"
    " FROM notices n JOIN changes c ON c.id = n.change"
    " WHERE n.sink = ?1 AND n.sent IS NULL ORDER BY c.id";

}  // namespace

NoticeLedger::NoticeLedger(std::unique_ptr<SqliteDb> db) : db_(std::move(db)) {}
NoticeLedger::~NoticeLedger() = default;

std::unique_ptr<NoticeLedger> NoticeLedger::Open(const QString& path,
                                                 std::chrono::milliseconds busyTimeout,
                                                 QString& error) {
  // Another program's database is never given these tables, nor opened: SQLite would recover
  // its journal. A history still in its first write-ahead log has no header in the file yet.
  QFile file(path);
  // A missing file fails here, so Open never creates a history. An empty or unmarked header passes
  // this check, and is then refused below by its application id unless SQLite reads one from the
  // file or its log.
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return nullptr;
  }
  const HistoryHeader header = ReadHistoryHeader(file.read(100));
  file.close();
  if (header == HistoryHeader::NotSqlite || header == HistoryHeader::OtherProgram) {
    error = u"it is not a Corvand history file"_s;
    return nullptr;
  }
  SqliteError failure;
  std::unique_ptr<SqliteDb> db = SqliteDb::Open(path, failure);
  if (!db) {
    error = failure.message;
    return nullptr;
  }
  // "CRVH", as the history store marks its files.
  const std::optional<QString> id = db->Scalar("PRAGMA application_id", failure);
  if (!id || id->toLongLong() != 0x43525648) {
    error = id ? u"it is not a Corvand history file"_s : failure.message;
    return nullptr;
  }
  // Set before the write transaction, so BEGIN IMMEDIATE waits up to `busyTimeout` for a history
  // store that is writing, instead of failing at once.
  db->SetBusyTimeout(static_cast<int>(busyTimeout.count()));
  // Exec runs every statement of kNoticeSchema in turn. A fault at any step rolls back, so no
  // half-made set of tables is left.
  for (const char* sql : {"BEGIN IMMEDIATE", kNoticeSchema, "COMMIT"}) {
    if (auto failed = db->Exec(sql)) {
      error = Failed(*db, *failed);
      return nullptr;
    }
  }
  return std::unique_ptr<NoticeLedger>(new NoticeLedger(std::move(db)));
}

std::optional<QList<NoticeMessage>> NoticeLedger::Claim(const QString& sink,
                                                        const NoticeSplit& split,
                                                        Clock::time_point now, QString& error) {
  SqliteError failure;
  // Both statements share `failure`, which keeps the message of the last one that failed. Nothing
  // has begun yet, so no rollback is needed.
  std::optional<SqliteStatement> waiting = db_->Prepare(kWaitingSql, failure);
  std::optional<SqliteStatement> claim = db_->Prepare(
      "UPDATE notices SET message = ?3, claimed = ?4 WHERE sink = ?1 AND change = ?2", failure);
  if (!waiting || !claim) {
    error = failure.message;
    return std::nullopt;
  }
  // Read and claimed under one write lock: another sender never claims the same changes.
  if (auto failed = db_->Exec("BEGIN IMMEDIATE")) {
    error = Failed(*db_, *failed);
    return std::nullopt;
  }
  QList<NoticeMessage> messages;
  QList<std::pair<std::int64_t, NoticeChange>> unclaimed;
  waiting->Bind(1, sink);
  // Rows that carry a message id are grouped under it, in order of each message's first change.
  // For example, with change 1 in message A, change 2 unclaimed and change 3 in A, the result is A
  // holding 1 and 3 (again, made at its claimed time), and 2 left to claim.
  const auto failed = RunRows(*db_, *waiting, [&](SqliteStatement& row) {
    NoticeChange change{row.Text(1),
                        row.Text(2),
                        row.Text(3),
                        row.Text(4),
                        row.Text(5),
                        row.Text(6),
                        FromMillis(row.Int64(7))};
    const QString message = row.Text(8);
    if (message.isEmpty()) {
      unclaimed.append({row.Int64(0), std::move(change)});
      return;
    }
    auto same = std::find_if(messages.begin(), messages.end(),
                             [&](const NoticeMessage& m) { return m.id == message; });
    if (same == messages.end()) {
      messages.append({message, FromMillis(row.Int64(9)), {}, true});
      same = messages.end() - 1;
    }
    same->changes.append(std::move(change));
  });
  if (failed) {
    error = Failed(*db_, *failed);
    return std::nullopt;
  }
  QList<NoticeChange> changes;
  // Only the changes go to split. Their row ids stay in `unclaimed` by position.
  for (const auto& [id, change] : unclaimed) changes.append(change);
  // `next` walks `unclaimed` in step with the parts, so split must return every change once and in
  // the order given.
  qsizetype next = 0;
  // A sink with nothing unclaimed never calls split, so it gets no empty message.
  for (const QList<NoticeChange>& part :
       changes.isEmpty() ? QList<QList<NoticeChange>>{} : split(changes)) {
    // Every part gets a new random id, made now, and again is false.
    NoticeMessage message{QUuid::createUuid().toString(QUuid::WithoutBraces), now, part, false};
    for (qsizetype i = 0; i < part.size(); ++i, ++next) {
      claim->Bind(1, sink);
      claim->Bind(2, unclaimed.at(next).first);
      claim->Bind(3, message.id);
      claim->Bind(4, Millis(now));
      // A fault rolls back every claim of this call, so all the sink's unclaimed changes stay
      // unclaimed for the next sender.
      if (auto fault = RunRows(*db_, *claim)) {
        error = Failed(*db_, *fault);
        return std::nullopt;
      }
    }
    messages.append(std::move(message));
  }
  // The claims are committed before anything is sent. The list holds earlier messages first, then
  // new ones in split order.
  if (auto fault = db_->Exec("COMMIT")) {
    error = Failed(*db_, *fault);
    return std::nullopt;
  }
  return messages;
}

bool NoticeLedger::Confirm(const QString& sink, const QString& id, Clock::time_point now,
                           QString& error) {
  // A single UPDATE in autocommit mode. An id matching no row changes nothing and still returns
  // true.
  SqliteError failure;
  std::optional<SqliteStatement> confirm =
      db_->Prepare("UPDATE notices SET sent = ?3 WHERE sink = ?1 AND message = ?2", failure);
  if (!confirm) {
    error = failure.message;
    return false;
  }
  confirm->Bind(1, sink);
  confirm->Bind(2, id);
  confirm->Bind(3, Millis(now));
  if (auto failed = RunRows(*db_, *confirm)) {
    error = Failed(*db_, *failed);
    return false;
  }
  return true;
}

std::optional<int> NoticeLedger::Waiting(const QString& sink, QString& error) {
  // count(*) always yields one row, so `waiting` is set whenever the statement runs.
  SqliteError failure;
  std::optional<SqliteStatement> count =
      db_->Prepare("SELECT count(*) FROM notices WHERE sink = ?1 AND sent IS NULL", failure);
  if (!count) {
    error = failure.message;
    return std::nullopt;
  }
  count->Bind(1, sink);
  int waiting = 0;
  if (auto failed = RunRows(
          *db_, *count, [&](SqliteStatement& row) { waiting = static_cast<int>(row.Int64(0)); })) {
    error = Failed(*db_, *failed);
    return std::nullopt;
  }
  return waiting;
}

}  // namespace corvand
