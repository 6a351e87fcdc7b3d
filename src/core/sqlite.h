#pragma once
// Thin RAII layer over SQLite: connections, prepared and cached statements,
// typed column reads with the strict storage-class rules, transactions.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velto::db {

// The message of a lock that another connection held past the wait (SQLITE_BUSY).
inline constexpr std::string_view kDatabaseBusyText = "数据库正被其他程序占用，请关闭占用它的程序或稍后重试";

// A database failure; what() is SQLite's message (or ours for type errors and
// for a lock held past the wait).
class SqlError : public std::runtime_error {
 public:
  SqlError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct Null {};
inline constexpr Null null{};

class Connection;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, Null);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, null);
  }

  // Binds every argument by position, starting at 1, after checking the count.
  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    check_param_count(static_cast<int>(sizeof...(Args)));
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // Binds texts by position after checking the count.
  Statement& bind_texts(const std::vector<std::string>& values);

  // One step: true when a row is ready.
  bool step();
  // Runs to completion; a row is an error (statements that must not return rows).
  void execute();
  void reset();

  int column_count() const;
  std::string column_name(int i) const;
  bool is_null(int i) const;
  // Strict reads: text needs TEXT (valid UTF-8), integer needs INTEGER,
  // real accepts INTEGER or REAL; the optional forms also accept NULL.
  std::string text(int i) const;
  // The same checks as text(), without a copy: valid until the next step or reset.
  std::string_view text_view(int i) const;
  std::int64_t integer(int i) const;
  double real(int i) const;
  std::optional<std::string> opt_text(int i) const;
  std::optional<std::int64_t> opt_integer(int i) const;
  std::optional<double> opt_real(int i) const;
  // Raw blob/text bytes without type checks.
  std::string raw_bytes(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db, bool cached) : stmt_(stmt), db_(db), cached_(cached) {}
  void check_param_count(int n) const;
  [[noreturn]] void type_error(int i) const;
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  bool cached_ = false;  // cached statements are reset, not finalised
};

class Connection {
 public:
  // Opens read-write, create, URI names, no internal mutex.
  static Connection open(const std::filesystem::path& path);
  // Opens an existing database read-only (no other flags).
  static Connection open_read_only(const std::filesystem::path& path);
  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements; rows they return are ignored.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  // Prepared once per connection and reused; reset when released.
  Statement cached(const std::string& sql);
  void busy_timeout_ms(int ms);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  bool autocommit() const;
  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  static Connection open_flags(const std::filesystem::path& path, int flags);
  void close() noexcept;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Deferred transaction rolled back on scope exit unless committed; a failed
// COMMIT is rolled back too, so the caller never leaves one half open.
class Transaction {
 public:
  explicit Transaction(Connection& c, bool immediate = true);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

// Convenience: prepare, bind, step through rows.
template <typename Fn, typename... Args>
void for_each_row(Connection& c, const std::string& sql, Fn&& fn, const Args&... args) {
  auto st = c.prepare(sql);
  st.bind_all(args...);
  while (st.step()) fn(st);
}

template <typename... Args>
void execute(Connection& c, const std::string& sql, const Args&... args) {
  auto st = c.cached(sql);
  st.bind_all(args...);
  st.execute();
}

}  // namespace velto::db
