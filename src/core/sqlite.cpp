/*
 * Wraps SQLite's C handles in owning, movable objects and turns failing result codes into
 * SqlError. A Connection compiles SQL into Statements, which are bound, stepped and then read
 * column by column; statements from its cache go back there for reuse, while others are finalised.
 * Column reads are strict about the stored type. A Transaction rolls back on scope exit unless
 * commit was reached.
 */
#include "core/sqlite.h"

#include "core/text.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace velto::db {

namespace {

// Extended codes keep the primary code in the low byte, hence the mask: SQLITE_BUSY_SNAPSHOT is
// 517, and 517 & 0xff is 5, SQLITE_BUSY.
[[noreturn]] void throw_db(sqlite3* db, int rc) {
  // The one failure a user can cause and cure: another program (a backup, a
  // database browser) holding the file's lock past the wait. Its text reaches
  // the screen as the command's message.
  if ((rc & 0xff) == SQLITE_BUSY) throw SqlError(rc, std::string(kDatabaseBusyText));
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw SqlError(rc, msg != nullptr ? msg : sqlite3_errstr(rc));
}

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw_db(db, rc);
}

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// The source's null stmt_ makes its destructor return early, so the statement is released once.
Statement::Statement(Statement&& o) noexcept : stmt_(o.stmt_), db_(o.db_), cached_(o.cached_) {
  o.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    this->~Statement();
    stmt_ = o.stmt_;
    db_ = o.db_;
    cached_ = o.cached_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cached_) {
    // A cached statement outlives this handle. Resetting ends its read and frees its locks, and
    // since a reset keeps bound values, they are cleared separately so that the next user starts
    // with NULLs.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

// Demands an exact match, because SQLite would silently run a parameter left unbound as NULL.
void Statement::check_param_count(int n) const {
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (expected != n) {
    throw SqlError(SQLITE_RANGE, fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", n, expected));
  }
}

Statement& Statement::bind(int index, std::int64_t v) {
  check(db_, sqlite3_bind_int64(stmt_, index, v));
  return *this;
}

Statement& Statement::bind(int index, double v) {
  check(db_, sqlite3_bind_double(stmt_, index, v));
  return *this;
}

Statement& Statement::bind(int index, std::string_view v) {
  // A null data pointer would bind SQL NULL; an empty view is the empty text.
  const char* data = v.data() != nullptr ? v.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // the step.
  check(db_, sqlite3_bind_text64(stmt_, index, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, Null) {
  check(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_texts(const std::vector<std::string>& values) {
  check_param_count(static_cast<int>(values.size()));
  // Parameters count from 1, columns from 0: values[0] goes to parameter 1.
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), std::string_view(values[i]));
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_db(db_, rc);
}

void Statement::execute() {
  // The row is noticed only after the step has run, so a statement that returns rows may already
  // have made changes when this throws.
  if (step()) throw SqlError(SQLITE_MISUSE, "Execute returned results - did you mean to call query?");
}

// Bound values survive, so the statement can run again with just the changed parameters rebound.
void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n != nullptr ? n : "";
}

bool Statement::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

void Statement::type_error(int i) const {
  throw SqlError(SQLITE_MISMATCH, fmt::format("Invalid column type {} at index: {}, name: {}",
                                              type_name(sqlite3_column_type(stmt_, i)), i, column_name(i)));
}

std::string Statement::text(int i) const { return std::string(text_view(i)); }

// The view points into SQLite's own memory and is valid only until the statement is stepped, reset
// or released; text() makes a copy that lasts.
std::string_view Statement::text_view(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) type_error(i);
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  const std::string_view s(p == nullptr ? "" : p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  if (!text::is_valid_utf8(s)) {
    throw SqlError(SQLITE_MISMATCH, fmt::format("Conversion error from type Text at index: {}, invalid utf-8", i));
  }
  return s;
}

// No coercion: a column holding the text "12" is a type error, not 12.
std::int64_t Statement::integer(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) type_error(i);
  return sqlite3_column_int64(stmt_, i);
}

// Integers are accepted too, as a column without REAL affinity stores a whole number as an
// integer.
double Statement::real(int i) const {
  const int t = sqlite3_column_type(stmt_, i);
  if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) type_error(i);
  return sqlite3_column_double(stmt_, i);
}

std::optional<std::string> Statement::opt_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

std::optional<std::int64_t> Statement::opt_integer(int i) const {
  if (is_null(i)) return std::nullopt;
  return integer(i);
}

std::optional<double> Statement::opt_real(int i) const {
  if (is_null(i)) return std::nullopt;
  return real(i);
}

// Checks neither type nor UTF-8. NULL and an empty value both give an empty string.
std::string Statement::raw_bytes(int i) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p != nullptr ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

Connection Connection::open(const std::filesystem::path& path) {
  return open_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Connection Connection::open_read_only(const std::filesystem::path& path) { return open_flags(path, SQLITE_OPEN_READONLY); }

Connection Connection::open_flags(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before closing. A failed open usually
    // still yields a handle that must be closed.
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw SqlError(rc, msg);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) {
  o.db_ = nullptr;
  // A moved-from map has unspecified contents; clearing it keeps the source from finalising
  // statements that now belong here.
  o.cache_.clear();
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
    o.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  // Cached statements die here, so no handle to one may be used afterwards. sqlite3_close_v2
  // defers the real close until remaining uncached statements are finalised.
  for (auto& [_, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::exec(std::string_view sql) {
  // Step through every statement so batches that return rows are accepted.
  std::string owned(sql);
  // The length -1 below reads up to a terminating NUL, which a string_view need not have; tail
  // walks through the owned copy.
  const char* tail = owned.c_str();
  while (tail != nullptr && *tail != '\0') {
    sqlite3_stmt* st = nullptr;
    const char* next = nullptr;
    check(db_, sqlite3_prepare_v2(db_, tail, -1, &st, &next));
    tail = next;
    if (st == nullptr) continue;  // blank or comment
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(st);
    // Finalised before the result is checked, so a failing step leaks nothing.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw_db(db_, rc);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr));
  if (st == nullptr) throw SqlError(SQLITE_MISUSE, "empty statement");
  return Statement(st, db_, false);
}

// Keyed by the exact SQL text. Two live handles for the same text share one statement, so
// stepping, binding or destroying one disturbs the other.
Statement Connection::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* st = nullptr;
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr));
    if (st == nullptr) throw SqlError(SQLITE_MISUSE, "empty statement");
    it = cache_.emplace(sql, st).first;
  }
  return Statement(it->second, db_, true);
}

void Connection::busy_timeout_ms(int ms) { check(db_, sqlite3_busy_timeout(db_, ms)); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

// BEGIN IMMEDIATE takes the write lock now, so a busy database shows here instead of at the first
// write.
Transaction::Transaction(Connection& c, bool immediate) : conn_(c) {
  conn_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // SQLite rolls back by itself on some errors, which turns autocommit back on; a ROLLBACK would
  // then fail.
  if (!done_ && !conn_.autocommit()) {
    try {
      conn_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  try {
    conn_.exec("COMMIT");
  } catch (...) {
    // A COMMIT refused as busy leaves the transaction open, so it is rolled back before the
    // original error is rethrown.
    if (!conn_.autocommit()) {
      try {
        conn_.exec("ROLLBACK");
      } catch (...) {
      }
    }
    done_ = true;
    throw;
  }
  done_ = true;
}

}  // namespace velto::db
