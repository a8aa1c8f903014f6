#include "TaskNodes.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "tasks/OutputLength.h"
#include "tasks/PersistentManager.h"
#include "tasks/TargetNames.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnit = "tasks/TaskNodes";

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string KBytes(int64_t bytes) { return fmt::format("{}KB", bytes / 1024); }

// Takes one element out of a list of owned objects (nullptr when it is not there).
template <class T, class U>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const U* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const auto& p) { return p.get() == item; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<T> owned = std::move(*it);
  list.erase(it);
  return owned;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

}  // namespace

// ---- texts ----

std::string StatusName(TAVTaskStatus status) {
  switch (status) {
    case stRunning:
      return "running";
    case stPaused:
      return "paused";
    case stError:
      return "interrupted";
    case stFinished:
      return "finished";
    case stWaiting:
      return "waiting";
  }
  return "";
}

std::string StatusText(const TAVTask& task) {
  return task.Status() == stError && task.Failed() ? "error" : StatusName(task.Status());
}

std::string FormatBitrate(double kbits) {
  if (!std::isfinite(kbits)) kbits = 0;
  const int64_t hundredths = RoundHalfEven(std::fabs(kbits) * 100.0);
  const int64_t whole = hundredths / 100;
  const int64_t fraction = hundredths % 100;
  // Grouped thousands; values below one keep their 0 before the point.
  std::string digits = std::to_string(whole);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), 1, ',');
  const std::string decimals = fraction % 10 == 0 ? std::to_string(fraction / 10) : fmt::format("{:02}", fraction);
  return fmt::format("{}{}.{}", kbits < 0 && hundredths != 0 ? "-" : "", digits, decimals);
}

std::string FormatLeftTime(const TAVConverter& converter) {
  return converter.Progress() > 0 ? FormatHMS(converter.GetLeftTime()) : "--";
}

std::string FormatDateTime(TDateTime date) {
  if (date == TDateTime{}) return {};
  const time_t t = std::chrono::system_clock::to_time_t(date);
  tm local{};
  localtime_r(&t, &local);
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, "%x %X", &local);
  return std::string(buffer, n);
}

// ---- TNodeObject ----

TNodeObject::TNodeObject(TTaskTree& tree) : tree_(tree) {}

TNodeObject::~TNodeObject() {
  ClearTasks();
  // The nodes below are taken out level by level and released deepest first, so that however
  // deep the branch is, no node releases another from inside its own release.
  std::vector<std::unique_ptr<TNodeObject>> below;
  below.swap(children_);
  for (size_t i = 0; i < below.size(); ++i) {
    TNodeObject* node = below[i].get();
    for (auto& child : node->children_) below.push_back(std::move(child));
    node->children_.clear();
  }
  while (!below.empty()) below.pop_back();
  tree_.Forget(this);
}

TAVTask* TNodeObject::AddTask(std::unique_ptr<TAVTask> task) {
  task->SetCategory(this);
  tasks_.push_back(std::move(task));
  return tasks_.back().get();
}

std::unique_ptr<TAVTask> TNodeObject::TakeTask(const TAVTask* task) { return TakeOut(tasks_, task); }

void TNodeObject::ClearTasks() {
  // Take each task out before releasing it: a converter that is still running is stopped on the
  // way, and the main-thread work done meanwhile may touch this list.
  while (!tasks_.empty()) {
    std::unique_ptr<TAVTask> task = std::move(tasks_.back());
    tasks_.pop_back();
  }
}

bool TNodeObject::AnyRunning() const {
  return std::any_of(tasks_.begin(), tasks_.end(), [](const auto& t) {
    return t->Status() == stRunning || t->Status() == stWaiting;
  });
}

TNodeObject* TNodeObject::AddChild(std::unique_ptr<TNodeObject> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::unique_ptr<TNodeObject> TNodeObject::TakeChild(const TNodeObject* child) {
  std::unique_ptr<TNodeObject> owned = TakeOut(children_, child);
  if (owned) owned->parent_ = nullptr;
  return owned;
}

// ---- TConvertingNode ----

std::string TConvertingNode::GetCaption(int) { return "正在转换"; }

const std::vector<TColumn>& TConvertingNode::ListColumns() {
  static const std::vector<TColumn> columns = {
      {"文件", 150},     {"大小", 100}, {"目标", 150},     {"目标大小", 100}, {"目标输出配置", 100},
      {"时长", 60},      {"进度", 70},  {"比特率(kbs)", 70}, {"剩余时间", 70}, {"已用时间", 70},
  };
  return columns;
}

void TConvertingNode::LoadTaskList() {
  TTaskTree& tree = Tree();
  if (tree.Views()) tree.Views()->ListShown(*this, ListColumns());
  if (!loaded_) {
    tree.Db().LoadConvertingTask(*this);
    loaded_ = true;
  }
  for (const auto& task : tasks_)
    if (tree.Views()) tree.Views()->RowAdded(*task);
}

std::vector<std::string> TConvertingNode::InterruptedTargets() const {
  std::vector<std::string> targets;
  for (const auto& task : tasks_)
    if (task->Status() == stError) targets.push_back(task->ListedSettings().TargetFile());
  return targets;
}

TConvertingTask& TConvertingNode::NewConversion(const TConversionSettings& settings) {
  TTaskTree& tree = Tree();
  auto copy = std::make_unique<TConversionSettings>();
  copy->Assign(settings);
  // The task is stored with absolute paths, so that whoever lists it later can open its files
  // whatever folder it was filed from. Names the libraries read in their own way stay as given.
  auto is_file_name = [](const std::string& name) {
    return !name.empty() && name.find("://") == std::string::npos && !name.starts_with("stream:");
  };
  if (copy->SourceType() == stFile && copy->ConvertOptions().InputFormat().empty() &&
      is_file_name(copy->SourceFile()))
    copy->SetSourceFile(AbsoluteFilePath(copy->SourceFile()));
  if (is_file_name(copy->TargetFile())) copy->SetTargetFile(AbsoluteFilePath(copy->TargetFile()));
  auto owned = std::make_unique<TConvertingTask>(tree, std::move(copy));
  TConvertingTask& task = *owned;
  task.SetCategoryId(settings.CategoryId());
  AddTask(std::move(owned));
  const bool shown = tree.SelectedNode() == this;
  if (shown && tree.Views()) tree.Views()->RowAdded(task);
  // Recorded before it starts: a conversion never runs without its row.
  try {
    tree.Db().NewDbTask(task);
  } catch (...) {
    if (shown && tree.Views()) tree.Views()->RowRemoved(task);
    TakeTask(&task);
    throw;
  }
  if (HasRoom())
    task.Start();
  else
    task.Wait();
  return task;
}

size_t TConvertingNode::ActiveCount() const {
  return static_cast<size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const auto& t) {
    return t->Status() == stRunning || t->Status() == stPaused;
  }));
}

bool TConvertingNode::HasRoom() const {
  const TTaskTree& tree = Tree();
  const int limit = tree.Configuration().ConversionLimit(tree.GetHost().ProcessorCount());
  return limit <= 0 || ActiveCount() < static_cast<size_t>(limit);
}

void TConvertingNode::StartWaiting() {
  // A start may serve the main thread while it waits (an error box), and that may end another
  // run: one pass at a time, the inner call leaves the work to the loop below.
  if (starting_) return;
  starting_ = true;
  std::string errors;
  while (HasRoom()) {
    const auto it = std::find_if(tasks_.begin(), tasks_.end(),
                                 [](const auto& t) { return t->Status() == stWaiting; });
    if (it == tasks_.end()) break;
    try {
      (*it)->Start();
    } catch (const std::exception& e) {
      errors += errors.empty() ? e.what() : fmt::format("\n{}", e.what());
    }
  }
  starting_ = false;
  if (!errors.empty()) Tree().GetHost().ShowErrorBox(errors);
}

// ---- TConvertedNode ----

TConvertedNode::TConvertedNode(TTaskTree& tree, int64_t category_id, std::string name, std::string folder)
    : TNodeObject(tree), folder_(std::move(folder)), category_id_(category_id), category_(std::move(name)) {}

std::string TConvertedNode::GetCaption(int) { return category_; }

const std::vector<TColumn>& TConvertedNode::ListColumns() {
  static const std::vector<TColumn> columns = {
      {"文件", 150}, {"大小", 100}, {"目标", 150}, {"目标大小", 100}, {"目标输出配置", 100}, {"时长", 60}, {"日期", 120},
  };
  return columns;
}

void TConvertedNode::LoadTaskList() {
  TTaskTree& tree = Tree();
  if (tree.Views()) tree.Views()->ListShown(*this, ListColumns());
  ClearTasks();
  ids_ = tree.Db().ConvertedTaskIds(category_id_);
  fetched_ = 0;
  FetchMore(kListPage);
}

void TConvertedNode::FetchMore(size_t count) {
  const size_t end = std::min(ids_.size(), fetched_ + count);
  if (end <= fetched_) return;
  const std::vector<int64_t> page(ids_.begin() + static_cast<std::ptrdiff_t>(fetched_),
                                  ids_.begin() + static_cast<std::ptrdiff_t>(end));
  fetched_ = end;
  const size_t before = tasks_.size();
  TTaskTree& tree = Tree();
  tree.Db().LoadTasksById(*this, page, true, category_id_);
  if (tree.Views())
    for (size_t i = before; i < tasks_.size(); ++i) tree.Views()->RowAdded(*tasks_[i]);
}

// ---- TAVTask ----

TAVTask::TAVTask(TTaskTree& tree, std::unique_ptr<TConversionSettings> settings)
    : TNodeObject(tree), settings_(std::move(settings)) {
  if (!settings_) settings_ = std::make_unique<TConversionSettings>();
}

TAVConverter& TAVTask::Converter() const {
  if (!converter_) {
    converter_ = std::make_unique<TAVConverter>(&Tree().GetHost());
    const_cast<TAVTask*>(this)->ConnectConverter(*converter_);
  }
  return *converter_;
}

const TConversionSettings& TAVTask::Settings() const {
  if (settings_listed_) {
    // The option set was left out of the listing: the whole request comes from the row now.
    std::unique_ptr<TConversionSettings> full = Tree().Db().LoadSettings(id_);
    // What the task learnt meanwhile stays.
    full->SetSourceFileSize(settings_->SourceFileSize());
    full->SetDuration(settings_->Duration());
    settings_ = std::move(full);
    settings_listed_ = false;
  }
  return *settings_;
}

TConversionSettings& TAVTask::Settings() {
  return const_cast<TConversionSettings&>(static_cast<const TAVTask&>(*this).Settings());
}

TAVTask::~TAVTask() {
  ReleaseConverter();
  Tree().Forget(this);
}

void TAVTask::ReleaseConverter() {
  if (!converter_) return;
  // A run that is still going is stopped by the converter; its completion is not recorded, so the
  // task stays interrupted in the database.
  converter_->OnProgress = nullptr;
  converter_->OnComplete = nullptr;
  converter_->OnStopped = nullptr;
  converter_.reset();
}

void TAVTask::Wait() { SetStatus(stWaiting); }

void TAVTask::Start() {
  SetStatus(stRunning);
  ResetLog();
}

void TAVTask::Pause() {
  if (status_ == stRunning) SetStatus(stPaused);
}

void TAVTask::Resume() {
  if (status_ == stPaused) SetStatus(stRunning);
}

void TAVTask::Stop() {
  if (IsActive()) SetStatus(stError);
}

void TAVTask::RefreshRow() {
  TTaskTree& tree = Tree();
  if (tree.Views() && category_ && tree.SelectedNode() == category_) tree.Views()->RowRefreshed(*this);
}

const TStringList& TAVTask::Log() const {
  if (log_text_) {
    log_.SetText(*log_text_);
    log_text_.reset();
  }
  return log_;
}

void TAVTask::ResetLog() {
  log_text_.reset();
  log_.Clear();
  if (Tree().Views() && Tree().CurrentTask() == this) Tree().Views()->LogChanged(*this);
}

void TAVTask::AddLogLine(const std::string& text) {
  Log();
  while (log_.Count() + 1 > kMaxLogLines) log_.Delete(0);
  log_.Add(Trim(text));
}

void TAVTask::Delete(bool delete_source, bool delete_target) {
  if (IsActive()) FailAssertion(kUnit, "a running or waiting task cannot be deleted");
  TTaskTree& tree = Tree();
  tree.Db().DeleteTask(*this);
  std::string failures;
  auto remove = [&failures](const std::string& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) failures += fmt::format("{}: {}\n", path, ec.message());
  };
  if (delete_source && CanOpenSource()) remove(settings_->SourceFile());
  if (delete_target && IsFile(settings_->TargetFile())) remove(settings_->TargetFile());
  TNodeObject* node = category_;
  std::unique_ptr<TAVTask> self = node ? node->TakeTask(this) : nullptr;
  if (node && tree.SelectedNode() == node && tree.Views()) tree.Views()->RowRemoved(*this);
  self.reset();  // releases this task
  if (!failures.empty()) tree.GetHost().ShowErrorBox(Trim(failures));
}

void TAVTask::ClearLog() {
  log_text_.reset();
  log_.Clear();
  // A failed task whose log is cleared no longer says why it failed: it is listed as interrupted,
  // now as after the next start.
  failed_ = false;
  if (Tree().Views()) Tree().Views()->LogChanged(*this);
  Tree().Db().ClearLog(*this);
}

const std::vector<TColumn>& TAVTask::InfoColumns() {
  static const std::vector<TColumn> columns = {{"Category", 100}, {"Property", 150}, {"Value", 150}};
  return columns;
}

void TAVTask::LoadTaskInfo() {
  if (Tree().Views()) Tree().Views()->LogChanged(*this);
}

bool TAVTask::ConvertedIsValid() const { return is_converted_ && IsFile(settings_->TargetFile()); }

bool TAVTask::CanOpenSource() const { return IsFile(settings_->SourceFile()); }

// ---- TConvertingTask ----

// Log lines on their way from the converter's worker to the main thread.
struct TConvertingTask::LogInbox {
  std::mutex mutex;
  std::vector<std::string> lines;
  TConvertingTask* task = nullptr;  // main thread only; none once the task is gone
};

TConvertingTask::TConvertingTask(TTaskTree& tree, std::unique_ptr<TConversionSettings> settings)
    : TAVTask(tree, std::move(settings)), inbox_(std::make_shared<LogInbox>()) {
  inbox_->task = this;
}

void TConvertingTask::ConnectConverter(TAVConverter& converter) {
  converter.OnProgress = [this](TAVConverter&) { ConverterProgress(); };
  converter.OnComplete = [this](TAVConverter&) { ConverterComplete(); };
  // Raised on the worker, which may outlive this object by a moment: the handler holds only the
  // inbox and the host.
  converter.OnLog = [inbox = inbox_, host = &Tree().GetHost()](TAVConverter&, int,
                                                               const std::string& text) {
    PostLogLine(inbox, *host, text);
  };
}

TConvertingTask::~TConvertingTask() {
  inbox_->task = nullptr;
  ReleaseConverter();
}

void TConvertingTask::ConverterLog(int, const std::string& text) { PostLogLine(inbox_, Tree().GetHost(), text); }

void TConvertingTask::PostLogLine(const std::shared_ptr<LogInbox>& inbox, Host& host, const std::string& text) {
  bool post = false;
  {
    std::lock_guard lock(inbox->mutex);
    post = inbox->lines.empty();
    // Only the newest lines survive in the log; older ones need not wait in here.
    if (inbox->lines.size() >= kMaxLogLines) inbox->lines.erase(inbox->lines.begin());
    inbox->lines.push_back(text);
  }
  if (post)
    host.PostToMain([inbox] {
      if (inbox->task) inbox->task->DrainLog();
    });
}

void TConvertingTask::DrainLog() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(inbox_->mutex);
    lines.swap(inbox_->lines);
  }
  if (lines.empty()) return;
  for (const std::string& line : lines) AddLogLine(line);
  if (Tree().Views() && Tree().CurrentTask() == this) Tree().Views()->LogChanged(*this);
}

void TConvertingTask::Start() {
  // The converter lists its files anew for each run, and a run still ending must not see them
  // change under it.
  if (Converter().Running()) return;
  // The stored log of a failed run goes with the new run, so that a run the program does not see
  // to its end is listed as interrupted, not with an old error.
  if (Failed()) {
    Tree().Db().ClearLog(*this);
    SetFailed(false);
  }
  TAVTask::Start();
  Converter().InputFiles().Clear();
  Converter().OutputFiles().Clear();
  Converter().InputFiles().Add(Settings().SourceFile());
  Converter().OutputFiles().Add(Settings().TargetFile());
  Converter().SetConvertOptions(Settings().ConvertOptions());
  // A disc title's length comes from the disc's information files: the run measures what it could
  // read against it.
  if (Settings().SourceType() == stDvd && Settings().Duration() > 0) Converter().SetDuration(Settings().Duration());
  try {
    Converter().Convert();
  } catch (...) {
    SetStatus(stError);
    RefreshRow();
    // Its place goes to the next waiting task.
    if (auto* node = dynamic_cast<TConvertingNode*>(Category())) node->StartWaiting();
    throw;
  }
  RefreshRow();
}

void TConvertingTask::Wait() {
  TAVTask::Wait();
  RefreshRow();
}

void TConvertingTask::Pause() {
  if (Status() != stRunning) return;
  TAVTask::Pause();
  Converter().Pause();
  RefreshRow();
}

void TConvertingTask::Resume() {
  if (Status() != stPaused) return;
  TAVTask::Resume();
  Converter().Resume();
  RefreshRow();
}

void TConvertingTask::Stop() {
  if (!IsActive()) return;
  const bool waiting = Status() == stWaiting;
  TAVTask::Stop();
  if (!waiting) Converter().Stop();
  RefreshRow();
  // A stopped run gives its place to the next waiting task at once.
  if (auto* node = dynamic_cast<TConvertingNode*>(Category()); node && !waiting)
    node->StartWaiting();
}

void TConvertingTask::ConverterProgress() {
  // The converter only takes a pause or a stop once its run is set up; one asked for earlier is
  // handed on here, at the run's first progress.
  const TAVConvertState state = Converter().State();
  if (Status() == stPaused && state == csRunning)
    Converter().Pause();
  else if (Status() == stError && (state == csRunning || state == csPaused))
    Converter().Stop();
  RefreshRow();
}

void TConvertingTask::ConverterComplete() {
  TTaskTree& tree = Tree();
  Host& host = tree.GetHost();
  DrainLog();
  // A run that an error ended stays in the converting node as stError, with the error as the last
  // line of its log, so that the user sees why and can start it again or delete it. A run the
  // user stopped is filed with what it wrote, even when an error came with the stop.
  const std::string failure = Converter().RunFailure();
  const bool failed = !failure.empty() && Status() != stError;
  if (failed) {
    SetStatus(stError);
    SetFailed(true);
    AddLogLine(failure);
    if (tree.Views() && tree.CurrentTask() == this) tree.Views()->LogChanged(*this);
  } else {
    SetStatus(stFinished);
  }
  RefreshRow();
  if (Settings().SourceFileSize() == 0) Settings().SetSourceFileSize(Converter().SourceFileSize());
  try {
    if (failed)
      tree.Db().FailDbTask(*this);
    else
      tree.Db().FinishDbTask(*this);
  } catch (const std::exception& e) {
    host.ShowErrorBox(e.what());
  }
  TAVConfiguration& configuration = tree.Configuration();
  if (!failed) FileUnderCategory();
  // This task may be gone from here on. Its place goes to the next waiting task; waiting tasks
  // keep the computer on.
  tree.ConvertingNode().StartWaiting();
  if (configuration.ShutdownWhenDone() && !tree.ConvertingNode().AnyRunning())
    configuration.ShutdownComputer(host);
}

void TConvertingTask::FileUnderCategory() {
  TTaskTree& tree = Tree();
  TNodeObject* node = Category();
  std::unique_ptr<TAVTask> self = node ? node->TakeTask(this) : nullptr;
  if (tree.Configuration().ShowAlert() && tree.Views()) tree.Views()->CompletionAlert(Settings().TargetFile());

  // Into the list on screen when that is its category's; otherwise released (its category loads
  // it from the database when shown).
  TNodeObject* selected = tree.SelectedNode();
  auto* category = dynamic_cast<TConvertedNode*>(selected);
  if (self && selected && selected == node) {
    if (tree.Views()) tree.Views()->RowRemoved(*this);
    self.reset();
  } else if (self && category && category->CategoryId() == CategoryId()) {
    SetIsConverted(true);
    category->AddTask(std::move(self));
    if (tree.Views()) tree.Views()->RowAdded(*this);
  } else {
    self.reset();
  }
}

std::string TConvertingTask::GetCaption(int column) {
  TConversionSettings& s = ListedSettings();
  if (column == 0)
    return s.SourceType() == stDvd ? fmt::format("dvd[{}:title{}]", s.DvdVolume(), s.DvdTitle())
                                   : FileNamePart(s.SourceFile());
  if (column == 2) return FileNamePart(s.TargetFile());
  if (column == 4) return GetTargetProfileText();
  if (IsConverted()) {
    switch (column) {
      case 1: return KBytes(s.SourceFileSize());
      case 3: {
        std::error_code ec;
        const auto size = fs::file_size(s.TargetFile(), ec);
        return KBytes(ec ? 0 : static_cast<int64_t>(size));
      }
      case 5: return FormatHMS(RoundHalfEven(s.Duration()));
      case 6: return FormatDateTime(Date());
      default: return {};
    }
  }
  const TAVConverter& c = Converter();
  switch (column) {
    case 1:
      if (s.SourceFileSize() == 0) s.SetSourceFileSize(c.SourceFileSize());
      // Before the run's first statistics a source file tells its own size.
      if (s.SourceFileSize() == 0 && IsFile(s.SourceFile())) {
        std::error_code ec;
        const auto size = fs::file_size(s.SourceFile(), ec);
        if (!ec) s.SetSourceFileSize(static_cast<int64_t>(size));
      }
      return KBytes(s.SourceFileSize());
    case 3: return KBytes(c.TargetFileSize());
    // The length of the output: the part of the source it converts.
    case 5: return FormatHMS(RoundHalfEven(WindowDuration(c)));
    case 6: return Status() == stWaiting ? "等待" : fmt::format("{}%", c.Progress());
    case 7: return FormatBitrate(c.Bitrate());
    case 8: return FormatLeftTime(c);
    case 9: return FormatHMS(c.GetUsedTime());
    default: return {};
  }
}

// ---- TTaskTree ----

TTaskTree::TTaskTree(Host& host, TAVConfiguration& configuration, TPersistentManager& db)
    : host_(host), configuration_(configuration), db_(db) {}

TTaskTree::~TTaskTree() {
  views_ = nullptr;
  // Conversions still running are abandoned: no completion of theirs reaches the tree while it
  // goes (releasing one task serves the main thread until its worker ends), and their rows stay
  // interrupted.
  std::vector<const TNodeObject*> nodes;
  if (converting_) nodes.push_back(converting_.get());
  for (const auto& n : categories_) nodes.push_back(n.get());
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (const auto& child : nodes[i]->Children()) nodes.push_back(child.get());
    for (const auto& task : nodes[i]->Tasks()) {
      if (!task->HasConverter()) continue;
      task->Converter().OnProgress = nullptr;
      task->Converter().OnComplete = nullptr;
    }
  }
  std::unique_ptr<TConvertingNode> converting = std::move(converting_);
  converting.reset();
  while (!categories_.empty()) {
    std::unique_ptr<TNodeObject> node = std::move(categories_.back());
    categories_.pop_back();
  }
}

void TTaskTree::BuildTree() {
  if (built_) return;
  converting_ = std::make_unique<TConvertingNode>(*this);
  ArrangeCategories(db_.LoadCategories(*this));
  built_ = true;
}

void TTaskTree::ArrangeCategories(std::vector<TCategoryRow> rows) {
  // The rows are not trusted to form a tree: an id may repeat, a parent may be missing, and
  // parents may form a cycle. Each id gets one node (its first row); the categories that hang
  // from the top level (Parent -1) come first, then the ones whose parent is missing, then the
  // cycles, both of these under the root category. Each node is placed exactly once, without
  // recursion, so that no shape of the table can exhaust the stack.
  std::unordered_map<int64_t, size_t> index_of;
  std::vector<TCategoryRow> unique;
  for (auto& row : rows)
    if (index_of.emplace(row.node->CategoryId(), unique.size()).second) unique.push_back(std::move(row));
  // Parent -1 means the top level, also when a category has the id -1.
  std::unordered_map<int64_t, std::vector<size_t>> children_of;
  for (size_t i = 0; i < unique.size(); ++i)
    if (unique[i].parent && *unique[i].parent != -1) children_of[*unique[i].parent].push_back(i);

  std::vector<bool> placed(unique.size(), false);
  const auto root_it = index_of.find(TConvertedNode::kRootCategoryId);
  const size_t root_index = root_it == index_of.end() ? unique.size() : root_it->second;
  // The root is a top-level category whatever its row says.
  if (root_index < unique.size()) placed[root_index] = true;

  // Places a category under `parent` (nullptr: top level) with everything below it, depth first
  // and each parent's children in ID order.
  auto place = [&](size_t top, TConvertedNode* parent) {
    placed[top] = true;
    std::vector<std::pair<size_t, TConvertedNode*>> pending{{top, parent}};
    while (!pending.empty()) {
      const auto [i, under] = pending.back();
      pending.pop_back();
      TConvertedNode* node = unique[i].node.get();
      if (under)
        under->AddChild(std::move(unique[i].node));
      else
        categories_.push_back(std::move(unique[i].node));
      if (node->IsRoot()) root_ = node;
      const auto children = children_of.find(node->CategoryId());
      if (children == children_of.end()) continue;
      for (auto c = children->second.rbegin(); c != children->second.rend(); ++c) {
        if (placed[*c]) continue;
        placed[*c] = true;
        pending.emplace_back(*c, node);
      }
    }
  };

  for (size_t i = 0; i < unique.size(); ++i)
    if (i == root_index || (!placed[i] && unique[i].parent == -1)) place(i, nullptr);
  for (size_t i = 0; i < unique.size(); ++i)
    if (!placed[i] && (!unique[i].parent || !index_of.contains(*unique[i].parent))) place(i, root_);
  // What is left hangs from a cycle: walk up from it to a category that repeats (one of the
  // cycle) and place the cycle from there; the rest of the cycle and its branches follow below.
  for (size_t i = 0; i < unique.size(); ++i) {
    if (placed[i]) continue;
    std::unordered_set<size_t> seen;
    size_t at = i;
    while (seen.insert(at).second) at = index_of.at(*unique[at].parent);
    place(at, root_);
  }
}

TConvertedNode* TTaskTree::FindCategory(int64_t category_id) const {
  std::vector<const TNodeObject*> pending;
  for (const auto& n : categories_) pending.push_back(n.get());
  while (!pending.empty()) {
    const TNodeObject* n = pending.back();
    pending.pop_back();
    if (auto* c = dynamic_cast<const TConvertedNode*>(n); c && c->CategoryId() == category_id)
      return const_cast<TConvertedNode*>(c);
    for (const auto& child : n->Children()) pending.push_back(child.get());
  }
  return nullptr;
}

void TTaskTree::SelectNode(TNodeObject* node) {
  selected_ = node;
  if (node) node->LoadTaskList();
}

void TTaskTree::SelectTask(TAVTask* task) {
  current_task_ = task;
  if (task) task->LoadTaskInfo();
}

TConvertedNode& TTaskTree::NewCategory(TConvertedNode* parent, const std::string& name, const std::string& folder) {
  auto node = std::make_unique<TConvertedNode>(*this, 0, name, folder);
  db_.NewCategory(*node, parent ? parent->CategoryId() : -1);
  TConvertedNode& added = *node;
  if (parent)
    parent->AddChild(std::move(node));
  else
    categories_.push_back(std::move(node));
  return added;
}

void TTaskTree::UpdateCategory(TConvertedNode& node, const std::string& name, const std::string& folder) {
  const std::string old_name = node.Category();
  const std::string old_folder = node.Folder();
  node.SetCategory(name);
  node.SetFolder(folder);
  try {
    db_.UpdateCategory(node);
  } catch (...) {
    node.SetCategory(old_name);
    node.SetFolder(old_folder);
    throw;
  }
}

void TTaskTree::DeleteCategory(TConvertedNode& node) {
  if (node.IsRoot()) FailAssertion(kUnit, "the root category cannot be deleted");
  // The category and everything below it, parents first.
  std::vector<TConvertedNode*> subtree{&node};
  for (size_t i = 0; i < subtree.size(); ++i)
    for (const auto& child : subtree[i]->Children())
      if (auto* c = dynamic_cast<TConvertedNode*>(child.get())) subtree.push_back(c);
  db_.DeleteCategories(std::vector<const TConvertedNode*>(subtree.begin(), subtree.end()));

  TNodeObject* parent = node.Parent();
  if (std::find(subtree.begin(), subtree.end(), selected_) != subtree.end()) SelectNode(parent);
  // Released here, with everything below it.
  const std::unique_ptr<TNodeObject> owned = parent ? parent->TakeChild(&node) : TakeOut(categories_, &node);
}

void TTaskTree::Forget(const TNodeObject* object) {
  if (selected_ == object) selected_ = nullptr;
  if (current_task_ == object) current_task_ = nullptr;
  if (root_ == object) root_ = nullptr;
}

}  // namespace tidefin
