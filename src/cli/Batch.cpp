// `batch SOURCE... (--to FOLDER | --category-id ID)`: one request (profile, filters, time window)
// for many files, run through the task tree with its limit on conversions at once, so that the
// tool behaves as the window does. Each target is named after its source in the folder; none lands
// on a source or, without --replace, on an existing file. With --task the files are tasks of the
// task database; otherwise the tasks live in a database of this run alone.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Extensions.h"
#include "Interrupt.h"
#include "ProfileCommand.h"
#include "TaskDatabase.h"
#include "UserConfiguration.h"
#include "tasks/TargetNames.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin::cli {

namespace {

namespace fs = std::filesystem;

// Filled by the option parser set up in the registration below, before RunBatch reads it.
struct BatchValues {
  std::vector<std::string> sources;
  std::string to;
  int64_t category_id = 0;
  CLI::Option* category_option = nullptr;
  // Checked in RunBatch: 1 to kMaxConcurrentTasks, kAutomaticTasks or kUnlimitedTasks.
  int jobs = TAVConfiguration::kAutomaticTasks;
  bool task = false;
  bool replace = false;
};
BatchValues g_batch;

// One file of the batch as it goes.
struct BatchFile {
  std::string source;
  std::string target;
  // A file that is still kPending at the end is reported as not started.
  enum { kPending, kConverted, kFailed, kStopped } outcome = kPending;
  std::string failure;
};

// Follows the batch's tasks: progress lines while they run, and how each one ended.
class BatchViews final : public TTaskViews {
 public:
  // Keeps a reference to the vector and indexes into it, so the vector must not grow or be
  // destroyed while tasks are watched.
  BatchViews(std::vector<BatchFile>& files)
      : files_(files), started_(std::chrono::steady_clock::now()) {}

  // A task's entry is erased once its end is recorded, so index_of_ holds only the tasks still
  // going.
  void Watch(TAVTask* task, size_t index) { index_of_[task] = index; }
  bool Watching(const TAVTask* task) const { return index_of_.contains(task); }
  // Marks a task that the interruption stopped.
  void Stopped(const TAVTask* task) {
    // Records the file's index, so that RowRemoved can tell a stopped run from a converted one.
    if (const auto it = index_of_.find(task); it != index_of_.end()) stopped_.insert(it->second);
  }

  void RowRefreshed(TAVTask& task) override {
    const auto it = index_of_.find(&task);
    if (it == index_of_.end()) return;
    // A failed run keeps its row: it ends here.
    if (task.Status() == stError && task.Failed()) {
      BatchFile& f = files_[it->second];
      f.outcome = BatchFile::kFailed;
      f.failure = task.Log().Empty() ? std::string("the conversion failed")
                                     : task.Log()[task.Log().Count() - 1];
      std::cerr << fmt::format("failed: {}: {}\n", f.source, f.failure);
      index_of_.erase(it);
      return;
    }
    PrintProgress(false);
  }

  void RowRemoved(TAVTask& task) override {
    const auto it = index_of_.find(&task);
    if (it == index_of_.end()) return;
    BatchFile& f = files_[it->second];
    std::error_code ec;
    // Checked before the target, because a stopped run leaves a file on disk that would otherwise
    // count as converted.
    if (stopped_.contains(it->second)) {
      f.outcome = BatchFile::kStopped;
      std::cerr << fmt::format("stopped: {} (complete up to the stop)\n", f.target);
    } else if (fs::exists(f.target, ec)) {
      f.outcome = BatchFile::kConverted;
      std::cerr << fmt::format("done: {}\n", f.target);
    } else {
      f.outcome = BatchFile::kFailed;
      f.failure = "no output was written";
      std::cerr << fmt::format("failed: {}: {}\n", f.source, f.failure);
    }
    index_of_.erase(it);
  }

  // One line per running file and an overall line, at most once a second (always when `now`).
  void PrintProgress(bool now) {
    const auto t = std::chrono::steady_clock::now();
    // last_print_ starts at the clock's epoch, so the first call prints.
    if (!now && t - last_print_ < std::chrono::seconds(1)) return;
    last_print_ = t;
    size_t done = 0, failed = 0, running = 0, waiting = 0;
    double progress = 0;
    std::string lines;
    for (const BatchFile& f : files_) {
      // A stopped file counts as done, because it has ended.
      done += f.outcome == BatchFile::kConverted || f.outcome == BatchFile::kStopped;
      failed += f.outcome == BatchFile::kFailed;
    }
    for (const auto& [task, index] : index_of_) {
      if (task->Status() == stWaiting) {
        ++waiting;
        continue;
      }
      // Only running or paused tasks add partial progress; any other watched status adds nothing.
      if (task->Status() != stRunning && task->Status() != stPaused) continue;
      ++running;
      const int percent = Clamp(task->Converter().Progress(), 0, 100);
      progress += percent / 100.0;
      lines +=
          fmt::format("  {:>3}% {}\n", percent, fs::path(files_[index].source).filename().string());
    }
    // For example, with 4 files, 1 done, 1 failed and one running at 50 percent, the line shows
    // 100 × (2 + 0.5) / 4 = 62.5 percent.
    const double overall =
        files_.empty() ? 100.0
                       : 100.0 * (static_cast<double>(done + failed) + progress) / files_.size();
    const double elapsed = std::chrono::duration<double>(t - started_).count();
    std::cerr
        << lines
        << fmt::format(
               "batch: {:.0f}% of {} files, {} done, {} failed, {} running, {} waiting, {:.1f} s\n",
               overall, files_.size(), done, failed, running, waiting, elapsed);
    std::fflush(stderr);
  }

  // True when none of the watched tasks is running or waiting any more.
  bool Settled(const TConvertingNode& node) const {
    // A task that is no longer active but whose converter still runs keeps the loop going until
    // the converter has finished.
    for (const auto& task : node.Tasks())
      if (Watching(task.get()) && (task->IsActive() || task->Converter().Running())) return false;
    return true;
  }

 private:
  std::vector<BatchFile>& files_;
  std::map<const TAVTask*, size_t> index_of_;
  std::set<size_t> stopped_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_print_{};
};

int RunBatch(CliHost& host) {
  if (g_batch.sources.empty()) throw Error("batch needs at least one SOURCE");
  // The option's count is tested, not the ID, so an ID of 0 still counts as given.
  const bool category_given = g_batch.category_option->count() > 0;
  // True when neither is given or both are, so exactly one of them must be set.
  if (g_batch.to.empty() == !category_given)
    throw Error("batch needs either --to FOLDER or --category-id ID");
  if (g_batch.jobs != TAVConfiguration::kAutomaticTasks &&
      g_batch.jobs != TAVConfiguration::kUnlimitedTasks &&
      (g_batch.jobs < 1 || g_batch.jobs > TAVConfiguration::kMaxConcurrentTasks))
    throw Error(fmt::format("--jobs takes 1 to {}, 0 (one per processor) or -1 (no limit): {}",
                            TAVConfiguration::kMaxConcurrentTasks, g_batch.jobs));

  // The one request every file gets.
  TConversionSettings request;
  // Fills the request from the options that RequestExtensions added to this command.
  ApplyRequestOptions(request, kBatchCommand);

  std::unique_ptr<TAVConfiguration> configuration = ReadConfiguration();
  // The window's shutdown setting is not this tool's to act on, and the limit is --jobs.
  configuration->SetShutdownWhenDone(false);
  configuration->SetShowAlert(false);
  configuration->SetConcurrentTasks(g_batch.jobs);
  // Without --task, the tasks live in an in-memory database and vanish when the run ends.
  std::unique_ptr<TPersistentManager> db =
      g_batch.task
          ? OpenDatabase(*configuration)
          : std::make_unique<TPersistentManager>(":memory:", TPersistentManager::kRootCategoryName,
                                                 configuration->OutputFolder());
  if (g_batch.task)
    db->SetWaitNotice([](const std::string& text) { std::cerr << text << std::endl; });
  TTaskTree tree(host, *configuration, *db);
  tree.BuildTree();

  std::string folder = g_batch.to;
  if (category_given) {
    // With a category, its folder replaces --to and the request files its tasks under that
    // category.
    const TConvertedNode& category = CategoryById(tree, g_batch.category_id);
    request.SetCategoryId(category.CategoryId());
    folder = category.Folder();
    if (folder.empty())
      throw Error(fmt::format("The category with ID {} has no folder.", g_batch.category_id));
  }
  std::error_code ec;
  // An existing folder is no error; only a real failure is reported.
  fs::create_directories(folder, ec);
  if (ec) throw Error(fmt::format("Unable to create directory \"{}\". {}", folder, ec.message()));

  std::vector<BatchFile> files;
  TTargetPlan plan;
  plan.folder = folder;
  // With no profile, the extension is left empty for TargetNames to decide.
  plan.extension = request.Profile().empty() ? std::string() : ProfileExtension(request.Profile());
  plan.replace_existing = g_batch.replace;
  std::vector<std::string> sources;
  // Files pair sources[i] with targets[i], so TargetNames must return one name per source in the
  // same order.
  for (const std::string& source : g_batch.sources) sources.push_back(AbsoluteFilePath(source));
  const std::vector<std::string> targets = TargetNames(plan, sources);
  for (size_t i = 0; i < sources.size(); ++i)
    files.push_back({sources[i], targets[i], BatchFile::kPending, {}});

  // Set before any task is created so that every refresh reaches the views; reset after the loop,
  // before views goes out of scope.
  BatchViews views(files);
  tree.SetViews(&views);
  TConvertingNode& converting = tree.ConvertingNode();
  tree.SelectNode(&converting);

  // The result compares against this count, so only error boxes shown during the batch fail it.
  const int errors_before = host.error_boxes;
  const auto started = std::chrono::steady_clock::now();
  InterruptStopsTask interrupt;
  for (size_t i = 0; i < files.size(); ++i) {
    TConversionSettings s;
    s.Assign(request);
    s.SetSourceFile(files[i].source);
    s.SetSourceType(stFile);
    s.SetTargetFile(files[i].target);
    s.SetSourceFileSize(0);
    try {
      // A throw is caught per file, so one bad source does not keep the rest from being queued.
      TConvertingTask& task = converting.NewConversion(s);
      views.Watch(&task, i);
      if (g_batch.task)
        std::cerr << fmt::format("task {}: {} -> {}\n", task.ID(), files[i].source,
                                 files[i].target);
      // A start that failed at once leaves the task interrupted with the error shown.
      if (task.Status() == stError) {
        files[i].outcome = BatchFile::kFailed;
        files[i].failure = "the conversion could not start";
      }
    } catch (const std::exception& e) {
      files[i].outcome = BatchFile::kFailed;
      files[i].failure = e.what();
      std::cerr << fmt::format("failed: {}: {}\n", files[i].source, e.what());
    }
  }

  // Makes sure the stop sequence runs once, however many times the loop sees the interruption.
  bool stopping = false;
  host.RunUntil([&] {
    if (InterruptStopsTask::Interrupted() && !stopping) {
      stopping = true;
      std::cerr
          << "stopping: the running files are finished up to here; the waiting ones are left\n";
      // The waiting ones first, so that no stop hands its place to one of them.
      std::vector<TAVTask*> active;
      for (const auto& task : converting.Tasks())
        if (views.Watching(task.get()) && task->IsActive()) active.push_back(task.get());
      std::stable_partition(active.begin(), active.end(),
                            [](const TAVTask* t) { return t->Status() == stWaiting; });
      for (TAVTask* task : active) {
        // Only running or paused tasks are recorded as stopped; waiting ones are ended without
        // that mark.
        if (task->Status() != stWaiting) views.Stopped(task);
        task->Stop();
      }
    }
    views.PrintProgress(false);
    // The loop ends once no watched task is active and no converter is running.
    return views.Settled(converting);
  });
  // An unthrottled final line, so that the last state is always printed.
  views.PrintProgress(true);
  tree.SetViews(nullptr);

  size_t converted = 0, failed = 0, stopped = 0, left = 0;
  for (const BatchFile& f : files) {
    converted += f.outcome == BatchFile::kConverted;
    failed += f.outcome == BatchFile::kFailed;
    stopped += f.outcome == BatchFile::kStopped;
    left += f.outcome == BatchFile::kPending;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cerr << fmt::format(
      "batch: {} files in {:.2f} s: {} converted, {} failed, {} stopped, {} not started\n",
      files.size(), seconds, converted, failed, stopped, left);
  for (const BatchFile& f : files)
    if (f.outcome == BatchFile::kFailed)
      std::cerr << fmt::format("  failed: {}: {}\n", f.source, f.failure);
  // Exit codes: 1 when a file failed or a new error box appeared, otherwise 130 after an
  // interruption (as a shell reports SIGINT), otherwise 0.
  if (failed > 0 || host.error_boxes > errors_before) return 1;
  return stopping ? 130 : 0;
}

// The registration runs during static initialization; the flag itself is not read.
const bool batch_registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand("batch",
                                     "convert several files with one request into a folder or a "
                                     "category's folder, some at once");
      // The parser rejects a batch with no source; RunBatch checks again in case the list is
      // empty.
      cmd->add_option("sources", g_batch.sources, "source media files")->required();
      auto* to =
          cmd->add_option("--to", g_batch.to, "the folder that receives the converted files");
      // The parser rejects --to together with --category-id; RunBatch also rejects a batch with
      // neither.
      g_batch.category_option = cmd->add_option("--category-id", g_batch.category_id,
                                                "the category (database ID) whose folder receives "
                                                "the files and, with --task, the tasks")
                                    ->excludes(to);
      cmd->add_option(
          "--jobs", g_batch.jobs,
          "conversions at once: a number, 0 for one per processor (default), -1 for no limit");
      cmd->add_flag("--task", g_batch.task, "file every conversion as a task of the task database");
      cmd->add_flag("--replace", g_batch.replace,
                    "replace existing files of the targets' names (never a source)");
      // Adds the same request options that ApplyRequestOptions reads for kBatchCommand.
      for (const auto& e : RequestExtensions()) e.add_options(cmd, kBatchCommand);
      return cmd;
    },
    RunBatch,
});

}  // namespace

}  // namespace tidefin::cli
