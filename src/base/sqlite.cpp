/*
 * Wraps an SQLite connection with its cached statements, transactions and savepoints, and turns
 * result codes into Failure values. Connection::prepare lends a cached statement to a Query, which
 * binds, steps and reads columns, and whose destructor readies the statement for the next
 * borrower. Failures that pass through Connection::noted leave the first damage text on the
 * connection. Query, Transaction and Savepoint hold a plain pointer to their Connection, so it
 * must neither move nor end while they are in use.
 */
#include "base/sqlite.h"

#include <utility>

#include "base/ascii.h"

namespace tavlen::base {

namespace {

// BUSY and LOCKED, whatever their extended code, are the failures that may pass when tried again;
// CORRUPT and NOTADB say the file itself is damaged. Every other code (full, I/O, permission,
// can't open) is neither.
FailureKind kind_of(int result_code) {
  // The low byte is the primary code and the higher bits extend it: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xff is 5, SQLITE_BUSY.
  int primary = result_code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return FailureKind::busy;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return FailureKind::damaged;
  return FailureKind::other;
}

Failure type_error(sqlite3_stmt* statement, int column, const char* wanted) {
  // SQLite may answer null here when memory runs out; the message then shows "?".
  const char* name = sqlite3_column_name(statement, column);
  const char* found = "a value of another type";
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: found = "NULL"; break;
    case SQLITE_INTEGER: found = "an integer"; break;
    case SQLITE_FLOAT: found = "a real number"; break;
    case SQLITE_TEXT: found = "text"; break;
    case SQLITE_BLOB: found = "a blob"; break;
  }
  return Failure("Invalid column type " + std::string(found) + " at index: " +
                 std::to_string(column) + ", name: " + (name ? name : "?") + " (expected " +
                 wanted + ")");
}

// Savepoint names are written into SQL, so only plain identifiers are accepted.
bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Digits and capitals are refused too: "save_note" passes, "save2" does not.
    if (!(is_ascii_lower(c) || c == '_')) return false;
  }
  return true;
}

}  // namespace

// ---- Query ----

Query::Query(Connection* connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {}

// The source loses its statement, so its destructor cannot reset the one now in use here.
Query::Query(Query&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
      bind_error_(other.bind_error_) {}

// Resets instead of finalizing, because the statement belongs to the connection's cache. The reset
// ends a read left half done, and clearing the bindings keeps old values from reaching the next
// borrower, whose unbound parameters are then NULL.
Query::~Query() {
  if (statement_) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may end right
// after it. As in the other binds, only the first error is kept and the chain goes on; step
// answers it.
Query& Query::bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Query& Query::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Query& Query::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Query& Query::bind(int index, const std::optional<std::string>& text) {
  // The explicit view picks the text overload; a plain std::string would convert to the view and
  // to the optional alike, and the call would be ambiguous.
  return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}

// No destructor is given, so the object stays the caller's and must live until the statement has
// used it. `type` should be a string literal, since SQLite keeps the pointer and not a copy.
Query& Query::bind_pointer(int index, void* pointer, const char* type) {
  int rc = sqlite3_bind_pointer(statement_, index, pointer, type, nullptr);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

// Stored as a blob and not as text, so reading the value back with text() answers a type failure.
Query& Query::bind_blob(int index, std::string_view bytes) {
  int rc = sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

std::expected<bool, Failure> Query::step() {
  // A failed bind stops the statement before it runs. The text comes from the kept code, since
  // later calls may have changed the connection's own message.
  if (bind_error_ != SQLITE_OK) {
    return std::unexpected(Failure(sqlite3_errstr(bind_error_), kind_of(bind_error_)));
  }
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(connection_->noted(Failure(sqlite3_errmsg(connection_->handle()), kind_of(rc))));
}

// Steps to the end and drops the rows, so a statement that returns some is still carried through.
std::expected<void, Failure> Query::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

int Query::column_count() const { return sqlite3_column_count(statement_); }

int Query::column_type(int column) const { return sqlite3_column_type(statement_, column); }

bool Query::is_null(int column) const { return column_type(column) == SQLITE_NULL; }

// Converts instead of checking: NULL reads as 0 and the text "12" as 12. integer() is the strict
// form.
std::int64_t Query::column_int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Query::column_text(int column) const {
  // The text is fetched before its byte count because fetching may convert the value, and the
  // count must be that of the converted text.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::expected<std::string, Failure> Query::text(int column) const {
  // The type is asked before any read, since SQLite leaves it undefined once a read has converted
  // the value.
  if (column_type(column) != SQLITE_TEXT) {
    return std::unexpected(type_error(statement_, column, "text"));
  }
  return column_text(column);
}

std::expected<std::optional<std::string>, Failure> Query::optional_text(int column) const {
  int type = column_type(column);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return std::unexpected(type_error(statement_, column, "text"));
  return std::optional<std::string>(column_text(column));
}

// The view points into SQLite's memory and ends with the next step or when this Query is
// destroyed; text() gives a copy to keep.
std::expected<std::string_view, Failure> Query::text_view(int column) const {
  if (column_type(column) != SQLITE_TEXT) {
    return std::unexpected(type_error(statement_, column, "text"));
  }
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (!text) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::expected<std::optional<std::string_view>, Failure> Query::optional_text_view(int column) const {
  if (column_type(column) == SQLITE_NULL) return std::optional<std::string_view>();
  auto view = text_view(column);
  if (!view) return std::unexpected(view.error());
  return std::optional<std::string_view>(*view);
}

std::expected<std::int64_t, Failure> Query::integer(int column) const {
  // A real number is refused even when whole: 3.0 fails here rather than reading as 3.
  if (column_type(column) != SQLITE_INTEGER) {
    return std::unexpected(type_error(statement_, column, "an integer"));
  }
  return column_int(column);
}

std::expected<std::optional<std::int64_t>, Failure> Query::optional_integer(int column) const {
  int type = column_type(column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return std::unexpected(type_error(statement_, column, "an integer"));
  return std::optional<std::int64_t>(column_int(column));
}

// ---- Connection ----

std::expected<Connection, Failure> Connection::open(const std::string& path, LinkRule links) {
  // c_str() would end at the NUL, and SQLite would open the shorter path before it.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(Failure("path contains a NUL character"));
  }
  Connection connection;
  // With SQLITE_OPEN_URI a path that starts with "file:" is read as a URI. SQLITE_OPEN_NOMUTEX
  // leaves out SQLite's own locking, so one thread at a time may use the connection.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (links == LinkRule::refuse) flags |= SQLITE_OPEN_NOFOLLOW;
  int rc = sqlite3_open_v2(path.c_str(), &connection.db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails, and the message is copied from it
    // before the Connection's destructor closes it. Without a handle, only the code can be put
    // into words.
    std::string message = connection.db_ ? sqlite3_errmsg(connection.db_) : sqlite3_errstr(rc);
    return std::unexpected(Failure(std::move(message), kind_of(rc)));
  }
  sqlite3_extended_result_codes(connection.db_, 0);
  // A database file may come from elsewhere (a channel's `.context` travels with its folder): its
  // schema may not corrupt the file through writable_schema and the like, nor call functions or
  // virtual tables that are not marked safe from its triggers and views.
  sqlite3_db_config(connection.db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(connection.db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return connection;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      damage_(std::exchange(other.damage_, std::nullopt)),
      cache_(std::move(other.cache_)) {
  // A moved-from container need not be empty; clearing it keeps the source's close from finalizing
  // statements that belong here now.
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    damage_ = std::exchange(other.damage_, std::nullopt);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Statements go before the handle, because sqlite3_close_v2 keeps the database open behind the
  // scenes while any of them is left.
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::expected<void, Failure> Connection::exec(const char* sql) {
  char* message = nullptr;
  // Runs several statements parted by semicolons and stops at the first that fails, which
  // Savepoint::rollback relies on.
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return std::unexpected(noted(Failure(std::move(text), kind_of(rc))));
}

std::expected<Query, Failure> Connection::prepare(const std::string& sql) {
  auto found = cache_.find(sql);
  // Equal SQL text lends the same statement, so two Queries of one text must not be in use at
  // once: they would share one cursor and one set of bindings.
  if (found != cache_.end()) return Query(this, found->second);
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(noted(Failure(sqlite3_errmsg(db_), kind_of(rc))));
  // Blank text or a lone comment compiles without error but yields no statement.
  if (!statement) return std::unexpected(Failure("empty statement"));
  // Entries stay until close, so changing values belong in bindings; written into the SQL, each
  // would add a statement.
  cache_.emplace(sql, statement);
  return Query(this, statement);
}

// Autocommit is also off inside a savepoint opened without a transaction.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

Failure Connection::noted(Failure failure) {
  if (failure.damaged() && !damage_) damage_ = failure.text;
  return failure;
}

Failure Connection::last_failure() const {
  return Failure(sqlite3_errmsg(db_), kind_of(sqlite3_errcode(db_)));
}

// ---- Transaction ----

std::expected<Transaction, Failure> Transaction::begin(Connection& db) {
  // DEFERRED takes no lock yet, so a busy failure can come from the first read or write instead of
  // from here.
  if (auto begun = db.exec("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // After some errors SQLite has already rolled back by itself, and a second ROLLBACK would fail.
  if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

std::expected<void, Failure> Transaction::commit() {
  auto done = db_->exec("COMMIT");
  if (!done) {
    // A busy COMMIT leaves the transaction open. It is rolled back here, so a caller who tries
    // again must repeat all of its work, not just the commit.
    if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
    db_ = nullptr;
    return done;
  }
  db_ = nullptr;
  return {};
}

std::expected<void, Failure> Connection::create_fts5_function(const char* name,
                                                              fts5_extension_function body) {
  fts5_api* api = nullptr;
  {
    // FTS5 writes the address of its interface into the pointer bound here. The inner block ends
    // the Query, and so resets the statement, before the function is registered.
    auto query = prepare("SELECT fts5(?1)");
    if (!query) return std::unexpected(query.error());
    query->bind_pointer(1, &api, "fts5_api_ptr");
    if (auto row = query->step(); !row) return std::unexpected(row.error());
  }
  if (!api || api->iVersion < 2) return std::unexpected(Failure("FTS5 is not available"));
  if (api->xCreateFunction(api, name, nullptr, body, nullptr) != SQLITE_OK) {
    return std::unexpected(last_failure());
  }
  return {};
}

// ---- Savepoint ----

std::expected<Savepoint, Failure> Savepoint::begin(Connection& db, std::string name) {
  if (!is_plain_identifier(name)) return std::unexpected(Failure("invalid savepoint name " + name));
  if (auto begun = db.exec(("SAVEPOINT " + name).c_str()); !begun) {
    return std::unexpected(begun.error());
  }
  return Savepoint(&db, std::move(name));
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)) {}

Savepoint::~Savepoint() {
  if (db_) (void)rollback();
}

std::expected<void, Failure> Savepoint::release() {
  // The pointer is given up before the call, so the destructor does nothing more even if RELEASE
  // fails; release or rollback may be called once at most.
  Connection* db = std::exchange(db_, nullptr);
  return db->exec(("RELEASE " + name_).c_str());
}

std::expected<void, Failure> Savepoint::rollback() {
  Connection* db = std::exchange(db_, nullptr);
  // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it takes it
  // off the stack.
  return db->exec(("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str());
}

}  // namespace tavlen::base
