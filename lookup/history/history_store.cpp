#include "history/history_store.h"

#include "history/notice_ledger.h"
#include "history/sqlite_db.h"
#include "text/quoted_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace corvand {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

namespace {

// "CRVH" in the file's header: a history of answers, not some other program's database.
constexpr std::int64_t kApplicationId = 0x43525648;
constexpr std::int64_t kSchemaVersion = 1;

// Times are UTC milliseconds since 1970; ids grow with every row, so the latest row of a
// domain at a site is the one with the greatest id.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS answers ("
    " id INTEGER PRIMARY KEY,"
    " domain TEXT NOT NULL,"
    " site TEXT NOT NULL,"
    " status TEXT NOT NULL CHECK (status IN ('filed', 'not-filed', 'no-details')),"
    " number TEXT NOT NULL CHECK (status = 'filed' OR number = ''),"
    " first_seen INTEGER NOT NULL,"
    " last_seen INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS answers_by_domain ON answers (domain, site);"
    "PRAGMA application_id = 1129469512;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1129469512);

std::int64_t Millis(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Clock::time_point FromMillis(std::int64_t millis) {
  return Clock::time_point(std::chrono::milliseconds(millis));
}

// A path as a warning names it: the user's folder names may hold control characters, which
// must reach a terminal as text.
QString ShownPath(const QString& path) {
  return ShownText(QDir::toNativeSeparators(path), kQuotedPathLength);
}

// The first bytes of every SQLite database, and where its header keeps the application id.
constexpr QByteArrayView kSqliteMagic("SQLite format 3\0", 16);
constexpr qsizetype kHeaderBytes = 100;
constexpr qsizetype kApplicationIdAt = 68;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

HistoryHeader ReadHistoryHeader(QByteArrayView header) {
  if (header.isEmpty()) return HistoryHeader::Empty;
  if (header.size() < kHeaderBytes || !header.startsWith(kSqliteMagic)) {
    return HistoryHeader::NotSqlite;
  }
  std::int64_t id = 0;
  for (qsizetype i = 0; i < 4; ++i) {
    id = id << 8 | static_cast<unsigned char>(header[kApplicationIdAt + i]);
  }
  if (id == kApplicationId) return HistoryHeader::Corvand;
  return id == 0 ? HistoryHeader::Unmarked : HistoryHeader::OtherProgram;
}

struct HistoryStatements {
  SqliteStatement latest;
  SqliteStatement insert;
  SqliteStatement touch;
  SqliteStatement begin;
  SqliteStatement commit;
  // Only with notice sinks: a change and the notices it waits for.
  std::optional<SqliteStatement> queueChange;
  std::optional<SqliteStatement> queueNotice;
};

namespace {

// One statement run to its end; the error, if any, read before the reset clears it.
std::optional<SqliteError> Run(SqliteDb& db, SqliteStatement& statement) {
  int code = 0;
  while (statement.Step(code)) {
  }
  std::optional<SqliteError> error;
  if (code != 0) error = db.ErrorFor(code);
  statement.Reset();
  return error;
}

}  // namespace

HistoryStore::HistoryStore(QString path, HistoryOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

HistoryStore::~HistoryStore() {
  StopCommitting();
  std::optional<HistoryWarning> warning;
  {
    const std::lock_guard lock(mutex_);
    if (db_) EndBatchLocked(true, warning);
    // Statements before the connection they belong to.
    TurnOffLocked();
  }
  Warn(std::move(warning));
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const QString& path, HistoryOptions options) {
  std::unique_ptr<HistoryStore> store(new HistoryStore(path, std::move(options)));
  std::optional<HistoryWarning> warning;
  {
    const std::lock_guard lock(store->mutex_);
    warning = store->OpenFile();
    if (warning) store->TurnOffLocked();
  }
  store->Warn(std::move(warning));
  return store;
}

QString HistoryStore::DefaultPath() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return {};
  return data + u"/corvand/history.sqlite"_s;
}

bool HistoryStore::IsOn() const {
  const std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

std::optional<HistoryWarning> HistoryStore::OpenFile() {
  auto unusable = [this](const QString& why) {
    return HistoryWarning{HistoryWarning::Kind::Unreadable, u"cannot use the history file "_s +
                                                                ShownPath(path_) + u": "_s + why +
                                                                u"; this run keeps no history"_s};
  };
  auto foreign = [this](const QString& why) {
    return HistoryWarning{HistoryWarning::Kind::Foreign,
                          ShownPath(path_) + u" is "_s + why +
                              u"; it is left as it is and this run keeps no history"_s};
  };
  if (path_.isEmpty()) return unusable(u"there is no folder for data"_s);
  const QFileInfo info(path_);
  if (info.isDir()) return unusable(u"it is a folder"_s);
  // Following a link to make a file would make it wherever the link points, which another user
  // may have chosen; a link to a history that is there is followed.
  if (info.isSymLink() && !info.exists()) {
    return unusable(u"it is a symbolic link to "_s + ShownPath(info.symLinkTarget()) +
                    u", which is not there, and no history is made through a link"_s);
  }
  if (!QDir().mkpath(info.absolutePath())) {
    return unusable(u"cannot make the folder "_s + ShownPath(info.absolutePath()));
  }
  if (!info.exists()) {
    // The history tells which domains a user watches: theirs alone to read, from the start.
    QFile file(path_);
    (void)file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
  }
  // Another program's file is told by its first bytes, before SQLite has it: SQLite would
  // recover another database's journal, or copy its log into it on closing.
  if (QFile file(path_); file.open(QIODevice::ReadOnly)) {
    switch (ReadHistoryHeader(file.read(kHeaderBytes))) {
      case HistoryHeader::NotSqlite:
      case HistoryHeader::OtherProgram:
        return foreign(u"not a Corvand history file"_s);
      case HistoryHeader::Empty:
      case HistoryHeader::Corvand:
      case HistoryHeader::Unmarked:
        break;
    }
  }

  SqliteError error;
  db_ = SqliteDb::Open(path_, error);
  if (!db_) return Fault(error);
  // Until the file is known to be a history, or a new one, closing it leaves its log alone.
  db_->SetCheckpointOnClose(false);
  db_->SetBusyTimeout(static_cast<int>(options_.busyTimeout.count()));
  if (db_->ReadOnly()) return unusable(u"it cannot be written"_s);

  // Whose file it is, read before anything is written to it, in one read transaction: another
  // process making the same fresh file must not be seen half made (its tables there, its
  // identity not yet), or its new file would be taken for someone else's.
  if (auto failed = db_->Exec("BEGIN")) return Fault(*failed);
  const std::optional<QString> applicationId = db_->Scalar("PRAGMA application_id", error);
  if (!applicationId) return Fault(error);
  const std::optional<QString> version = db_->Scalar("PRAGMA user_version", error);
  if (!version) return Fault(error);
  const std::optional<QString> objects = db_->Scalar("SELECT count(*) FROM sqlite_schema", error);
  if (!objects) return Fault(error);
  if (auto failed = db_->Exec("COMMIT")) return Fault(*failed);
  const bool fresh =
      applicationId->toLongLong() == 0 && version->toLongLong() == 0 && objects->toLongLong() == 0;
  if (!fresh && applicationId->toLongLong() != kApplicationId) {
    return foreign(u"not a Corvand history file"_s);
  }
  if (!fresh && version->toLongLong() > kSchemaVersion) {
    return foreign(u"a history file of a newer Corvand"_s);
  }
  db_->SetCheckpointOnClose(true);
  if (fresh) {
    // Whatever the umask gave a file made before, and a file that was there empty: the log
    // files SQLite makes next take the database file's permissions.
    (void)QFile::setPermissions(path_, kOwnerOnly);
  }

  const std::optional<QString> mode = db_->Scalar("PRAGMA journal_mode = WAL", error);
  if (!mode) return Fault(error);
  if (mode->compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
    return unusable(u"it cannot keep a write-ahead log"_s);
  }
  // In WAL mode a commit is safe from a crash of the process without waiting for the disk; a
  // power cut may lose the last answers, never the file.
  if (auto failed = db_->Exec("PRAGMA synchronous = NORMAL")) return Fault(*failed);
  if (!fresh) {
    const std::optional<QString> check = db_->Scalar("PRAGMA quick_check", error);
    if (!check) return Fault(error);
    if (*check != u"ok"_s) return Fault({SqliteError::Kind::Damaged, *check});
  }
  if (fresh) {
    // Another process may be making the same file: the first to write makes it, and the
    // statements make nothing twice.
    if (auto failed = db_->Exec("BEGIN IMMEDIATE")) return Fault(*failed);
    if (auto failed = db_->Exec(kSchema)) return Fault(*failed);
    if (auto failed = db_->Exec("COMMIT")) return Fault(*failed);
  }

  auto statements = std::make_unique<HistoryStatements>();
  const std::pair<SqliteStatement*, const char*> sql[] = {
      // Rows of pages without details, which an older program kept, are passed over: such a
      // page is no answer about the filing.
      {&statements->latest,
       "SELECT id, status, number, first_seen, last_seen FROM answers"
       " WHERE domain = ?1 AND site = ?2 AND status <> 'no-details' ORDER BY id DESC LIMIT 1"},
      {&statements->insert,
       "INSERT INTO answers (domain, site, status, number, first_seen, last_seen)"
       " VALUES (?1, ?2, ?3, ?4, ?5, ?5)"},
      // The answer's time replaces a later one, which a clock that was ahead wrote; it was
      // first seen no later than now.
      {&statements->touch,
       "UPDATE answers SET last_seen = ?3, first_seen = min(first_seen, ?3) WHERE id ="
       " (SELECT max(id) FROM answers"
       " WHERE domain = ?1 AND site = ?2 AND status <> 'no-details')"},
      // Immediate: the latest row is read and written under one write lock, so two processes
      // never both add the same answer.
      {&statements->begin, "BEGIN IMMEDIATE"},
      {&statements->commit, "COMMIT"},
  };
  for (const auto& [statement, text] : sql) {
    std::optional<SqliteStatement> prepared = db_->Prepare(text, error);
    // The file says it is a history, but its table is not the one this program made.
    if (!prepared) return Fault({SqliteError::Kind::Damaged, error.message});
    *statement = std::move(*prepared);
  }
  if (!options_.noticeSinks.isEmpty()) {
    // An older history gains the tables the first time a run notifies; programs that do not
    // notify never read them, so the file stays theirs too.
    if (auto failed = db_->Exec("BEGIN IMMEDIATE")) return Fault(*failed);
    if (auto failed = db_->Exec(kNoticeSchema)) return Fault(*failed);
    if (auto failed = db_->Exec("COMMIT")) return Fault(*failed);
    statements->queueChange = db_->Prepare(kQueueChangeSql, error);
    if (!statements->queueChange) return Fault({SqliteError::Kind::Damaged, error.message});
    statements->queueNotice = db_->Prepare(kQueueNoticeSql, error);
    if (!statements->queueNotice) return Fault({SqliteError::Kind::Damaged, error.message});
  }
  statements_ = std::move(statements);
  opened_ = true;
  return std::nullopt;
}

HistoryWarning HistoryStore::Fault(const SqliteError& error) {
  const QString shown = ShownPath(path_);
  // Met mid-run, the fault leaves the answers kept before it where they are.
  const QString keeps =
      opened_ ? u"answers from now on are not kept"_s : u"this run keeps no history"_s;
  switch (error.kind) {
    case SqliteError::Kind::Damaged:
      return {HistoryWarning::Kind::Damaged, u"the history file "_s + shown + u" is damaged ("_s +
                                                 EscapedControls(error.message) + u"); "_s + keeps +
                                                 u": move the file away to start a new one"_s};
    case SqliteError::Kind::Busy:
      return {HistoryWarning::Kind::Busy, u"the history file "_s + shown +
                                              u" is held by another program for more than "_s +
                                              QString::number(options_.busyTimeout.count()) +
                                              u" ms; this run keeps no more history"_s};
    case SqliteError::Kind::Other:
      break;
  }
  return {HistoryWarning::Kind::Unreadable, u"cannot use the history file "_s + shown + u": "_s +
                                                EscapedControls(error.message) + u"; "_s + keeps};
}

void HistoryStore::TurnOffLocked() {
  inBatch_ = false;
  if (db_ && db_->InTransaction()) (void)db_->Exec("ROLLBACK");
  statements_.reset();
  db_.reset();
}

void HistoryStore::Warn(std::optional<HistoryWarning> warning) {
  if (!warning) return;
  {
    const std::lock_guard lock(mutex_);
    if (warned_) return;
    warned_ = true;
  }
  if (options_.warn) options_.warn(*warning);
}

void HistoryStore::BeginBatchLocked(std::optional<HistoryWarning>& warning) {
  if (inBatch_) return;
  if (auto failed = Run(*db_, statements_->begin)) {
    warning = Fault(*failed);
    return;
  }
  inBatch_ = true;
  batchCount_ = 0;
  batchDue_ = std::chrono::steady_clock::now() + options_.batchTime;
  if (options_.batchAnswers <= 1 || closed_) return;
  // A run whose answers come slowly must not hold the file's lock, nor leave its answers
  // uncommitted, until the next one comes.
  if (!committer_.joinable()) committer_ = std::thread([this] { CommitWhenDue(); });
  batchBegun_.notify_one();
}

void HistoryStore::EndBatchLocked(bool force, std::optional<HistoryWarning>& warning) {
  if (!inBatch_) return;
  const bool due = force || closed_ || batchCount_ >= options_.batchAnswers ||
                   std::chrono::steady_clock::now() >= batchDue_;
  if (!due) return;
  inBatch_ = false;
  if (auto failed = Run(*db_, statements_->commit)) warning = Fault(*failed);
}

void HistoryStore::CommitWhenDue() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!inBatch_) {
      batchBegun_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < batchDue_) {
      batchBegun_.wait_until(lock, batchDue_);
      continue;
    }
    std::optional<HistoryWarning> warning;
    EndBatchLocked(true, warning);
    if (warning) {
      TurnOffLocked();
      lock.unlock();
      Warn(std::move(warning));
      lock.lock();
    }
  }
}

void HistoryStore::StopCommitting() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  batchBegun_.notify_all();
  if (committer_.joinable()) committer_.join();
}

void HistoryStore::Flush() {
  std::optional<HistoryWarning> warning;
  {
    const std::lock_guard lock(mutex_);
    if (!db_) return;
    EndBatchLocked(true, warning);
    if (warning) TurnOffLocked();
  }
  Warn(std::move(warning));
}

void HistoryStore::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  Flush();
}

std::optional<StoredAnswer> HistoryStore::LatestLocked(const QString& domain, const QString& site,
                                                       std::optional<HistoryWarning>& warning) {
  SqliteStatement& latest = statements_->latest;
  latest.Bind(1, domain);
  latest.Bind(2, site);
  int code = 0;
  std::optional<StoredAnswer> found;
  if (latest.Step(code)) {
    const std::optional<AnswerStatus> status = AnswerStatusFromName(latest.Text(1));
    if (!status) {
      latest.Reset();
      warning = Fault({SqliteError::Kind::Damaged, u"an answer has an unknown status"_s});
      return std::nullopt;
    }
    found = StoredAnswer{
        {*status, latest.Text(2)}, FromMillis(latest.Int64(3)), FromMillis(latest.Int64(4))};
    while (latest.Step(code)) {
    }
  }
  if (code != 0) {
    warning = Fault(db_->ErrorFor(code));
    found.reset();
  }
  latest.Reset();
  return found;
}

void HistoryStore::WriteLocked(const std::optional<StoredAnswer>& latest, const QString& domain,
                               const QString& site, const Answer& answer,
                               std::optional<HistoryWarning>& warning) {
  const std::int64_t now = Millis(options_.clock());
  const bool unchanged = latest && latest->answer == answer;
  SqliteStatement& write = unchanged ? statements_->touch : statements_->insert;
  write.Bind(1, domain);
  write.Bind(2, site);
  if (unchanged) {
    write.Bind(3, now);
  } else {
    write.Bind(3, AnswerStatusName(answer.status));
    // The table allows a number only with a filing, and so does what is written into it.
    write.Bind(4, answer.status == AnswerStatus::Filed ? answer.number : QString());
    write.Bind(5, now);
  }
  if (auto failed = Run(*db_, write)) warning = Fault(*failed);
}

std::optional<StoredAnswer> HistoryStore::Fresh(const QString& domain, const QString& site,
                                                std::chrono::milliseconds maxAge) {
  std::optional<StoredAnswer> found = Latest(domain, site);
  const Clock::time_point now = options_.clock();
  // A time ahead of the clock was written while a clock was wrong: how old the answer is
  // cannot be told.
  if (found && (found->lastSeen > now || now - found->lastSeen >= maxAge)) found.reset();
  return found;
}

std::optional<StoredAnswer> HistoryStore::Latest(const QString& domain, const QString& site) {
  std::optional<HistoryWarning> warning;
  std::optional<StoredAnswer> found;
  {
    const std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    found = LatestLocked(domain, site, warning);
    if (warning) TurnOffLocked();
  }
  Warn(std::move(warning));
  return found;
}

std::optional<StoredAnswer> HistoryStore::Record(const QString& domain, const QString& site,
                                                 const Answer& answer) {
  Observation now;
  now.answer = answer;
  // Recorded whatever the judgement: without a change report nothing waits for a confirming.
  now.confirming = true;
  return Observe(domain, site, now).previous;
}

void HistoryStore::QueueNoticesLocked(const QString& domain, const QString& siteName,
                                      const ObservedChange& observed, const Answer& now,
                                      std::optional<HistoryWarning>& warning) {
  if (!statements_->queueChange || observed.step.action != ChangeStep::Action::Report) return;
  SqliteStatement& change = *statements_->queueChange;
  change.Bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
  change.Bind(2, domain);
  change.Bind(3, siteName);
  change.Bind(4, ChangeKindName(observed.step.kind));
  change.Bind(5, observed.previous ? AnswerText(observed.previous->answer) : QString());
  change.Bind(6, AnswerText(now));
  change.Bind(7, Millis(options_.clock()));
  if (auto failed = Run(*db_, change)) {
    warning = Fault(*failed);
    return;
  }
  SqliteStatement& notice = *statements_->queueNotice;
  for (const QString& sink : options_.noticeSinks) {
    notice.Bind(1, sink);
    if (auto failed = Run(*db_, notice)) {
      warning = Fault(*failed);
      return;
    }
  }
}

ObservedChange HistoryStore::Observe(const QString& domain, const QString& site,
                                     const Observation& now, const QString& siteName) {
  std::optional<HistoryWarning> warning;
  ObservedChange observed;
  {
    const std::lock_guard lock(mutex_);
    if (!db_) return {};
    // A failure, or a page without details, only reads: it is never written.
    const bool writes = now.answer && IsFilingAnswer(*now.answer);
    if (writes) BeginBatchLocked(warning);
    if (!warning) observed.previous = LatestLocked(domain, site, warning);
    if (!warning) {
      observed.step = JudgeChange(
          observed.previous ? std::optional<Answer>(observed.previous->answer) : std::nullopt, now);
    }
    if (!warning && writes && observed.step.action != ChangeStep::Action::Confirm) {
      WriteLocked(observed.previous, domain, site, *now.answer, warning);
      if (!warning) {
        QueueNoticesLocked(domain, siteName.isEmpty() ? site : siteName, observed, *now.answer,
                           warning);
      }
      ++batchCount_;
    }
    if (!warning && writes) EndBatchLocked(false, warning);
    if (warning) {
      TurnOffLocked();
      observed = {};
    }
  }
  Warn(std::move(warning));
  return observed;
}

}  // namespace corvand
