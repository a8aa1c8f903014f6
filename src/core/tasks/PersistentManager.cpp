#include "PersistentManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "host/Host.h"
#include "tasks/Configuration.h"
#include "tasks/OutputLength.h"
#include "util/Error.h"

namespace tidefin {

namespace {

constexpr const char* kUnit = "tasks/PersistentManager";

// The column types are the names the data layer has always mapped: Boolean, integer, varchar,
// datetime, memo. AUTOINCREMENT keeps the ids of deleted rows from coming back for new ones.
constexpr const char* kSchema =
    "create table if not exists Conversions ("
    "ID integer primary key autoincrement, Converting Boolean not null default 0, "
    "ConvertSettings memo, ConvertedDate datetime, CategoryId integer, Log memo);"
    "create table if not exists Categories ("
    "ID integer primary key autoincrement, Category varchar, Path varchar, Parent integer);"
    // A category's list reads its task ids in date order from this index alone, instead of every
    // row of the table (each row holds a whole request and its log).
    "create index if not exists ConversionsByCategory on Conversions(CategoryId, Converting, "
    "ConvertedDate);";

// The columns a task list reads, by position (see ReadTask).
constexpr const char* kListedColumns = "ID, ConvertSettings, ConvertedDate, Log";
enum ListedColumn { kIdColumn, kSettingsColumn, kDateColumn, kLogColumn };

// The request's text without its option set, the largest part of it, which the list never shows
// and which would cost most of the time to read into objects. Nothing when the option set is not
// found as written: then the text is read whole.
std::optional<std::string> WithoutOptionSet(std::string_view text) {
  constexpr std::string_view open = "<ConvertOptions>";
  constexpr std::string_view close = "</ConvertOptions>";
  // memmem rather than string_view::find, which stops at every '<' of the text.
  auto find = [&](std::string_view what, size_t from) -> size_t {
    const void* at = memmem(text.data() + from, text.size() - from, what.data(), what.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
  };
  const size_t from = find(open, 0);
  if (from == std::string_view::npos) return std::nullopt;
  const size_t to = find(close, from);
  if (to == std::string_view::npos) return std::nullopt;
  std::string cut;
  cut.reserve(text.size() - (to + close.size() - from));
  cut.append(text.substr(0, from)).append(text.substr(to + close.size()));
  return cut;
}

// How many ids go into one statement when tasks are read by id.
constexpr size_t kIdsPerStatement = 500;
// How many category ids go into one statement that deletes: each such statement reads the whole
// task table once, so as many as the statement's length allows (about 7 bytes an id).
constexpr size_t kIdsPerDelete = 50000;

}  // namespace

const char* const TPersistentManager::kRootCategoryName = "已转换";

TPersistentManager::TPersistentManager(const std::string& file_name, const std::string& root_name,
                                       const std::string& root_folder)
    : db_([&] {
        const std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (ec) throw Error(fmt::format("Unable to create directory \"{}\". {}", folder.string(), ec.message()));
        return SqliteDb(file_name, true);
      }()),
      clock_([] { return std::chrono::system_clock::now(); }) {
  CreateSchema(root_name, root_folder);
}

TPersistentManager::TPersistentManager(const std::string& file_name, ReadOnly)
    : db_(file_name, false, true), clock_([] { return std::chrono::system_clock::now(); }) {}

std::string TPersistentManager::DefaultFileName() { return TAVConfiguration::GetAppDataFolder() + "av.cfg"; }

void TPersistentManager::InTransaction(const std::function<void()>& work) {
  db_.Execute("begin immediate");
  try {
    work();
    db_.Execute("commit");
  } catch (...) {
    try {
      db_.Execute("rollback");
    } catch (...) {
    }
    throw;
  }
}

void TPersistentManager::CreateSchema(const std::string& root_name,
                                      const std::string& root_folder) {
  // One transaction, so that a database is never left with half its tables.
  InTransaction([&] {
    db_.Execute(kSchema);
    SqliteStatement q = Query(
        "insert or ignore into Categories(ID, Category, Path, Parent) values(1, ?, ?, -1)", 2);
    q.Bind(0, root_name);
    q.Bind(1, root_folder);
    q.Run();
  });
}

SqliteStatement TPersistentManager::Query(const std::string& sql, int expected) {
  SqliteStatement q = db_.Prepare(sql);
  if (q.ParameterCount() != expected)
    FailAssertion(kUnit, fmt::format("the statement declares {} parameters, {} expected: {}", q.ParameterCount(),
                                     expected, sql));
  return q;
}

std::string TPersistentManager::FormatStoredDate(TDateTime date) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(date.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(us / 1000000);
  int64_t fraction = us % 1000000;
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

TDateTime TPersistentManager::ParseStoredDate(const std::string& text) {
  tm utc{};
  int fraction_digits = 0;
  long fraction = 0;
  int consumed = 0;
  // The layout this program writes ("2024-01-31 23:59:59"), read without the C library's scanner;
  // anything else (fields of other widths from other writers) goes through it.
  auto digits = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  if (text.size() >= 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
      text[16] == ':' && digits(0, 4) >= 0 && digits(5, 2) >= 0 && digits(8, 2) >= 0 && digits(11, 2) >= 0 &&
      digits(14, 2) >= 0 && digits(17, 2) >= 0 && (text.size() == 19 || text[19] < '0' || text[19] > '9')) {
    utc.tm_year = digits(0, 4);
    utc.tm_mon = digits(5, 2);
    utc.tm_mday = digits(8, 2);
    utc.tm_hour = digits(11, 2);
    utc.tm_min = digits(14, 2);
    utc.tm_sec = digits(17, 2);
    consumed = 19;
  } else if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                         &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6) {
    return {};
  }
  if (text.size() > static_cast<size_t>(consumed) && text[consumed] == '.') {
    for (size_t i = static_cast<size_t>(consumed) + 1; i < text.size() && fraction_digits < 6; ++i) {
      if (text[i] < '0' || text[i] > '9') break;
      fraction = fraction * 10 + (text[i] - '0');
      ++fraction_digits;
    }
    for (int i = fraction_digits; i < 6; ++i) fraction *= 10;
  }
  // A file may hold any text here: a date with fields out of their ranges, or one the clock cannot
  // represent (its range ends in the year 2262), is no date at all.
  if (utc.tm_mon < 1 || utc.tm_mon > 12 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour < 0 ||
      utc.tm_hour > 23 || utc.tm_min < 0 || utc.tm_min > 59 || utc.tm_sec < 0 || utc.tm_sec > 60)
    return {};
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const time_t seconds = timegm(&utc);
  using std::chrono::duration_cast;
  constexpr int64_t kLatest = duration_cast<std::chrono::seconds>(TDateTime::max().time_since_epoch()).count() - 1;
  constexpr int64_t kEarliest = duration_cast<std::chrono::seconds>(TDateTime::min().time_since_epoch()).count() + 1;
  if (seconds < kEarliest || seconds > kLatest) return {};
  return TDateTime(std::chrono::seconds(seconds)) + std::chrono::microseconds(fraction);
}

void TPersistentManager::NewDbTask(TAVTask& task) {
  SqliteStatement q = Query("insert into conversions(Converting, ConvertSettings) values(1, ?)", 1);
  q.Bind(0, task.Settings().ToXml());
  q.Run();
  task.SetID(db_.LastInsertRowId());
}

void TPersistentManager::WriteWhenUnlocked(const TAVTask& task, const std::function<void()>& write) {
  // Each attempt waits the connection's busy timeout; a run's result is not given up for a lock.
  bool told = false;
  for (;;) {
    try {
      write();
      return;
    } catch (const SqliteBusyError&) {
      if (!told && wait_notice_)
        wait_notice_(fmt::format("The task database {} is locked by another program; task {} waits to be recorded.",
                                 db_.FileName(), task.ID()));
      told = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void TPersistentManager::FinishDbTask(TAVTask& task) {
  // A filed task is listed with the length of its output.
  task.Settings().SetDuration(OutputDuration(task.Converter()));
  const TDateTime now = clock_();
  int64_t category_id = TConvertedNode::kRootCategoryId;
  WriteWhenUnlocked(task, [&] {
    category_id = TConvertedNode::kRootCategoryId;
    {
      SqliteStatement q = Query(fmt::format("select ID from Categories where ID={}", task.CategoryId()), 0);
      if (q.Step()) category_id = task.CategoryId();
    }
    SqliteStatement q = Query(fmt::format("update conversions set Converting=0, ConvertSettings=?, ConvertedDate=?, "
                                          "CategoryId=?, Log=? where ID={}",
                                          task.ID()),
                              4);
    q.Bind(0, task.Settings().ToXml());
    q.Bind(1, FormatStoredDate(now));
    q.Bind(2, category_id);
    q.Bind(3, task.Log().Text());
    q.Run();
  });
  // The task is now filed where the row says, also when its own category had gone.
  task.SetDate(now);
  task.SetCategoryId(category_id);
}

void TPersistentManager::FailDbTask(const TAVTask& task) {
  WriteWhenUnlocked(task, [&] {
    SqliteStatement q =
        Query(fmt::format("update conversions set ConvertSettings=?, Log=? where ID={}", task.ID()), 2);
    q.Bind(0, task.Settings().ToXml());
    q.Bind(1, task.Log().Text());
    q.Run();
  });
}

void TPersistentManager::ClearLog(const TAVTask& task) {
  Query(fmt::format("update conversions set Log=NULL where ID={}", task.ID()), 0).Run();
}

void TPersistentManager::DeleteTask(const TAVTask& task) {
  Query(fmt::format("delete from conversions where ID={}", task.ID()), 0).Run();
}

std::vector<std::string> TPersistentManager::ReadTasks(SqliteStatement& q, TNodeObject& node, bool converted,
                                                       int64_t category_id) {
  std::vector<std::string> errors;
  while (q.Step()) {
    try {
      node.AddTask(ReadTask(q, node, converted, category_id));
    } catch (const Error& e) {
      errors.push_back(fmt::format("task {}: {}", q.Integer(kIdColumn), e.what()));
    }
  }
  return errors;
}

std::unique_ptr<TAVTask> TPersistentManager::ReadTask(SqliteStatement& q, TNodeObject& node,
                                                      bool converted, int64_t category_id) {
  const int64_t id = q.Integer(kIdColumn);
  const std::string_view stored = q.TextView(kSettingsColumn);
  const std::optional<std::string> listed = WithoutOptionSet(stored);
  auto task = std::make_unique<TConvertingTask>(node.Tree(),
                                                TConversionSettings::FromXml(listed ? *listed : stored));
  task->SetSettingsListed(listed.has_value());
  task->SetID(id);
  if (!q.IsNull(kLogColumn)) task->SetLogText(std::string(q.TextView(kLogColumn)));
  if (converted) {
    task->SetDate(ParseStoredDate(q.Text(kDateColumn)));
    task->SetCategoryId(category_id);
    task->SetStatus(stFinished);
    task->SetIsConverted(true);
  } else {
    task->SetCategoryId(task->ListedSettings().CategoryId());
    task->SetStatus(stError);
    // Only a failed run leaves a log on a row that is still converting.
    task->SetFailed(!task->Log().Empty());
  }
  return task;
}

namespace {
void ReportUnreadable(TNodeObject& node, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  std::string text = "Some tasks could not be read and are not listed:";
  for (const std::string& e : errors) text += "\n" + e;
  node.Tree().GetHost().ShowErrorBox(text);
}
}  // namespace

void TPersistentManager::LoadConvertingTask(TConvertingNode& node) {
  SqliteStatement q =
      Query(fmt::format("select {} from Conversions where Converting=1", kListedColumns), 0);
  ReportUnreadable(node, ReadTasks(q, node, false, 0));
}

std::vector<int64_t> TPersistentManager::ConvertedTaskIds(int64_t category_id) {
  std::vector<int64_t> ids;
  SqliteStatement q = Query(fmt::format("select ID from Conversions where Converting=0 and "
                                        "CategoryId={} order by ConvertedDate desc",
                                        category_id),
                            0);
  while (q.Step()) ids.push_back(q.Integer(0));
  return ids;
}

void TPersistentManager::LoadTasksById(TNodeObject& node, const std::vector<int64_t>& ids,
                                       bool converted, int64_t category_id) {
  std::vector<std::string> errors;
  for (size_t from = 0; from < ids.size(); from += kIdsPerStatement) {
    const size_t to = std::min(ids.size(), from + kIdsPerStatement);
    std::string list;
    for (size_t i = from; i < to; ++i) list += fmt::format("{}{}", i == from ? "" : ",", ids[i]);
    SqliteStatement q =
        Query(fmt::format("select {} from Conversions where ID in ({})", kListedColumns, list), 0);
    // The rows come in the table's order; the list's order is the one asked for.
    std::unordered_map<int64_t, std::unique_ptr<TAVTask>> read;
    while (q.Step()) {
      try {
        read[q.Integer(kIdColumn)] = ReadTask(q, node, converted, category_id);
      } catch (const Error& e) {
        errors.push_back(fmt::format("task {}: {}", q.Integer(kIdColumn), e.what()));
      }
    }
    for (size_t i = from; i < to; ++i)
      if (auto it = read.find(ids[i]); it != read.end() && it->second)
        node.AddTask(std::move(it->second));
  }
  ReportUnreadable(node, errors);
}

std::unique_ptr<TConversionSettings> TPersistentManager::LoadSettings(int64_t id) {
  SqliteStatement q =
      Query(fmt::format("select ConvertSettings from Conversions where ID={}", id), 0);
  if (!q.Step()) throw Error(fmt::format("Task {} is no longer in the task database.", id));
  return TConversionSettings::FromXml(q.Text(0));
}

std::vector<TCategoryRow> TPersistentManager::LoadCategories(TTaskTree& tree) {
  std::vector<TCategoryRow> rows;
  // Columns by position: a tree of thousands of categories would look each name up per row.
  SqliteStatement q = Query("select ID, Category, Path, Parent from Categories order by ID", 0);
  while (q.Step()) {
    TCategoryRow row;
    row.node = std::make_unique<TConvertedNode>(tree, q.Integer(0), q.Text(1), q.Text(2));
    if (!q.IsNull(3)) row.parent = q.Integer(3);
    rows.push_back(std::move(row));
  }
  return rows;
}

void TPersistentManager::NewCategory(TConvertedNode& node, int64_t parent_id) {
  SqliteStatement q = Query("insert into categories(Category, Path, Parent) values(?, ?, ?)", 3);
  q.Bind(0, node.Category());
  q.Bind(1, node.Folder());
  q.Bind(2, parent_id);
  q.Run();
  node.SetCategoryId(db_.LastInsertRowId());
}

void TPersistentManager::UpdateCategory(const TConvertedNode& node) {
  SqliteStatement q = Query(fmt::format("update categories set category=?, path=? where ID={}", node.CategoryId()), 2);
  q.Bind(0, node.Category());
  q.Bind(1, node.Folder());
  q.Run();
}

void TPersistentManager::DeleteCategory(const TConvertedNode& node) {
  if (node.IsRoot()) FailAssertion(kUnit, "the root category cannot be deleted");
  Query(fmt::format("delete from categories where ID={}", node.CategoryId()), 0).Run();
  Query(fmt::format("delete from conversions where CategoryID={}", node.CategoryId()), 0).Run();
}

void TPersistentManager::DeleteCategories(const std::vector<const TConvertedNode*>& nodes) {
  for (const TConvertedNode* node : nodes)
    if (node->IsRoot()) FailAssertion(kUnit, "the root category cannot be deleted");
  InTransaction([&] {
    for (size_t from = 0; from < nodes.size(); from += kIdsPerDelete) {
      const size_t to = std::min(nodes.size(), from + kIdsPerDelete);
      std::string list;
      for (size_t i = from; i < to; ++i)
        list += fmt::format("{}{}", i == from ? "" : ",", nodes[i]->CategoryId());
      Query(fmt::format("delete from categories where ID in ({})", list), 0).Run();
      Query(fmt::format("delete from conversions where CategoryID in ({})", list), 0).Run();
    }
  });
}

}  // namespace tidefin
