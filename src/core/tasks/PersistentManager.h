#pragma once
// The task database "av.cfg": one row per task in "Conversions", one per category in
// "Categories". Every statement the system runs against it is here. Ids that are put into a
// statement's text are integers we hold; names, paths, settings and logs always travel as bound
// parameters, and each statement's parameter count is checked against what its operation binds.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tasks/SqliteDb.h"
#include "tasks/TaskNodes.h"

namespace tidefin {

class TPersistentManager {
 public:
  // Opens the database file, creating it (with its folder, both tables and the root category,
  // ID 1 and Parent -1, named `root_name` with the folder `root_folder`) when it is missing.
  TPersistentManager(const std::string& file_name, const std::string& root_name, const std::string& root_folder);
  // Opens an existing database file for reading only: what lists tasks and categories works on a
  // file the user may not write (every write raises Error).
  struct ReadOnly {};
  TPersistentManager(const std::string& file_name, ReadOnly);

  // The application-data folder's "av.cfg".
  static std::string DefaultFileName();
  // The root category's name in a new database.
  static const char* const kRootCategoryName;

  // The clock that dates finished tasks (tests replace it).
  void SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }
  // Told once when the record of a completed run has to wait for another program's lock; the
  // record waits for as long as the lock holds.
  void SetWaitNotice(std::function<void(const std::string&)> notice) { wait_notice_ = std::move(notice); }

  void NewDbTask(TAVTask& task);
  // Marks the task finished with its settings, date, category and log. A category that no longer
  // exists is replaced by the root (also in the task).
  void FinishDbTask(TAVTask& task);
  // Records a run that an error ended: the task stays converting (listed as stError at the next
  // start) with its settings and its log, which tells why.
  void FailDbTask(const TAVTask& task);
  void ClearLog(const TAVTask& task);
  void DeleteTask(const TAVTask& task);
  // Interrupted tasks (Converting = 1) into the converting node, as stError. A row whose settings
  // cannot be read is left out and reported once in the error box with the others still loaded.
  void LoadConvertingTask(TConvertingNode& node);
  // The ids of the category's finished tasks, newest first.
  std::vector<int64_t> ConvertedTaskIds(int64_t category_id);
  // Appends the tasks of these ids to the node, in this order, as listed tasks (their option sets
  // are read when first needed). A row that is gone is skipped; one that cannot be read is
  // reported.
  void LoadTasksById(TNodeObject& node, const std::vector<int64_t>& ids, bool converted,
                     int64_t category_id);
  // A task's complete request, read from its row (Error when the row is gone or unreadable).
  std::unique_ptr<TConversionSettings> LoadSettings(int64_t id);
  // Every category row, as new nodes in ID order (the tree arranges them).
  std::vector<TCategoryRow> LoadCategories(TTaskTree& tree);
  // Stores a new category under `parent_id` and gives the node its id.
  void NewCategory(TConvertedNode& node, int64_t parent_id);
  void UpdateCategory(const TConvertedNode& node);
  // Deletes the category's row and its finished tasks' rows (not their files); refuses the root.
  void DeleteCategory(const TConvertedNode& node);
  // Deletes a category tree's rows and its finished tasks' rows in one transaction (all or none);
  // refuses the root.
  void DeleteCategories(const std::vector<const TConvertedNode*>& nodes);

  SqliteDb& Connection() { return db_; }

  // Prepares one of the statements: checks that its text declares `expected` parameters (a
  // mismatch is an assertion error naming this unit); the caller binds them and runs it.
  SqliteStatement Query(const std::string& sql, int expected);

  // Stored form of ConvertedDate: UTC "YYYY-MM-DD HH:MM:SS.ffffff", which sorts chronologically.
  static std::string FormatStoredDate(TDateTime date);
  static TDateTime ParseStoredDate(const std::string& text);

 private:
  void CreateSchema(const std::string& root_name, const std::string& root_folder);
  // Runs `work` in one transaction: all of it is stored, or none when it throws.
  void InTransaction(const std::function<void()>& work);
  // Runs `write` until no other connection's lock stands in its way.
  void WriteWhenUnlocked(const TAVTask& task, const std::function<void()>& write);
  // Builds tasks from the rows of a select on Conversions; returns the read errors.
  // Rows of the columns kListedColumns names: ID, ConvertSettings, ConvertedDate and Log; the
  // settings are read without their option set where it can be cut out.
  std::vector<std::string> ReadTasks(SqliteStatement& q, TNodeObject& node, bool converted,
                                     int64_t category_id);
  std::unique_ptr<TAVTask> ReadTask(SqliteStatement& q, TNodeObject& node, bool converted,
                                    int64_t category_id);

  SqliteDb db_;
  std::function<TDateTime()> clock_;
  std::function<void(const std::string&)> wait_notice_;
};

}  // namespace tidefin
