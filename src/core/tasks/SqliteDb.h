#pragma once
// A small owner of the SQLite C API: one connection and its prepared statements. Values always
// travel as bound parameters; failures raise Error with SQLite's own message.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tidefin {

// SQLite gave up waiting for another connection's lock (after the connection's busy timeout).
class SqliteBusyError : public Error {
 public:
  using Error::Error;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);

  // The number of parameters ("?") that the statement text declares.
  int ParameterCount() const;
  // Parameters are numbered from 0 in order of appearance.
  void Bind(int index, std::string_view text);
  void Bind(int index, int64_t value);
  void BindNull(int index);

  // Runs the statement up to its next row: true when a row is ready, false when it is done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();

  // The column of the current rows with that name (any letter case), -1 when absent.
  int ColumnIndex(std::string_view name) const;
  bool IsNull(int column) const;
  std::string Text(int column) const;
  // The column's text without a copy: valid until the next Step or the statement's end.
  std::string_view TextView(int column) const;
  int64_t Integer(int column) const;
  // By column name; a missing column is a programming error.
  bool IsNull(std::string_view name) const { return IsNull(Column(name)); }
  std::string Text(std::string_view name) const { return Text(Column(name)); }
  int64_t Integer(std::string_view name) const { return Integer(Column(name)); }

 private:
  int Column(std::string_view name) const;
  void Check(int rc) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt_;
};

class SqliteDb {
 public:
  // Opens the database file; `create` allows a missing file to be created; `read_only` opens it
  // for reading only (for a file the user may not write).
  SqliteDb(const std::string& file_name, bool create, bool read_only = false);

  SqliteStatement Prepare(std::string_view sql) { return SqliteStatement(db_.get(), sql); }
  // Runs statements without parameters (schema set-up).
  void Execute(const std::string& sql);
  int64_t LastInsertRowId() const;
  const std::string& FileName() const { return file_name_; }

 private:
  std::string file_name_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_;
};

}  // namespace tidefin
