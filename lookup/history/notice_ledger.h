// What was sent where: the changes a run found, queued for each notice sink in the transaction
// that keeps their answer (HistoryStore::Observe), and for each sink whether a message carried
// them. Sending is in two steps, each committed: a message is claimed (its changes bound to a
// message id, the intent) before it is sent, and confirmed after the receiver took it. A program
// killed between the two leaves the message claimed; the next sender sends it again, with the
// same id and the same changes, so a receiver that has it already can tell the repeat, and no
// change ever travels under two ids or is left behind. Changes never claimed are split into new
// messages. Not thread-safe; one sender a file at a time (the notifier holds a lock file).
#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvand {

class SqliteDb;

// The tables, made where they are missing; and the statements that queue a change for the
// sinks, run by the history store inside its own transaction.
inline constexpr const char* kNoticeSchema =
    "CREATE TABLE IF NOT EXISTS changes ("
    " id INTEGER PRIMARY KEY,"
    " uid TEXT NOT NULL UNIQUE,"
    " domain TEXT NOT NULL,"
    " site TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " old TEXT NOT NULL,"
    " new TEXT NOT NULL,"
    " time INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS notices ("
    " change INTEGER NOT NULL REFERENCES changes (id),"
    " sink TEXT NOT NULL,"
    " message TEXT,"
    " claimed INTEGER,"
    " sent INTEGER,"
    " PRIMARY KEY (change, sink));"
    "CREATE INDEX IF NOT EXISTS notices_waiting ON notices (sink, sent);";
inline constexpr const char* kQueueChangeSql =
    "INSERT INTO changes (uid, domain, site, kind, old, new, time)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Inside the transaction that inserted the change: the greatest id is its own.
inline constexpr const char* kQueueNoticeSql =
    "INSERT OR IGNORE INTO notices (change, sink) VALUES ((SELECT max(id) FROM changes), ?1)";

struct NoticeChange {
  QString uid;  // stable for the change's life: receivers and the Atom file key on it
  QString domain;
  QString site;  // the name of the site that answered
  QString kind;  // "newly-filed", "no-longer-filed", "number-changed"
  QString oldText;
  QString newText;
  std::chrono::system_clock::time_point time;  // when the run found it (UTC)
};

struct NoticeMessage {
  QString id;                                  // the same at every try of the message
  std::chrono::system_clock::time_point made;  // when it was first claimed
  QList<NoticeChange> changes;                 // in the order they were found
  bool again = false;  // claimed by an earlier sender that never confirmed it
};

// How a sink's waiting changes are split into messages: each part at most as large as the
// sink takes; order kept.
using NoticeSplit = std::function<QList<QList<NoticeChange>>(const QList<NoticeChange>&)>;

class NoticeLedger {
 public:
  // The history at `path`; nullptr and `error` when it cannot be used.
  static std::unique_ptr<NoticeLedger> Open(const QString& path,
                                            std::chrono::milliseconds busyTimeout, QString& error);
  ~NoticeLedger();
  NoticeLedger(const NoticeLedger&) = delete;
  NoticeLedger& operator=(const NoticeLedger&) = delete;

  // The messages `sink` has to send: first those claimed before and never confirmed, as they
  // were; then every change never claimed, split by `split` and claimed under new ids, all in
  // one transaction, before anything is sent. nullopt and `error` on a fault.
  std::optional<QList<NoticeMessage>> Claim(const QString& sink, const NoticeSplit& split,
                                            std::chrono::system_clock::time_point now,
                                            QString& error);
  // The receiver took message `id`: its changes are never sent to `sink` again.
  bool Confirm(const QString& sink, const QString& id, std::chrono::system_clock::time_point now,
               QString& error);
  // Changes still waiting for `sink`, claimed or not.
  std::optional<int> Waiting(const QString& sink, QString& error);

 private:
  explicit NoticeLedger(std::unique_ptr<SqliteDb> db);
  std::unique_ptr<SqliteDb> db_;
};

}  // namespace corvand
