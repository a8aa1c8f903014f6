/*
 * Wraps the SQLite C API in two owners. The connection opens only a regular file, with a lock wait
 * and extended result codes. Statements are prepared from it and bound by 0-based index. Every
 * code other than OK, ROW or DONE becomes an exception carrying SQLite's message, and lock
 * failures become SqliteBusyError so callers can tell a wait that timed out from other errors.
 */
#include "SqliteDb.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

[[noreturn]] void Throw(int rc, const std::string& message) {
  const std::string text = fmt::format("SQLiteExecute error: {}", message);
  // Extended result codes are on for every connection, so only the low byte holds the primary
  // code. For example, SQLITE_BUSY_SNAPSHOT masks to SQLITE_BUSY.
  if ((rc & 0xff) == SQLITE_BUSY) throw SqliteBusyError(text);
  throw Error(text);
}

[[noreturn]] void Fail(sqlite3* db, int rc) {
  // With a handle, the connection's last error message is used. Without one, the generic text for
  // the code is used.
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  Throw(rc, message ? message : sqlite3_errstr(rc));
}

// How long a statement waits for another process (the desktop application and the command-line
// tool share the file) to release its lock.
constexpr int kBusyTimeoutMs = 10000;

}  // namespace

// ---- statements ----

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db), stmt_(nullptr, &sqlite3_finalize) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  // The handle is owned before anything can throw, so whatever prepare returned is finalized by
  // the unique_ptr.
  stmt_.reset(stmt);
  if (rc != SQLITE_OK) Fail(db_, rc);
  // Text holding only whitespace or comments prepares with OK but yields no statement. It is
  // refused here, so later calls never act on a null handle.
  if (!stmt) throw Error("SQLiteExecute error: empty statement");
}

void SqliteStatement::Check(int rc) const {
  if (rc != SQLITE_OK) Fail(db_, rc);
}

int SqliteStatement::ParameterCount() const { return sqlite3_bind_parameter_count(stmt_.get()); }

void SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call. SQLite
  // numbers parameters from 1, hence index + 1.
  Check(sqlite3_bind_text64(stmt_.get(), index + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::Bind(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_.get(), index + 1, static_cast<sqlite3_int64>(value)));
}

void SqliteStatement::BindNull(int index) { Check(sqlite3_bind_null(stmt_.get(), index + 1)); }

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code throws (for example BUSY after the timeout, or a constraint failure). Fail
  // never returns, so no value is needed here.
  Fail(db_, rc);
}

void SqliteStatement::Run() {
  // Any rows the statement yields are stepped past and dropped.
  while (Step()) {
  }
}

int SqliteStatement::ColumnIndex(std::string_view name) const {
  const int n = sqlite3_column_count(stmt_.get());
  for (int i = 0; i < n; ++i)
    if (const char* c = sqlite3_column_name(stmt_.get(), i); c && SameText(c, name)) return i;
  return -1;
}

int SqliteStatement::Column(std::string_view name) const {
  const int i = ColumnIndex(name);
  if (i < 0) FailAssertion("tasks/SqliteDb", fmt::format("no column {}", name));
  return i;
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }

std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::string_view SqliteStatement::TextView(int column) const {
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), column))};
}

int64_t SqliteStatement::Integer(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

// ---- connection ----

SqliteDb::SqliteDb(const std::string& file_name, bool create, bool read_only)
    : file_name_(file_name), db_(nullptr, &sqlite3_close_v2) {
  // A device or a pipe under the database's name would be read without end or wait for a writer
  // for ever: only a regular file (or none, to be created) is opened.
  struct stat st {};
  // A failed stat (no file yet) passes through, so a missing file can still be created.
  if (::stat(file_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw Error(fmt::format("Database {} is not a regular file", file_name));
  sqlite3* db = nullptr;
  // FULLMUTEX serialises use of the connection across threads. CREATE is only added when writing
  // is allowed.
  const int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX |
                    (create && !read_only ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(file_name.c_str(), &db, flags, nullptr);
  // The handle is owned before rc is checked: SQLite may hand one back even on failure. It must
  // then be closed, and Fail reads its message.
  db_.reset(db);
  if (rc != SQLITE_OK) Fail(db, rc);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
}

void SqliteDb::Execute(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it.
    const std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    Throw(rc, text);
  }
}

int64_t SqliteDb::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_.get()); }

}  // namespace tidefin
