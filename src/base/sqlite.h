// A thin RAII layer over SQLite's C API: one owned connection, prepared statements cached by their
// SQL text, bound parameters only (no text is ever pasted into SQL), and a deferred transaction that
// rolls back when it is dropped without a commit. Failures are SQLite's own error text, unchanged,
// with the kind of SQLite's result code (busy for BUSY and LOCKED).
//
// Not thread-safe: a Connection is opened in multi-thread mode (no per-connection mutex), so its
// owner serialises every use (the channel's index lock).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tavlen::base {

class Connection;

// A cached prepared statement in use. Parameters are bound by 1-based index; the statement is reset
// (and its bindings cleared) when the Query is dropped, so a half-read SELECT never keeps its read
// lock past its scope.
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  ~Query();

  Query& bind(int index, std::string_view text);
  Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Query& bind(int index, std::int64_t value);
  Query& bind(int index, std::nullopt_t);
  Query& bind(int index, const std::optional<std::string>& text);
  Query& bind_blob(int index, std::string_view bytes);
  // A pointer for a function of the statement to read with sqlite3_value_pointer under `type` (a
  // string that lives as long as the binding); the caller keeps the pointee alive while stepping.
  Query& bind_pointer(int index, void* pointer, const char* type);

  // One step: true when a row is ready, false when the statement is done. A bind failure recorded
  // earlier is answered here.
  std::expected<bool, Failure> step();
  // Steps to the end, ignoring rows (for INSERT/UPDATE/DELETE).
  std::expected<void, Failure> run();

  // Column access on the current row (0-based).
  int column_count() const;
  int column_type(int column) const;
  bool is_null(int column) const;
  std::int64_t column_int(int column) const;
  std::string column_text(int column) const;  // NULL reads as ""
  // Text column: fails with SQLite-style text on NULL or a non-text value.
  std::expected<std::string, Failure> text(int column) const;
  // Optional text: NULL gives nothing; another non-text value fails.
  std::expected<std::optional<std::string>, Failure> optional_text(int column) const;
  // As text and optional_text, without a copy: the view lasts until the next step or reset.
  std::expected<std::string_view, Failure> text_view(int column) const;
  std::expected<std::optional<std::string_view>, Failure> optional_text_view(int column) const;
  // Integer column: fails on NULL or a non-integer value.
  std::expected<std::int64_t, Failure> integer(int column) const;
  std::expected<std::optional<std::int64_t>, Failure> optional_integer(int column) const;

 private:
  friend class Connection;
  Query(Connection* connection, sqlite3_stmt* statement);
  Connection* connection_;
  sqlite3_stmt* statement_;
  int bind_error_ = SQLITE_OK;
};

// Whether the file name given to Connection::open may pass through a symbolic link.
enum class LinkRule { follow, refuse };

class Connection {
 public:
  // Opens read-write, creating the file, URI names on, multi-thread mode. `path` must not hold NUL.
  // With LinkRule::refuse a link anywhere in the name fails the open (SQLite's CANTOPEN).
  // Defensive mode is on and the schema is not trusted: a file from elsewhere cannot corrupt
  // itself through its schema or call unsafe functions from its triggers and views.
  static std::expected<Connection, Failure> open(const std::string& path,
                                                 LinkRule links = LinkRule::follow);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs one or more statements with no parameters (schema batches, pragmas, BEGIN/COMMIT).
  std::expected<void, Failure> exec(const char* sql);
  // The cached statement for `sql`, prepared on first use.
  std::expected<Query, Failure> prepare(const std::string& sql);

  bool in_transaction() const;
  // The connection's most recent error: its text and the kind of its result code.
  Failure last_failure() const;
  // SQLite's text of the first failure of the kind damaged that a statement of this connection
  // met (a prepare, step or exec; a failure made up from a column's type is none); none while
  // the file has read as whole. Damage is not undone by trying again, so it is never cleared:
  // the owner sets the file aside and opens a new connection.
  const std::optional<std::string>& damage_met() const { return damage_; }
  sqlite3* handle() const { return db_; }
  // Registers an FTS5 auxiliary function on this connection (FTS5's own API, version 2 or later).
  std::expected<void, Failure> create_fts5_function(const char* name, fts5_extension_function body);

 private:
  friend class Query;
  Connection() = default;
  void close();
  // `failure`, noted in damage_met when it is damage.
  Failure noted(Failure failure);
  sqlite3* db_ = nullptr;
  std::optional<std::string> damage_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// "BEGIN DEFERRED" on construction through begin(); "ROLLBACK" on destruction unless commit()
// succeeded. A failed COMMIT also rolls back.
class Transaction {
 public:
  static std::expected<Transaction, Failure> begin(Connection& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  std::expected<void, Failure> commit();

 private:
  explicit Transaction(Connection* db) : db_(db) {}
  Connection* db_;
};

// A named savepoint inside a transaction: release() keeps its work; dropping it unreleased undoes
// its work ("ROLLBACK TO name; RELEASE name") and leaves the outer transaction open.
class Savepoint {
 public:
  static std::expected<Savepoint, Failure> begin(Connection& db, std::string name);
  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();
  std::expected<void, Failure> release();
  std::expected<void, Failure> rollback();

 private:
  Savepoint(Connection* db, std::string name) : db_(db), name_(std::move(name)) {}
  Connection* db_;
  std::string name_;
};

}  // namespace tavlen::base
