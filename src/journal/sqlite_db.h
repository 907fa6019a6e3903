#pragma once
// A thin layer over SQLite's C interface for the journal: connections and prepared statements that close
// themselves, and errors as SqliteError, which the journal catches before anything leaves it.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::journal {

struct SqliteError {
  int code = SQLITE_ERROR;  // the primary result code
  std::string detail;       // SQLite's own words, for logs
};

class Statement;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (and makes) the database file, named as the system names files; throws SqliteError.
  static Database open(const std::string& fileName, int busyTimeoutMilliseconds);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs statements that take no parameters and whose rows are not needed.
  void execute(std::string_view sql);
  // The first column of the first row as an integer; 0 when there is no row.
  std::int64_t integerOf(std::string_view sql);
  std::string textOf(std::string_view sql);
  bool readOnly() const;
  std::int64_t changes() const;
  std::int64_t lastInsertId() const;
  // Throws the error of the connection's last call, with `code` as its result code.
  [[noreturn]] void raise(int code) const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are 1-based; texts and blobs must stay alive until the statement is reset.
  Statement& bind(int index, std::int64_t value);
  Statement& bindNull(int index);
  Statement& bindText(int index, std::string_view text);
  Statement& bindBlob(int index, std::string_view bytes);
  // Binds the integer, or NULL when it equals `nullValue`.
  Statement& bindOrNull(int index, std::int64_t value, std::int64_t nullValue);
  // True for a row, false when done; throws on an error.
  bool step();
  // Steps to the end (a statement that gives no rows).
  void run();
  void reset();

  // Columns are 0-based, read after step() gave a row.
  std::int64_t integer(int column) const;
  bool isNull(int column) const;
  // Valid until the next step or reset.
  std::string_view bytes(int column) const;

 private:
  Database* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// A write transaction that rolls back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace zv::journal
