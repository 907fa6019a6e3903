/*
 * Wraps SQLite connections, statements and write transactions in objects that release them when
 * they go out of scope. A Statement keeps a pointer to its Database object for error texts, so
 * that object must stay in place while the statement is used. The usual order is bind, step, read
 * columns, reset. Failures are thrown as SqliteError, with the code cut to its low byte, the
 * primary result code.
 */
#include "journal/sqlite_db.h"

#include <utility>

namespace zv::journal {

Database::~Database() {
  close();
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database Database::open(const std::string& fileName, int busyTimeoutMilliseconds) {
  Database db;
  // Each connection is used by one thread at a time (the writer, or a caller under the journal's lock).
  const int code = sqlite3_open_v2(fileName.c_str(), &db.db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. Then raise() takes the message from
    // it, and the destructor of `db` closes it as the exception leaves.
    if (db.db_ == nullptr) throw SqliteError{code & 0xff, sqlite3_errstr(code)};
    db.raise(code);
  }
  sqlite3_extended_result_codes(db.db_, 1);
  sqlite3_busy_timeout(db.db_, busyTimeoutMilliseconds);
  return db;
}

void Database::close() {
  if (db_ != nullptr) {
    // The v2 form accepts statements that are not finalized yet; SQLite then frees the connection
    // after the last of them.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Database::execute(std::string_view sql) {
  char* error = nullptr;
  const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) {
    // The message is copied into the error before SQLite's buffer is freed.
    SqliteError thrown{code & 0xff, error != nullptr ? error : sqlite3_errstr(code)};
    sqlite3_free(error);
    throw thrown;
  }
}

std::int64_t Database::integerOf(std::string_view sql) {
  Statement statement(*this, sql);
  return statement.step() ? statement.integer(0) : 0;
}

std::string Database::textOf(std::string_view sql) {
  Statement statement(*this, sql);
  return statement.step() ? std::string(statement.bytes(0)) : std::string();
}

bool Database::readOnly() const {
  return sqlite3_db_readonly(db_, "main") == 1;
}

std::int64_t Database::changes() const {
  return sqlite3_changes64(db_);
}

std::int64_t Database::lastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}

void Database::raise(int code) const {
  throw SqliteError{code & 0xff, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code)};
}

// Compiles the first statement in `sql` only, as the tail is not asked for. If preparing fails,
// statement_ stays null and nothing is left to finalize.
Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
  const int code = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
  if (code != SQLITE_OK) db.raise(code);
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(statement_, index, value);
  if (code != SQLITE_OK) db_->raise(code);
  return *this;
}

Statement& Statement::bindNull(int index) {
  const int code = sqlite3_bind_null(statement_, index);
  if (code != SQLITE_OK) db_->raise(code);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  // SQLITE_STATIC makes SQLite keep the pointer without copying the text.
  const int code =
      sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (code != SQLITE_OK) db_->raise(code);
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob is still a blob, not NULL.
  const int code = sqlite3_bind_blob(statement_, index, bytes.empty() ? "" : bytes.data(),
                                     static_cast<int>(bytes.size()), SQLITE_STATIC);
  if (code != SQLITE_OK) db_->raise(code);
  return *this;
}

Statement& Statement::bindOrNull(int index, std::int64_t value, std::int64_t nullValue) {
  return value == nullValue ? bindNull(index) : bind(index, value);
}

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // The message is taken before the reset, which is itself a call on the connection and may change
  // it.
  SqliteError error{code & 0xff, sqlite3_errmsg(db_->handle())};
  sqlite3_reset(statement_);
  throw error;
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset alone would keep the old parameters; clearing them turns any that are not bound
  // again into NULL.
  sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string_view Statement::bytes(int column) const {
  // The blob is fetched before its size, so the size belongs to the form the data was fetched in.
  // NULL and zero-length values both give an empty view; isNull tells them apart.
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return data != nullptr ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                         : std::string_view();
}

WriteTransaction::WriteTransaction(Database& db) : db_(db) {
  // IMMEDIATE takes the write lock at the start, so another writer is met here and not halfway
  // through the work. If this throws, the destructor does not run and no rollback is tried.
  db_.execute("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
  // The result is ignored, since a destructor must not throw.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
  db_.execute("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one open_ is still true and the destructor
  // rolls back.
  open_ = false;
}

}  // namespace zv::journal
