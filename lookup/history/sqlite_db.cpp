/*
 * Wraps SQLite's C API. SqliteDb owns one connection, opened without SQLite's own mutex, with
 * schema distrust and defensive mode on. It hands out SqliteStatement objects, each owning one
 * prepared statement that is finalized when it is destroyed or overwritten. Result codes become a
 * SqliteError, whose kind comes from the primary code and whose message prefers the connection's
 * last message. Step folds SQLITE_DONE into SQLITE_OK, so callers tell the end from a failure with
 * one zero test.
 */
#include "history/sqlite_db.h"

#include <sqlite3.h>

namespace corvand {

// The source is left null, and finalizing a null statement does nothing, so a moved-from statement
// is destroyed harmlessly.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : statement_(other.statement_) {
  other.statement_ = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized before the other's is taken over, so none is leaked.
    sqlite3_finalize(statement_);
    statement_ = other.statement_;
    other.statement_ = nullptr;
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

void SqliteStatement::Bind(int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // With SQLITE_TRANSIENT, SQLite copies the bytes, so `utf8` may end with this call.
  sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                    SQLITE_TRANSIENT);
}

void SqliteStatement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
}

bool SqliteStatement::Step(int& result) {
  result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) result = SQLITE_OK;
  return false;
}

QString SqliteStatement::Text(int column) const {
  // The text is fetched before its byte count, as SQLite requires for the count to match. A NULL
  // column yields a null pointer, and so a null QString.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? QString::fromUtf8(text, size) : QString();
}

std::int64_t SqliteStatement::Int64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::unique_ptr<SqliteDb> SqliteDb::Open(const QString& path, SqliteError& error) {
  sqlite3* db = nullptr;
  // One connection shared by the owner's threads under the owner's lock: SQLite's own mutex
  // would only lock twice.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // A failed open may still allocate a handle. The temporary SqliteDb reads its message and then
  // closes it.
  const int code = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    error = db ? SqliteDb(db).ErrorFor(code)
               : SqliteError{SqliteError::Kind::Other, QString::fromUtf8(sqlite3_errstr(code))};
    return nullptr;
  }
  // Extended codes are on, so ErrorFor masks them to the primary code with 0xFF. For example,
  // SQLITE_BUSY_SNAPSHOT reduces to SQLITE_BUSY.
  sqlite3_extended_result_codes(db, 1);
  // A file is outside input: its schema gets no say in what runs (no functions with side
  // effects from views or triggers), and no statement may write the file's structure in ways
  // that corrupt it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return std::unique_ptr<SqliteDb>(new SqliteDb(db));
}

SqliteDb::~SqliteDb() {
  // Statements are finalized by their owners first; close_v2 waits for any that are not.
  sqlite3_close_v2(db_);
}

std::optional<SqliteError> SqliteDb::Exec(const char* sql) {
  // sqlite3_exec runs every statement in `sql` in turn and stops at the first error.
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) return std::nullopt;
  return ErrorFor(code);
}

std::optional<QString> SqliteDb::Scalar(const char* sql, SqliteError& error) {
  std::optional<SqliteStatement> statement = Prepare(sql, error);
  if (!statement) return std::nullopt;
  int code = SQLITE_OK;
  // With no row, Step returns false with SQLITE_OK, and the value is a null string.
  const bool row = statement->Step(code);
  if (code != SQLITE_OK && code != SQLITE_ROW) {
    error = ErrorFor(code);
    return std::nullopt;
  }
  QString value = row ? statement->Text(0) : QString();
  // Drained, so a pragma that writes finishes its work.
  while (statement->Step(code)) {
  }
  return value;
}

std::optional<SqliteStatement> SqliteDb::Prepare(const char* sql, SqliteError& error) {
  sqlite3_stmt* statement = nullptr;
  // A length of -1 reads up to the terminating NUL. Only the first statement of `sql` is prepared.
  const int code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) {
    error = ErrorFor(code);
    return std::nullopt;
  }
  return SqliteStatement(statement);
}

SqliteError SqliteDb::ErrorFor(int code) const {
  SqliteError error;
  // After a call that succeeded, the connection's message is "not an error", so the generic text
  // for `code` is used instead.
  error.message = QString::fromUtf8(sqlite3_errmsg(db_));
  if (error.message.isEmpty() || error.message == QLatin1StringView("not an error")) {
    error.message = QString::fromUtf8(sqlite3_errstr(code));
  }
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      error.kind = SqliteError::Kind::Busy;
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      error.kind = SqliteError::Kind::Damaged;
      break;
    default:
      error.kind = SqliteError::Kind::Other;
  }
  return error;
}

bool SqliteDb::ReadOnly() const {
  return sqlite3_db_readonly(db_, "main") == 1;
}

// SQLite is in autocommit mode exactly when no transaction is open.
bool SqliteDb::InTransaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

void SqliteDb::SetBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

void SqliteDb::SetCheckpointOnClose(bool checkpoint) {
  // SQLite's option forbids the checkpoint, so the flag is inverted.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
}

}  // namespace corvand
