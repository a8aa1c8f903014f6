#pragma once
// The task tree behind the main window, without widgets: the converting node (running and
// interrupted tasks), one node per category (finished tasks), and the tasks themselves with their
// converters, statuses, list captions and logs. Views watch it through TTaskViews; everything here
// lives on the main thread (a converter's log lines are handed over to it in order).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "host/Host.h"
#include "tasks/Configuration.h"
#include "tasks/ConversionSettings.h"
#include "util/StringList.h"

namespace tidefin {

class TNodeObject;
class TConvertingNode;
class TConvertedNode;
class TAVTask;
class TConvertingTask;
class TTaskTree;
class TPersistentManager;

using TDateTime = std::chrono::system_clock::time_point;

struct TColumn {
  std::string caption;
  int width = 0;
};

// What the front end shows of the tree. Every call comes on the main thread.
class TTaskViews {
 public:
  virtual ~TTaskViews() = default;
  // The task list now shows `node`: its rows are gone and its columns are these.
  virtual void ListShown(TNodeObject& /*node*/, const std::vector<TColumn>& /*columns*/) {}
  virtual void RowAdded(TAVTask& /*task*/) {}
  // The texts of the task's row changed (progress, status).
  virtual void RowRefreshed(TAVTask& /*task*/) {}
  // The task's row goes away (the task itself may be released right after).
  virtual void RowRemoved(TAVTask& /*task*/) {}
  // The current task's log changed; show task.Log().
  virtual void LogChanged(TAVTask& /*task*/) {}
  // A task completed with the alert switched on: announce the converted file.
  virtual void CompletionAlert(const std::string& /*target_file*/) {}
};

class TNodeObject {
 public:
  explicit TNodeObject(TTaskTree& tree);
  virtual ~TNodeObject();
  TNodeObject(const TNodeObject&) = delete;
  TNodeObject& operator=(const TNodeObject&) = delete;

  TTaskTree& Tree() const { return tree_; }

  virtual std::string GetCaption(int column) = 0;
  virtual int GetImageIndex() const { return -1; }
  virtual std::string GetInformation() const { return {}; }
  virtual void Edit() {}
  virtual void Delete(bool /*delete_source*/, bool /*delete_target*/) {}
  // Shows this node's tasks in the task list (through the views).
  virtual void LoadTaskList() {}

  // The node's tasks, in list order. The node owns them.
  const std::vector<std::unique_ptr<TAVTask>>& Tasks() const { return tasks_; }
  TAVTask* AddTask(std::unique_ptr<TAVTask> task);
  // Takes a task out of the list (nullptr when it is not there).
  std::unique_ptr<TAVTask> TakeTask(const TAVTask* task);
  // Releases every task, the last one first.
  void ClearTasks();
  // True when one of the tasks is stRunning or stWaiting (a waiting one is going to run).
  bool AnyRunning() const;

  // Explorer structure: categories hold their sub-categories.
  TNodeObject* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TNodeObject>>& Children() const { return children_; }
  TNodeObject* AddChild(std::unique_ptr<TNodeObject> child);
  std::unique_ptr<TNodeObject> TakeChild(const TNodeObject* child);

 protected:
  std::vector<std::unique_ptr<TAVTask>> tasks_;

 private:
  TTaskTree& tree_;
  TNodeObject* parent_ = nullptr;
  std::vector<std::unique_ptr<TNodeObject>> children_;
};

// The node of the tasks that run, are paused, or were interrupted.
class TConvertingNode : public TNodeObject {
 public:
  using TNodeObject::TNodeObject;

  std::string GetCaption(int column) override;
  int GetImageIndex() const override { return 0; }
  // Ten columns; the first call also loads the interrupted tasks from the database.
  void LoadTaskList() override;
  static const std::vector<TColumn>& ListColumns();

  // Creates a task on the request and stores it; starts it when the limit on conversions at once
  // allows, otherwise it waits (stWaiting). Returns the task (owned by the node).
  TConvertingTask& NewConversion(const TConversionSettings& settings);

  // The tasks that hold a place under the limit: running and paused ones.
  size_t ActiveCount() const;
  // Starts waiting tasks, in the order they were added, while the limit leaves room. Called
  // whenever a place may have come free and when the limit changes. A task that cannot start
  // becomes stError and the error is shown; the next one is tried.
  void StartWaiting();

  // The targets of the interrupted tasks (a killed run may have left its new file beside one).
  std::vector<std::string> InterruptedTargets() const;

  bool Loaded() const { return loaded_; }
  void SetLoaded(bool v) { loaded_ = v; }

 private:
  bool HasRoom() const;

  bool loaded_ = false;
  bool starting_ = false;
};

// One category: a name, an output folder and the finished tasks filed under it.
class TConvertedNode : public TNodeObject {
 public:
  static constexpr int64_t kRootCategoryId = 1;

  TConvertedNode(TTaskTree& tree, int64_t category_id, std::string name, std::string folder);

  std::string GetCaption(int column) override;
  int GetImageIndex() const override { return 1; }
  // Seven columns; reads which finished tasks the category holds (newest first) and lists the
  // first page of them.
  void LoadTaskList() override;
  static const std::vector<TColumn>& ListColumns();

  // Finished tasks are listed a page at a time: a category may hold years of them.
  static constexpr size_t kListPage = 200;
  // The finished tasks the category held when its list was loaded, and how many of them are
  // listed so far.
  size_t TaskCount() const { return ids_.size(); }
  size_t FetchedCount() const { return fetched_; }
  bool CanFetchMore() const { return fetched_ < ids_.size(); }
  // Lists the next `count` of them after the ones listed (a row added for each).
  void FetchMore(size_t count = kListPage);

  int64_t CategoryId() const { return category_id_; }
  void SetCategoryId(int64_t v) { category_id_ = v; }
  const std::string& Category() const { return category_; }
  void SetCategory(const std::string& v) { category_ = v; }
  const std::string& Folder() const { return folder_; }
  void SetFolder(const std::string& v) { folder_ = v; }
  bool IsRoot() const { return category_id_ == kRootCategoryId; }

 private:
  std::string folder_;
  int64_t category_id_ = 0;
  std::string category_;
  std::vector<int64_t> ids_;
  size_t fetched_ = 0;
};

class TAVTask : public TNodeObject {
 public:
  // The log keeps the newest lines only.
  static constexpr size_t kMaxLogLines = 51;

  TAVTask(TTaskTree& tree, std::unique_ptr<TConversionSettings> settings);
  ~TAVTask() override;

  // The converter is made when first asked for: a listed task that never runs needs none.
  TAVConverter& Converter() const;
  bool HasConverter() const { return converter_ != nullptr; }
  // The complete request. A task listed from the database holds only what its row shows (see
  // ListedSettings) until this is first asked for; then the request is read from the database.
  TConversionSettings& Settings();
  const TConversionSettings& Settings() const;
  // What the task list shows: every value of the request except its option set, which may not
  // have been read (use Settings for it).
  TConversionSettings& ListedSettings() { return *settings_; }
  const TConversionSettings& ListedSettings() const { return *settings_; }
  // Marks the request as read without its option set (the database reads it on demand).
  void SetSettingsListed(bool v) { settings_listed_ = v; }
  bool SettingsListed() const { return settings_listed_; }

  TDateTime Date() const { return date_; }
  void SetDate(TDateTime v) { date_ = v; }
  int64_t TargetSize() const { return target_size_; }
  void SetTargetSize(int64_t v) { target_size_ = v; }
  TAVTaskStatus Status() const { return status_; }
  void SetStatus(TAVTaskStatus v) { status_ = v; }
  int64_t ID() const { return id_; }
  void SetID(int64_t v) { id_ = v; }
  const std::string& Comment() const { return comment_; }
  void SetComment(const std::string& v) { comment_ = v; }
  int64_t CategoryId() const { return category_id_; }
  void SetCategoryId(int64_t v) { category_id_ = v; }
  bool IsConverted() const { return is_converted_; }
  void SetIsConverted(bool v) { is_converted_ = v; }
  // An stError task whose run an error ended (its log says why), as opposed to one interrupted
  // by the program's end.
  bool Failed() const { return failed_; }
  void SetFailed(bool v) { failed_ = v; }
  const TStringList& Log() const;
  void SetLog(const TStringList& v) {
    log_text_.reset();
    log_.Assign(v);
  }
  // The log as stored, split into its lines only when it is first asked for (a list of many tasks
  // shows none of their logs).
  void SetLogText(std::string text) {
    log_.Clear();
    log_text_ = std::move(text);
  }
  // The node whose task list holds the task.
  TNodeObject* Category() const { return category_; }
  void SetCategory(TNodeObject* v) { category_ = v; }

  int GetImageIndex() const override { return static_cast<int>(status_); }

  // The lifecycle. The base class only changes the status; TConvertingTask drives the converter.
  // Wait holds a new task back until the limit on conversions at once lets it start.
  virtual void Wait();
  virtual void Start();
  virtual void Pause();
  virtual void Resume();
  virtual void Stop();

  // Removes the task from the database and from its node, deleting the chosen files. A task that
  // is running or paused cannot be deleted (stop it first).
  void Delete(bool delete_source, bool delete_target) override;
  // Empties the log, shows the empty log and clears it in the database.
  void ClearLog();
  // Makes the task the current one of the info view and shows its log.
  void LoadTaskInfo();
  static const std::vector<TColumn>& InfoColumns();

  bool ConvertedIsValid() const;
  bool CanOpenSource() const;
  std::string GetTargetProfileText() const { return settings_->Profile(); }
  // Running or paused (a converter run belongs to it), or waiting for one.
  bool IsActive() const {
    return status_ == stRunning || status_ == stPaused || status_ == stWaiting;
  }

 protected:
  // Repaints the row when the task's node is the one on screen.
  void RefreshRow();
  void ResetLog();
  // Appends a log line (trimmed), keeping the newest 51 lines, and shows the log.
  void AddLogLine(const std::string& text);
  // Disconnects the converter's events and releases it (stopping a run that still goes).
  void ReleaseConverter();
  // Connects a new converter's events to the task.
  virtual void ConnectConverter(TAVConverter& /*converter*/) {}

 private:
  mutable std::unique_ptr<TAVConverter> converter_;
  mutable std::unique_ptr<TConversionSettings> settings_;
  mutable bool settings_listed_ = false;
  TDateTime date_{};
  int64_t target_size_ = 0;
  TAVTaskStatus status_ = stError;
  int64_t id_ = 0;
  std::string comment_;
  int64_t category_id_ = 0;
  bool is_converted_ = false;
  bool failed_ = false;
  mutable TStringList log_;
  mutable std::optional<std::string> log_text_;
  TNodeObject* category_ = nullptr;
};

// The one concrete task: running, interrupted and finished tasks alike.
class TConvertingTask : public TAVTask {
 public:
  TConvertingTask(TTaskTree& tree, std::unique_ptr<TConversionSettings> settings);
  ~TConvertingTask() override;

  // Ten columns for running tasks, seven for converted ones; other columns give "".
  std::string GetCaption(int column) override;

  void Wait() override;
  void Start() override;
  void Pause() override;
  void Resume() override;
  void Stop() override;

  // Not used by the system (the converter's figures are shown instead).
  int64_t UsedTime() const { return used_time_; }
  int64_t LeftTime() const { return left_time_; }
  double Percent() const { return percent_; }

  // The converter's events (public so that a front end or a test can see what they do).
  void ConverterProgress();
  void ConverterLog(int level, const std::string& text);  // any thread
  void ConverterComplete();

 private:
  // Moves the finished task out of the converting node: into its category's list when that is on
  // screen, otherwise released. The task may be gone afterwards.
  void FileUnderCategory();
  struct LogInbox;
  static void PostLogLine(const std::shared_ptr<LogInbox>& inbox, Host& host, const std::string& text);
  // Takes the log lines that arrived from the worker into the log, in order.
  void DrainLog();
  void ConnectConverter(TAVConverter& converter) override;

  std::shared_ptr<LogInbox> inbox_;
  int64_t used_time_ = 0;
  int64_t left_time_ = 0;
  double percent_ = 0;
};

// One row of the category table: a new node and the parent the row names (none: no value).
struct TCategoryRow {
  std::unique_ptr<TConvertedNode> node;
  std::optional<int64_t> parent;
};

// The explorer: the converting node and the category tree, which node's list is on screen, which
// task's log is shown, and what the tasks need around them (host, configuration, database).
class TTaskTree {
 public:
  TTaskTree(Host& host, TAVConfiguration& configuration, TPersistentManager& db);
  ~TTaskTree();
  TTaskTree(const TTaskTree&) = delete;
  TTaskTree& operator=(const TTaskTree&) = delete;

  Host& GetHost() const { return host_; }
  TAVConfiguration& Configuration() const { return configuration_; }
  TPersistentManager& Db() const { return db_; }
  TTaskViews* Views() const { return views_; }
  void SetViews(TTaskViews* views) { views_ = views; }

  // Creates the converting node and reads the category tree from the database (once).
  void BuildTree();
  TConvertingNode& ConvertingNode() { return *converting_; }
  TConvertedNode* RootCategory() const { return root_; }
  const std::vector<std::unique_ptr<TNodeObject>>& TopCategories() const { return categories_; }
  TConvertedNode* FindCategory(int64_t category_id) const;

  // The node whose list is on screen (nullptr: none); selecting one loads its list.
  void SelectNode(TNodeObject* node);
  TNodeObject* SelectedNode() const { return selected_; }
  // The task whose log is on screen (nullptr: none).
  void SelectTask(TAVTask* task);
  TAVTask* CurrentTask() const { return current_task_; }

  // Category actions: a new category under `parent` (nullptr: top level), new name and folder,
  // and deletion of a category with every category below it (never the root).
  TConvertedNode& NewCategory(TConvertedNode* parent, const std::string& name, const std::string& folder);
  void UpdateCategory(TConvertedNode& node, const std::string& name, const std::string& folder);
  void DeleteCategory(TConvertedNode& node);

  // Called by nodes and tasks as they go.
  void Forget(const TNodeObject* object);

 private:
  void ArrangeCategories(std::vector<TCategoryRow> rows);

  Host& host_;
  TAVConfiguration& configuration_;
  TPersistentManager& db_;
  TTaskViews* views_ = nullptr;
  std::unique_ptr<TConvertingNode> converting_;
  std::vector<std::unique_ptr<TNodeObject>> categories_;
  TConvertedNode* root_ = nullptr;
  TNodeObject* selected_ = nullptr;
  TAVTask* current_task_ = nullptr;
  bool built_ = false;
};

// Texts of the task list.
std::string StatusName(
    TAVTaskStatus status);  // "running", "paused", "interrupted", "finished", "waiting"
// The task's status as listed: StatusName, or "error" for a task whose run failed.
std::string StatusText(const TAVTask& task);
// A bit rate with grouped thousands and one or two decimals: "0.32", "1,234.5".
std::string FormatBitrate(double kbits);
// The time a run still needs, as hours:minutes:seconds, or "--" until its first progress tells.
std::string FormatLeftTime(const TAVConverter& converter);
// A date in the locale's short date and long time form ("" for none).
std::string FormatDateTime(TDateTime date);

}  // namespace tidefin
