// The history of answers: an SQLite file that keeps, for each domain and lookup site, the
// answers the site gave over time, one row per answer that differed from the one before it
// (an unchanged answer only moves its row's last-seen time on), so the file grows with the
// changes, not with the runs. Only answers about a filing are kept: a failure, or a page
// without the details section, is never stored and never replaces an answer, and the rows of
// such pages that an older history holds are passed over as if they were not there.
//
// Safe under faults: the file is in WAL mode and answers are committed in batches (each its own
// transaction unless the options ask for batches), so a process killed mid-run loses at most
// the answers of the batch not yet committed, and one that ends, or closes the store, none;
// another process on the same file is waited for up to the busy timeout, then this store says
// so and stops; a damaged,
// unreadable or foreign file gives one warning and the store goes on as an empty one that
// keeps nothing; a file that is not a history is not written. A history this store makes or
// fills for the first time is readable by its owner alone. Callable from any thread.
#pragma once

#include "history/answer.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvand {

class SqliteDb;
struct SqliteError;
struct HistoryStatements;

struct HistoryWarning {
  enum class Kind {
    Damaged,     // a history whose pages are malformed
    Busy,        // another program held the file past the busy timeout
    Unreadable,  // cannot be made, opened, read or written
    Foreign,     // not a history of answers (not an SQLite file, or another program's one), or
                 // one of a newer version
  };
  Kind kind = Kind::Unreadable;
  QString text;  // one line for the user: the file, what is wrong, and that history is off
};

struct HistoryOptions {
  // UTC, as every time in the file.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
  // How long a write waits for another process's write to end.
  std::chrono::milliseconds busyTimeout{5000};
  // Called at most once in a store's life, on the thread whose call met the fault (or on the
  // store's own committing thread), outside the store's lock. After it the store keeps nothing
  // and finds nothing.
  std::function<void(const HistoryWarning&)> warn;
  // Answers committed together: a transaction a lookup costs a run more than the lookup's own
  // page. A batch is committed once it holds `batchAnswers` answers or is `batchTime` old,
  // whichever comes first; meanwhile this store holds the file's write lock, and other
  // processes wait for it. 1: every answer is its own transaction.
  int batchAnswers = 1;
  std::chrono::milliseconds batchTime{100};
  // The notice sinks ([notify.NAME]) each reported change is queued for, in the transaction that
  // keeps its answer (notice_ledger.h): a change is then either kept and queued, or neither, and
  // the next run finds it again.
  QStringList noticeSinks;
};

// What a file's first bytes say it is, read before SQLite opens it: a file that is no history is
// left as it is, never written by the library. `header` is the file's first 100 bytes, or all
// of a shorter file.
enum class HistoryHeader {
  Empty,         // no bytes: a new history may be made in it
  NotSqlite,     // not an SQLite database
  Corvand,       // an SQLite database marked as a history of answers
  OtherProgram,  // an SQLite database marked as another program's
  Unmarked,      // an SQLite database marked as no program's: a new one, or another's
};
HistoryHeader ReadHistoryHeader(QByteArrayView header);

// What one lookup's word came to against the history.
struct ObservedChange {
  ChangeStep step;
  std::optional<StoredAnswer> previous;  // the latest answer before this word, if any
};

class HistoryStore {
 public:
  // Opens or creates the history at `path`, and the folder it is in. Never null: a store that
  // could not be opened has warned and is off.
  static std::unique_ptr<HistoryStore> Open(const QString& path, HistoryOptions options = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // False once the store has warned: it then keeps nothing and finds nothing.
  bool IsOn() const;

  // The cache: the latest answer for `domain` at `site` when it was last given less than
  // `maxAge` ago, and not after the clock's time now.
  std::optional<StoredAnswer> Fresh(const QString& domain, const QString& site,
                                    std::chrono::milliseconds maxAge);
  // The latest answer at `site`, however old: what a change is measured against.
  std::optional<StoredAnswer> Latest(const QString& domain, const QString& site);

  // Keeps `answer` as the latest for `domain` at `site`: the same answer as the latest moves
  // its last-seen time to now, another adds a row; a page without details keeps nothing.
  // Gives the latest answer before it.
  std::optional<StoredAnswer> Record(const QString& domain, const QString& site,
                                     const Answer& answer);

  // Commits the answers of the batch under way now. The store goes on in batches.
  void Flush();
  // Commits the batch under way, and every answer after it as it comes: for a program about to
  // leave without waiting for lookups still under way. Destroying the store commits too.
  void Close();

  // For a run that reports changes: judges `now` against the latest answer (JudgeChange) and,
  // in the same transaction, records it when it is a filing answer that needs no confirming. A
  // Confirm records nothing: the confirming word, observed with `confirming` set, is the
  // one that is kept. A run without a change report uses Record.
  // A change it reports is queued for the notice sinks, naming the site `siteName` (its key
  // `site` may hold a key of the user's).
  ObservedChange Observe(const QString& domain, const QString& site, const Observation& now,
                         const QString& siteName = {});

  // The folder and file a user's history lives in: the platform's data location,
  // $XDG_DATA_HOME/corvand/history.sqlite on Linux.
  static QString DefaultPath();

 private:
  HistoryStore(QString path, HistoryOptions options);
  std::optional<HistoryWarning> OpenFile();
  std::optional<StoredAnswer> LatestLocked(const QString& domain, const QString& site,
                                           std::optional<HistoryWarning>& warning);
  void QueueNoticesLocked(const QString& domain, const QString& siteName,
                          const ObservedChange& observed, const Answer& now,
                          std::optional<HistoryWarning>& warning);
  void WriteLocked(const std::optional<StoredAnswer>& latest, const QString& domain,
                   const QString& site, const Answer& answer,
                   std::optional<HistoryWarning>& warning);
  HistoryWarning Fault(const SqliteError& error);
  // Ends a transaction left open by a fault, closes the file and turns the store off.
  void TurnOffLocked();
  void Warn(std::optional<HistoryWarning> warning);
  // Begins a batch when none is under way; ends it when it is full, due, or the store closed.
  void BeginBatchLocked(std::optional<HistoryWarning>& warning);
  void EndBatchLocked(bool force, std::optional<HistoryWarning>& warning);
  // The committing thread: ends each batch when it is due, without waiting for another answer.
  void CommitWhenDue();
  void StopCommitting();

  const QString path_;
  const HistoryOptions options_;
  mutable std::mutex mutex_;
  std::unique_ptr<SqliteDb> db_;  // null once off
  std::unique_ptr<HistoryStatements> statements_;
  bool warned_ = false;
  bool opened_ = false;  // a fault after this is met mid-run, with answers kept before it
  // The batch under way: its transaction open, its answers and when it is due.
  bool inBatch_ = false;
  bool closed_ = false;  // every answer its own transaction from now on
  int batchCount_ = 0;
  std::chrono::steady_clock::time_point batchDue_;
  std::condition_variable batchBegun_;
  bool stopping_ = false;
  std::thread committer_;  // started with the first batch
};

}  // namespace corvand
