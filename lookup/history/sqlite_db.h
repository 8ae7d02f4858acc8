// A thin owner of one SQLite connection and its prepared statements, with the library's
// error codes sorted into what a caller acts on. Values reach SQL only as bound parameters.
// Not thread-safe: its owner serialises every use.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace corvand {

struct SqliteError {
  enum class Kind {
    Busy,     // another connection holds the lock past the busy timeout
    Damaged,  // not a database, or a malformed one
    Other,    // could not open, read or write the file (permissions, disk full, ...)
  };
  Kind kind = Kind::Other;
  QString message;  // SQLite's words
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters count from 1, as SQLite's ?1, ?2 do. Text is bound as UTF-8 and copied.
  void Bind(int index, const QString& text);
  void Bind(int index, std::int64_t value);

  // One step: true with a row to read, false when done or failed. `result` receives SQLite's
  // code, SQLITE_OK when done; after a failure, read the connection's ErrorFor before Reset.
  bool Step(int& result);
  QString Text(int column) const;
  std::int64_t Int64(int column) const;
  // Ready for the next use: the current row and bindings dropped.
  void Reset();

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDb {
 public:
  // Opens (and creates) the file at `path` for reading and writing.
  static std::unique_ptr<SqliteDb> Open(const QString& path, SqliteError& error);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Statements without parameters or rows of interest: pragmas, BEGIN, COMMIT.
  std::optional<SqliteError> Exec(const char* sql);
  // The first column of the first row of `sql`, as text; nullopt and `error` on failure.
  std::optional<QString> Scalar(const char* sql, SqliteError& error);
  std::optional<SqliteStatement> Prepare(const char* sql, SqliteError& error);
  // The error behind the last result code `code` of this connection.
  SqliteError ErrorFor(int code) const;
  bool ReadOnly() const;
  bool InTransaction() const;
  void SetBusyTimeout(int milliseconds);
  // Whether closing the last connection to a file in WAL mode copies its log into it and
  // deletes the log (SQLite's default), or leaves both as they are.
  void SetCheckpointOnClose(bool checkpoint);

 private:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace corvand
