// The task database from the command line: `convert ... --task [--category-id ID]` runs the
// conversion as a task (recorded, listed as interrupted if the tool dies, filed under its category
// when done), `tasks` lists the interrupted tasks or the finished ones of a category, `categories`
// lists the category tree.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Extensions.h"
#include "Interrupt.h"
#include "TaskDatabase.h"
#include "UserConfiguration.h"
#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"
#include "tasks/TaskNodes.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin::cli {

std::unique_ptr<TPersistentManager> OpenDatabase(const TAVConfiguration& configuration) {
  return std::make_unique<TPersistentManager>(TPersistentManager::DefaultFileName(),
                                              TPersistentManager::kRootCategoryName,
                                              configuration.OutputFolder());
}

TConvertedNode& CategoryById(TTaskTree& tree, int64_t id) {
  TConvertedNode* node = tree.FindCategory(id);
  if (!node) throw Error(fmt::format("There is no category with ID {}.", id));
  return *node;
}

namespace {

using Json = nlohmann::ordered_json;

struct TaskValues {
  bool task = false;
  int64_t category_id = 0;
  bool category_given = false;
};
TaskValues g_task;

struct ListValues {
  int64_t category_id = 0;
  bool category_given = false;
  bool json = false;
};
ListValues g_tasks;
bool g_categories_json = false;

// Listing only reads, but opens the file as any other command does when it may write it (a missing
// one is created; one of an earlier version gains the index that lists a category quickly). A
// file the user may not write, or in a folder where SQLite cannot keep its journal, is opened
// read-only and still lists.
std::unique_ptr<TPersistentManager> OpenDatabaseToList(const TAVConfiguration& configuration) {
  const std::string file = TPersistentManager::DefaultFileName();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return OpenDatabase(configuration);
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (access(file.c_str(), W_OK) == 0 && access(folder.empty() ? "." : folder.c_str(), W_OK) == 0)
    return OpenDatabase(configuration);
  return std::make_unique<TPersistentManager>(file, TPersistentManager::ReadOnly{});
}

// Paths and names may hold bytes that are not UTF-8 (legal in file names): they come out as
// U+FFFD, so that the output is always valid JSON.
std::string DumpJson(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Follows the one task of a `convert --task` run: its progress on stderr, and what it left when
// it completed.
class RunViews final : public TTaskViews {
 public:
  explicit RunViews(bool quiet) : quiet_(quiet), tty_(isatty(STDERR_FILENO) != 0) {}

  void Watch(TAVTask* task) { task_ = task; }
  bool Done() const { return done_; }
  bool Failed() const { return failed_; }
  double Converted() const { return converted_; }
  const std::string& Shortfall() const { return shortfall_; }
  const TStringList& FinalLog() const { return log_; }

  void RowRefreshed(TAVTask& task) override {
    if (&task != task_) return;
    // A failed run keeps its row: it ends here.
    if (task.Status() == stError && task.Failed()) {
      failed_ = true;
      Finish(task);
      return;
    }
    if (quiet_ || task.Status() != stRunning) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_print_ < std::chrono::milliseconds(tty_ ? 200 : 1000)) return;
    last_print_ = now;
    Print(task);
  }

  void RowRemoved(TAVTask& task) override {
    if (&task == task_) Finish(task);
  }

 private:
  void Finish(TAVTask& task) {
    converted_ = task.Converter().ConvertedDuration();
    shortfall_ = task.Converter().Shortfall();
    log_.Assign(task.Log());
    if (!quiet_ && tty_ && printed_) std::fputc('\n', stderr);
    task_ = nullptr;
    done_ = true;
  }

  void Print(TAVTask& task) {
    auto& t = static_cast<TConvertingTask&>(task);
    const int percent = Clamp(task.Converter().Progress(), 0, 100);
    if (tty_) {
      const int filled = percent * 30 / 100;
      std::fprintf(stderr, "\r[%s%s] %3d%%  %s kb/s  left %s   ", std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(30 - filled), '.').c_str(), percent, t.GetCaption(7).c_str(),
                   t.GetCaption(8).c_str());
      printed_ = true;
    } else {
      std::fputs(fmt::format("task {} progress {}% converted {:.2f} s\n", task.ID(), percent,
                           task.Converter().ConvertedDuration())
                   .c_str(),
               stderr);
    }
    std::fflush(stderr);
  }

  bool quiet_;
  bool tty_;
  TAVTask* task_ = nullptr;
  bool done_ = false;
  bool failed_ = false;
  bool printed_ = false;
  double converted_ = 0;
  std::string shortfall_;
  TStringList log_;
  std::chrono::steady_clock::time_point last_print_{};
};

int RunAsTask(CliHost& host, TConversionSettings& settings, bool verbose, bool& handled) {
  if (!g_task.task) return 0;
  handled = true;
  TAVConfiguration& configuration = AppConfiguration();
  configuration.Load();
  const auto db = OpenDatabase(configuration);
  db->SetWaitNotice([](const std::string& text) { std::cerr << text << std::endl; });
  TTaskTree tree(host, configuration, *db);
  tree.BuildTree();
  if (g_task.category_given) settings.SetCategoryId(CategoryById(tree, g_task.category_id).CategoryId());

  RunViews views(false);
  tree.SetViews(&views);
  tree.SelectNode(&tree.ConvertingNode());

  const auto started = std::chrono::steady_clock::now();
  InterruptStopsTask interrupt;
  bool stopped = false;
  TConvertingTask& task = tree.ConvertingNode().NewConversion(settings);
  const int64_t id = task.ID();
  const std::string target = settings.TargetFile();
  std::cerr << fmt::format("task {}: {} -> {}\n", id, settings.SourceFile(), target);
  views.Watch(&task);
  host.RunUntil([&] {
    if (InterruptStopsTask::Interrupted() && !stopped && !views.Done()) {
      stopped = true;
      task.Stop();
    }
    return views.Done();
  });
  tree.SetViews(nullptr);

  if (verbose)
    for (const std::string& line : views.FinalLog()) std::cerr << "[log] " << line << "\n";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::error_code ec;
  // The status follows the result: an error box about something that did not end the run does not
  // make a complete file a failure.
  if (!stopped && !views.Failed() && std::filesystem::exists(target, ec)) {
    std::cerr << fmt::format("done: task {}: {} ({:.2f} s of output in {:.2f} s)\n", id, target, views.Converted(),
                             seconds);
    if (!views.Shortfall().empty()) std::cerr << views.Shortfall() << "\n";
    return 0;
  }
  if (stopped) std::cerr << fmt::format("stopped: task {} is filed with the output up to the stop\n", id);
  if (views.Failed()) std::cerr << fmt::format("failed: task {} stays in the task list with its error\n", id);
  return stopped ? 130 : 1;
}

// The messages locale as the C library chooses it: LC_ALL, else LC_MESSAGES, else LANG.
bool ChineseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string_view(value).starts_with("zh");
  }
  return false;
}

// The list columns' captions in English.
std::string EnglishCaption(const std::string& caption) {
  static const std::map<std::string, std::string> english = {
      {"文件", "File"},          {"大小", "Size"},
      {"目标", "Target"},        {"目标大小", "Target size"},
      {"目标输出配置", "Profile"}, {"时长", "Duration"},
      {"进度", "Progress"},      {"比特率(kbs)", "Bitrate (kb/s)"},
      {"剩余时间", "Time left"}, {"已用时间", "Time used"},
      {"日期", "Date"},
  };
  const auto it = english.find(caption);
  return it == english.end() ? caption : it->second;
}

Json TaskJson(TConvertingTask& task, const std::vector<TColumn>& columns) {
  Json cells = Json::object();
  for (size_t i = 0; i < columns.size(); ++i)
    cells[columns[i].caption] = task.GetCaption(static_cast<int>(i));
  const TConversionSettings& s = task.ListedSettings();
  Json j;
  j["id"] = task.ID();
  j["status"] = StatusText(task);
  j["category_id"] = task.CategoryId();
  j["source_file"] = s.SourceFile();
  j["target_file"] = s.TargetFile();
  j["profile"] = s.Profile();
  j["converted_date"] = task.IsConverted() && task.Date() != TDateTime{}
                            ? Json(TPersistentManager::FormatStoredDate(task.Date()))
                            : Json(nullptr);
  j["columns"] = cells;
  j["log"] = task.Log().Lines();
  return j;
}

int ListTasks(CliHost& host) {
  const auto configuration = ReadConfiguration();
  const auto db = OpenDatabaseToList(*configuration);
  TTaskTree tree(host, *configuration, *db);
  tree.BuildTree();
  TNodeObject* node = &tree.ConvertingNode();
  std::vector<TColumn> columns = TConvertingNode::ListColumns();
  if (g_tasks.category_given) {
    node = &CategoryById(tree, g_tasks.category_id);
    columns = TConvertedNode::ListColumns();
  }
  tree.SelectNode(node);

  // A category's tasks come a page at a time, each page written and let go before the next.
  auto* category = dynamic_cast<TConvertedNode*>(node);
  auto for_each_page = [&](const std::function<void(TAVTask&)>& write) {
    for (;;) {
      for (const auto& task : node->Tasks()) write(*task);
      if (!category || !category->CanFetchMore()) return;
      node->ClearTasks();
      category->FetchMore();
    }
  };
  if (g_tasks.json) {
    // The array's elements as the whole array's dump would indent them.
    bool first = true;
    std::cout << "[";
    for_each_page([&](TAVTask& task) {
      std::string item = DumpJson(TaskJson(static_cast<TConvertingTask&>(task), columns));
      for (size_t at = item.find('\n'); at != std::string::npos; at = item.find('\n', at + 1))
        item.insert(at + 1, "  ");
      std::cout << (first ? "\n  " : ",\n  ") << item;
      first = false;
    });
    std::cout << (first ? "]" : "\n]") << std::endl;
    return 0;
  }
  const bool chinese = ChineseLocale();
  std::string header = chinese ? "编号\t状态" : "ID\tStatus";
  for (const TColumn& c : columns) header.append("\t").append(chinese ? c.caption : EnglishCaption(c.caption));
  std::cout << header << "\n";
  for_each_page([&](TAVTask& task) {
    std::string row = fmt::format("{}\t{}", task.ID(), StatusText(task));
    for (size_t i = 0; i < columns.size(); ++i)
      row.append("\t").append(task.GetCaption(static_cast<int>(i)));
    std::cout << row << "\n";
  });
  return 0;
}

// The category tree in display order: each category followed by the ones below it.
Json CategoryList(const TTaskTree& tree) {
  struct Entry {
    const TNodeObject* node;
    int64_t parent_id;
    int depth;
  };
  std::vector<Entry> pending;
  const auto& top = tree.TopCategories();
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({it->get(), -1, 0});
  Json list = Json::array();
  while (!pending.empty()) {
    const Entry e = pending.back();
    pending.pop_back();
    const auto& c = static_cast<const TConvertedNode&>(*e.node);
    Json j;
    j["id"] = c.CategoryId();
    j["parent"] = e.parent_id;
    j["name"] = c.Category();
    j["path"] = c.Folder();
    j["depth"] = e.depth;
    list.push_back(j);
    const auto& children = c.Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back({it->get(), c.CategoryId(), e.depth + 1});
  }
  return list;
}

int ListCategories(CliHost& host) {
  const auto configuration = ReadConfiguration();
  const auto db = OpenDatabaseToList(*configuration);
  TTaskTree tree(host, *configuration, *db);
  tree.BuildTree();
  const Json list = CategoryList(tree);
  if (g_categories_json) {
    std::cout << DumpJson(list) << std::endl;
    return 0;
  }
  std::cout << "ID\tParent\tCategory\tPath\n";
  for (const Json& c : list)
    std::cout << fmt::format("{}\t{}\t{}{}\t{}\n", c["id"].get<int64_t>(), c["parent"].get<int64_t>(),
                             std::string(static_cast<size_t>(c["depth"].get<int>()) * 2, ' '),
                             c["name"].get<std::string>(), c["path"].get<std::string>());
  return 0;
}

const bool options_registered = RegisterRequestExtension({
    kOrderSource,
    [](CLI::App* cmd, int which) {
      if (which != kConvertCommand) return;
      auto* task = cmd->add_flag("--task", g_task.task, "run the conversion as a task of the task database");
      cmd->add_option_function<int64_t>(
             "--category-id",
             [](const int64_t& id) {
               g_task.category_id = id;
               g_task.category_given = true;
             },
             "the category (database ID) that receives the finished task")
          ->needs(task);
    },
    // The options only decide how `convert` runs; the request itself is unchanged.
    [](TConversionSettings&, int) {},
});

const bool runner_registered = RegisterConvertRunner(RunAsTask);

const bool tasks_registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand(
          "tasks", "list the interrupted tasks of the task database, or the finished tasks of a category");
      cmd->add_option_function<int64_t>(
          "--category-id",
          [](const int64_t& id) {
            g_tasks.category_id = id;
            g_tasks.category_given = true;
          },
          "list the finished tasks of this category, newest first");
      cmd->add_flag("--json", g_tasks.json, "print JSON");
      return cmd;
    },
    ListTasks,
});

const bool categories_registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand("categories", "list the categories of the task database");
      cmd->add_flag("--json", g_categories_json, "print JSON");
      return cmd;
    },
    ListCategories,
});

}  // namespace

}  // namespace tidefin::cli
