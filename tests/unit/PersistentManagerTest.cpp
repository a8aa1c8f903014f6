// The task database: its tables, every statement, ids, categories, ordering, and text that must
// stay text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/TaskTestbed.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {
namespace {

namespace fs = std::filesystem;
using test::TaskTestbed;

// Builds the settings of one test task from a single name, so every column can be traced back to
// it: Settings("a") gives source "/media/in/a.avi", target "/media/out/a.mp4" and profile "Profile
// of a". The default category 0 is no real category, and finishing such a task stores category 1,
// the root (see FinishingStoresTheCategoryOnlyWhileItExists).
std::unique_ptr<TConversionSettings> Settings(const std::string& name, int64_t category_id = 0) {
  auto s = std::make_unique<TConversionSettings>();
  s->SetSourceFile("/media/in/" + name + ".avi");
  s->SetTargetFile("/media/out/" + name + ".mp4");
  s->SetProfile("Profile of " + name);
  s->SetCategoryId(category_id);
  return s;
}

// A task of the converting node, stored as a new conversion (without starting it).
TConvertingTask& StoredTask(TaskTestbed& tb, std::unique_ptr<TConversionSettings> settings) {
  // The category is read before the settings are moved into the task, because the moved-from
  // unique_ptr is null afterwards.
  const int64_t category = settings->CategoryId();
  auto owned = std::make_unique<TConvertingTask>(*tb.tree, std::move(settings));
  // The reference is taken before `owned` is moved into the node. The task object itself stays
  // where it is, so the reference returned below keeps pointing at the task the node now owns.
  TConvertingTask& task = *owned;
  task.SetCategoryId(category);
  tb.tree->ConvertingNode().AddTask(std::move(owned));
  // Written to the database only after the node owns the task; the row written here has
  // Converting=1, as NewTaskRowIdIsUsedByEveryLaterStatement checks.
  tb.db->NewDbTask(task);
  return task;
}

std::vector<std::pair<std::string, std::string>> TableColumns(TaskTestbed& tb, const std::string& table) {
  std::vector<std::pair<std::string, std::string>> columns;
  SqliteStatement q = tb.db->Connection().Prepare("pragma table_info(" + table + ")");
  while (q.Step()) columns.emplace_back(q.Text("name"), LowerCase(q.Text("type")));
  return columns;
}

// The category tree as "-"-indented names in display order, walked without recursion.
std::vector<std::string> TreeWalk(const TTaskTree& tree) {
  // An explicit stack of (node, depth) pairs takes the place of recursion, so the depth of the
  // tree cannot exhaust the call stack. Every node here is taken to be a TConvertedNode by the
  // cast below.
  std::vector<std::pair<const TNodeObject*, size_t>> pending;
  const auto& top = tree.TopCategories();
  // Pushed in reverse so that the first top category is popped first; children are pushed the same
  // way below, which yields a preorder walk in display order. For root with children a (holding
  // a1) and b, the walk is root, -a, --a1, -b.
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.emplace_back(it->get(), 0);
  std::vector<std::string> walk;
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    walk.push_back(std::string(depth, '-') + static_cast<const TConvertedNode*>(node)->Category());
    for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it)
      pending.emplace_back(it->get(), depth + 1);
  }
  return walk;
}

TEST(TaskDatabase, NewFileHasBothTablesAndTheRootCategory) {
  TaskTestbed tb;
  using Cols = std::vector<std::pair<std::string, std::string>>;
  // The declared types include "memo", "datetime" and "boolean", which SQLite keeps as written, so
  // this pins the exact create statement.
  EXPECT_EQ(TableColumns(tb, "Conversions"), (Cols{{"ID", "integer"},
                                                   {"Converting", "boolean"},
                                                   {"ConvertSettings", "memo"},
                                                   {"ConvertedDate", "datetime"},
                                                   {"CategoryId", "integer"},
                                                   {"Log", "memo"}}));
  EXPECT_EQ(TableColumns(tb, "Categories"),
            (Cols{{"ID", "integer"}, {"Category", "varchar"}, {"Path", "varchar"}, {"Parent", "integer"}}));
  EXPECT_EQ(tb.Scalar("select count(*) from Categories"), 1);
  // The root category is the row with ID 1, and a Parent of -1 marks a category with no parent.
  EXPECT_EQ(tb.Scalar("select Parent from Categories where ID=1"), -1);
  EXPECT_EQ(tb.ScalarText("select Category from Categories where ID=1"), TPersistentManager::kRootCategoryName);
  EXPECT_EQ(tb.ScalarText("select Path from Categories where ID=1"), TaskTestbed::kRootFolder);

  ASSERT_NE(tb.tree->RootCategory(), nullptr);
  EXPECT_TRUE(tb.tree->RootCategory()->IsRoot());
  EXPECT_EQ(tb.tree->RootCategory()->Folder(), TaskTestbed::kRootFolder);

  // Reopening the same file must neither add a second root row nor rebuild the tables.
  tb.Reopen();  // an existing file is used as it is
  EXPECT_EQ(tb.Scalar("select count(*) from Categories"), 1);
}

TEST(TaskDatabase, FileThatIsNoDatabaseIsAnError) {
  TaskTestbed tb;
  // Both are released first, so nothing holds the file open while it is overwritten with 4096
  // bytes that are not a database.
  tb.tree.reset();
  tb.db.reset();
  test::WriteFile(tb.DbFile(), std::string(4096, 'x'));
  try {
    TPersistentManager db(tb.DbFile(), "root", "/r");
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    // rfind(prefix, 0) == 0 is the usual test that the message begins with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("SQLiteExecute error: ", 0), 0u) << e.what();
  }
}

TEST(TaskDatabase, NewTaskRowIdIsUsedByEveryLaterStatement) {
  TaskTestbed tb;
  TConvertingTask& a = StoredTask(tb, Settings("a"));
  TConvertingTask& b = StoredTask(tb, Settings("b"));
  EXPECT_EQ(a.ID(), tb.Scalar("select min(ID) from Conversions"));
  EXPECT_EQ(b.ID(), tb.Scalar("select max(ID) from Conversions"));
  EXPECT_NE(a.ID(), b.ID());
  // Both tasks are still being converted, because neither has been finished yet.
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=1"), 2);
  EXPECT_EQ(tb.ScalarText("select ConvertSettings from Conversions where ID=" + std::to_string(a.ID())),
            a.Settings().ToXml());

  TStringList log{"first", "second"};
  b.SetLog(log);
  tb.db->FinishDbTask(b);
  EXPECT_EQ(tb.Scalar("select Converting from Conversions where ID=" + std::to_string(a.ID())), 1);
  EXPECT_EQ(tb.Scalar("select Converting from Conversions where ID=" + std::to_string(b.ID())), 0);
  // The log is stored as its lines, each one followed by "\n".
  EXPECT_EQ(tb.ScalarText("select Log from Conversions where ID=" + std::to_string(b.ID())), "first\nsecond\n");

  // Clearing a's log must leave b's row alone, which shows that the statement is bound to a's own
  // id.
  tb.db->ClearLog(a);
  EXPECT_EQ(tb.ScalarText("select Log from Conversions where ID=" + std::to_string(b.ID())), "first\nsecond\n");
  tb.db->ClearLog(b);
  // A cleared log is no longer text: it reads back through ScalarText as "<null>", not as an empty
  // string.
  EXPECT_EQ(tb.ScalarText("select Log from Conversions where ID=" + std::to_string(b.ID())), "<null>");

  const int64_t deleted = b.ID();
  tb.db->DeleteTask(b);
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 1);
  EXPECT_EQ(tb.Scalar("select ID from Conversions"), a.ID());
  // Ids are never handed out twice, also after the newest row was deleted.
  TConvertingTask& c = StoredTask(tb, Settings("c"));
  // The id after the deleted row, which held the highest id, is still higher than that id, so ids
  // are not reused. SQLite's sqlite_sequence table counts them, and
  // IdsAbove32BitsReachTheirOwnRows sets that count directly.
  EXPECT_GT(c.ID(), deleted);
}

TEST(TaskDatabase, FinishingStoresTheCategoryOnlyWhileItExists) {
  TaskTestbed tb;
  TConvertedNode& kept = tb.tree->NewCategory(tb.tree->RootCategory(), "kept", "/k");
  TConvertedNode& gone = tb.tree->NewCategory(tb.tree->RootCategory(), "gone", "/g");
  const int64_t gone_id = gone.CategoryId();
  // Deleted before any task is stored, so its id now names no category.
  tb.tree->DeleteCategory(gone);
  struct Case {
    int64_t category;
    int64_t stored;
  };
  // Each case pairs the category a task asks for with the one stored after finishing. Only a
  // category that exists is kept; a deleted id, 0, -1 and 1 itself all end up as 1, the root.
  const Case cases[] = {{kept.CategoryId(), kept.CategoryId()}, {gone_id, 1}, {0, 1}, {1, 1}, {-1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    TConvertingTask& task = StoredTask(tb, Settings("t", c.category));
    tb.db->FinishDbTask(task);
    EXPECT_EQ(tb.Scalar("select CategoryId from Conversions where ID=" + std::to_string(task.ID())), c.stored);
    // The task in memory gets the same category as its row, so the list and the database agree.
    EXPECT_EQ(task.CategoryId(), c.stored);
  }
}

TEST(TaskDatabase, InterruptedTaskComesBackWithItsCategory) {
  TaskTestbed tb;
  TConvertedNode& films = tb.tree->NewCategory(tb.tree->RootCategory(), "films", "/f");
  const int64_t films_id = films.CategoryId();
  const int64_t id = StoredTask(tb, Settings("cut", films_id)).ID();
  StoredTask(tb, Settings("other"));
  // Both rows still have Converting=1 when the file is opened again, so they come back as
  // interrupted conversions.
  tb.Reopen();  // the program ended without completing them

  tb.tree->SelectNode(&tb.tree->ConvertingNode());
  const auto& tasks = tb.tree->ConvertingNode().Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  TAVTask& task = *tasks[0];
  EXPECT_EQ(task.ID(), id);
  EXPECT_EQ(task.Status(), stError);
  // An interrupted task comes back with the error status and picture 2. It sits in the converting
  // node but still remembers its own category id.
  EXPECT_EQ(task.GetImageIndex(), 2);
  EXPECT_EQ(task.CategoryId(), films_id);
  EXPECT_EQ(task.Category(), &tb.tree->ConvertingNode());
  EXPECT_FALSE(task.IsConverted());
  EXPECT_EQ(task.Settings().SourceFile(), "/media/in/cut.avi");
  // Showing the node once loads both tasks and adds one view row for each of them.
  EXPECT_EQ(tb.views.Count("shown"), 1);
  EXPECT_EQ(tb.views.Count("added"), 2);

  // Shown again: the same tasks, not loaded a second time.
  tb.tree->SelectNode(tb.tree->RootCategory());
  tb.tree->SelectNode(&tb.tree->ConvertingNode());
  EXPECT_EQ(tb.tree->ConvertingNode().Tasks().size(), 2u);
  // Showing the node a second time adds its rows to the view again (4 in total), but Tasks() still
  // holds only 2, so nothing is read from the file twice.
  EXPECT_EQ(tb.views.Count("added"), 4);
}

TEST(TaskDatabase, ClearedLogReadsBackEmpty) {
  TaskTestbed tb;
  TConvertingTask& task = StoredTask(tb, Settings("logged"));
  task.SetLog(TStringList{"one", "two"});
  tb.db->FinishDbTask(task);
  tb.Reopen();
  tb.tree->SelectNode(tb.tree->RootCategory());
  ASSERT_EQ(tb.tree->RootCategory()->Tasks().size(), 1u);
  TAVTask& loaded = *tb.tree->RootCategory()->Tasks()[0];
  EXPECT_EQ(loaded.Log(), (TStringList{"one", "two"}));

  tb.tree->SelectTask(&loaded);
  loaded.ClearLog();
  EXPECT_TRUE(loaded.Log().Empty());
  // The last view event shows the selected task's log, which is now empty.
  EXPECT_EQ(tb.views.events.back().kind, "log");
  EXPECT_EQ(tb.views.events.back().text, "");
  // ClearLog on the loaded task writes NULL to its row at once; the reopen below proves that this
  // state is persistent.
  EXPECT_EQ(tb.ScalarText("select Log from Conversions"), "<null>");

  tb.Reopen();
  tb.tree->SelectNode(tb.tree->RootCategory());
  ASSERT_EQ(tb.tree->RootCategory()->Tasks().size(), 1u);
  EXPECT_TRUE(tb.tree->RootCategory()->Tasks()[0]->Log().Empty());
}

TEST(TaskDatabase, CategoryListsAPageAtATimeNewestFirst) {
  TaskTestbed tb;
  // Two full pages plus a partial one, so the last FetchMore delivers only the 7 left over. Task i
  // is stamped 00:MM:SS with MM = i/60 and SS = i%60, which stays a valid time only while count is
  // below 3600.
  const size_t count = TConvertedNode::kListPage * 2 + 7;
  // The inserts share one transaction, so the setup is a single write instead of one per task.
  tb.db->Connection().Execute("begin");  // one write for the whole setup
  for (size_t i = 0; i < count; ++i) {
    const TDateTime when = TPersistentManager::ParseStoredDate(fmt::format("2024-01-01 00:{:02}:{:02}.000000", i / 60, i % 60));
    // Each task finishes one second after the previous one, so the finishing order is the date
    // order as well.
    tb.db->SetClock([when] { return when; });
    tb.db->FinishDbTask(StoredTask(tb, Settings("t" + std::to_string(i))));
  }
  tb.db->Connection().Execute("commit");
  TConvertedNode& root = *tb.tree->RootCategory();
  tb.tree->SelectNode(&root);
  // TaskCount reports every task in the category even while only the first page has been listed.
  EXPECT_EQ(root.TaskCount(), count);
  std::vector<size_t> listed{root.Tasks().size()};
  while (root.CanFetchMore()) {
    root.FetchMore();
    listed.push_back(root.Tasks().size());
  }
  // The node lists one page when shown and one more on each FetchMore; it stops once all count
  // tasks are listed.
  EXPECT_EQ(listed, (std::vector<size_t>{TConvertedNode::kListPage, TConvertedNode::kListPage * 2, count}));
  // Newest first across the pages, and a row was added for each task once.
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(root.Tasks()[i]->GetCaption(0), "t" + std::to_string(count - 1 - i) + ".avi") << i;
  EXPECT_EQ(tb.views.Count("added"), static_cast<int>(count));
}

TEST(TaskDatabase, ListedTasksReadTheirOptionSetWhenNeeded) {
  TaskTestbed tb;
  auto s = Settings("full", 1);
  // Values that belong to the option set only, so a partial read can be told apart from a whole
  // one.
  s->ConvertOptions().SetThreadCount(4);
  s->ConvertOptions().CodecOptions().Add("preset=slow");
  s->SetSourceFileSize(4096);
  tb.db->FinishDbTask(StoredTask(tb, std::move(s)));
  // A text whose option set is not written as the programs write it is read whole.
  TConversionSettings odd;
  odd.SetSourceFile("/media/in/odd.avi");
  odd.ConvertOptions().SetThreadCount(3);
  std::string text = odd.ToXml();
  // Lower-casing the option set's opening and closing tags gives a text that differs from what
  // ToXml writes, while staying readable.
  for (const char* name : {"<ConvertOptions>", "</ConvertOptions>"}) {
    const size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string_view(name).size(), LowerCase(name));
  }
  // The second argument is the statement's parameter count, which Query checks (see
  // ParameterCountMustMatchTheStatement); Bind numbers parameters from 0.
  SqliteStatement q = tb.db->Query(
      "insert into Conversions(Converting, ConvertSettings, ConvertedDate, CategoryId) values(0, ?, '2020-01-01', 1)", 1);
  q.Bind(0, text);
  q.Run();

  TConvertedNode& root = *tb.tree->RootCategory();
  tb.tree->SelectNode(&root);
  ASSERT_EQ(root.Tasks().size(), 2u);
  TAVTask& full = *root.Tasks()[0];
  TAVTask& whole = *root.Tasks()[1];
  // The task written by the program is listed from part of its text only. The hand-made text makes
  // the whole text be read when it is listed.
  EXPECT_TRUE(full.SettingsListed());
  EXPECT_FALSE(whole.SettingsListed());
  // What the list shows is there without the option set.
  EXPECT_EQ(full.ListedSettings().TargetFile(), "/media/out/full.mp4");
  EXPECT_EQ(full.ListedSettings().Profile(), "Profile of full");
  EXPECT_EQ(full.GetCaption(1), "4KB");
  // Listed settings leave the option set unread, so the thread count reads 1 here and not the
  // stored 4.
  EXPECT_EQ(full.ListedSettings().ConvertOptions().ThreadCount(), 1);
  // Asking for the request reads it whole.
  EXPECT_EQ(full.Settings().ConvertOptions().ThreadCount(), 4);
  ASSERT_EQ(full.Settings().ConvertOptions().CodecOptions().Count(), 1u);
  EXPECT_EQ(full.Settings().ConvertOptions().CodecOptions()[0], "preset=slow");
  EXPECT_FALSE(full.SettingsListed());
  EXPECT_EQ(full.Settings().SourceFileSize(), 4096);
  EXPECT_EQ(whole.Settings().ConvertOptions().ThreadCount(), 3);
  EXPECT_EQ(whole.GetCaption(0), "odd.avi");
}

TEST(TaskDatabase, DeletingACategoryTreeOfThousandsIsAllOrNothing) {
  TaskTestbed tb;
  // The tree is a chain of 12 levels: categories 0 to 99 sit under "top", every 100th one (i % 100
  // == 99) becomes the parent of the next hundred, and each third one holds a finished task, 400
  // in all.
  TConvertedNode* parent = &tb.tree->NewCategory(tb.tree->RootCategory(), "top", "/t");
  TConvertedNode& top = *parent;
  const int64_t top_id = top.CategoryId();
  int64_t last_id = 0;
  tb.db->Connection().Execute("begin");  // one write for the whole setup
  for (int i = 0; i < 1200; ++i) {
    TConvertedNode& c = tb.tree->NewCategory(parent, "c" + std::to_string(i), "/c");
    if (i % 3 == 0) tb.db->FinishDbTask(StoredTask(tb, Settings("t" + std::to_string(i), c.CategoryId())));
    if (i % 100 == 99) parent = &c;
    last_id = c.CategoryId();
  }
  tb.db->Connection().Execute("commit");
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 400);
  // A failure on the last category's task, after many rows are gone already, takes none of them.
  const int64_t last_task_category = last_id - 2;
  // The trigger makes SQLite abort the delete of exactly that one row, late in the deletion of the
  // tree.
  tb.db->Connection().Execute(fmt::format(
      "create trigger refuse before delete on Conversions when old.CategoryId={} begin select raise(abort, "
      "'refused'); end",
      last_task_category));
  // After the failure every row is still there: 1202 categories (root, top and 1200) and all 400
  // tasks. The node itself stays in the tree.
  EXPECT_THROW(tb.tree->DeleteCategory(top), Error);
  EXPECT_EQ(tb.Scalar("select count(*) from Categories"), 1202);
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 400);
  EXPECT_NE(tb.tree->FindCategory(top_id), nullptr);

  tb.db->Connection().Execute("drop trigger refuse");
  tb.tree->DeleteCategory(top);
  EXPECT_EQ(tb.tree->FindCategory(top_id), nullptr);
  EXPECT_EQ(tb.Scalar("select count(*) from Categories"), 1);
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 0);
}

TEST(TaskDatabase, DeletingACategoryDeletesItsRowsButNotItsFiles) {
  TaskTestbed tb;
  TConvertedNode& upper = tb.tree->NewCategory(tb.tree->RootCategory(), "upper", "/u");
  TConvertedNode& lower = tb.tree->NewCategory(&upper, "lower", "/l");
  const int64_t upper_id = upper.CategoryId();
  const int64_t lower_id = lower.CategoryId();
  std::vector<fs::path> files;
  // One task in each deleted category and one in the root (category 1), each with a real target
  // file, so that the files can be checked afterwards.
  for (const int64_t category : {upper_id, lower_id, int64_t{1}}) {
    auto s = Settings("t" + std::to_string(category), category);
    files.push_back(tb.dir / ("target" + std::to_string(category) + ".mp4"));
    test::WriteFile(files.back(), "converted");
    s->SetTargetFile(files.back().string());
    tb.db->FinishDbTask(StoredTask(tb, std::move(s)));
  }
  tb.tree->SelectNode(&lower);
  ASSERT_EQ(lower.Tasks().size(), 1u);

  tb.tree->DeleteCategory(upper);
  EXPECT_EQ(tb.tree->FindCategory(upper_id), nullptr);
  EXPECT_EQ(tb.tree->FindCategory(lower_id), nullptr);
  // Deleting the selected category's ancestor moves the selection to the deleted category's
  // parent.
  EXPECT_EQ(tb.tree->SelectedNode(), tb.tree->RootCategory());  // the parent of the deleted one
  EXPECT_EQ(tb.Scalar("select count(*) from Categories"), 1);
  // Only the root's task is left, which shows that the nested category's rows went along with its
  // parent's.
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 1);
  EXPECT_EQ(tb.Scalar("select CategoryId from Conversions"), 1);
  for (const auto& f : files) EXPECT_TRUE(fs::exists(f)) << f;

  // The root cannot be deleted, neither through the tree nor through the manager. The error's text
  // names the source file in which the check failed.
  EXPECT_THROW(tb.tree->DeleteCategory(*tb.tree->RootCategory()), AssertionError);
  try {
    tb.db->DeleteCategory(*tb.tree->RootCategory());
    ADD_FAILURE() << "root deleted";
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("tasks/PersistentManager"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tb.Scalar("select count(*) from Categories where ID=1"), 1);
}

TEST(TaskDatabase, FinishedTasksComeBackNewestFirst) {
  TaskTestbed tb;
  // Finished in this order, at these moments (UTC); the order by date differs from both the
  // order of finishing and the order of the ids, and crosses a month, a year and a second.
  const std::vector<std::string> moments = {"2024-10-01 00:00:00.000000", "2024-09-30 23:59:59.500000",
                                            "2025-01-01 00:00:00.000000", "2024-10-01 00:00:00.000001",
                                            "2023-12-31 23:59:59.999999"};
  for (size_t i = 0; i < moments.size(); ++i) {
    const TDateTime when = TPersistentManager::ParseStoredDate(moments[i]);
    tb.db->SetClock([when] { return when; });
    TConvertingTask& task = StoredTask(tb, Settings("t" + std::to_string(i)));
    tb.db->FinishDbTask(task);
    // The task's date is the clock's value at the moment of finishing.
    EXPECT_EQ(task.Date(), when);
  }
  tb.tree->SelectNode(tb.tree->RootCategory());
  std::vector<std::string> order;
  for (const auto& task : tb.tree->RootCategory()->Tasks()) {
    order.push_back(TPersistentManager::FormatStoredDate(task->Date()));
    EXPECT_EQ(task->Status(), stFinished);
    EXPECT_TRUE(task->IsConverted());
    EXPECT_EQ(task->CategoryId(), 1);
  }
  EXPECT_EQ(order, (std::vector<std::string>{moments[2], moments[3], moments[0], moments[1], moments[4]}));
}

TEST(TaskDatabase, QuotesPercentSignsAndOtherScriptsStayText) {
  // Texts that would break SQL quoting, format strings, parameter markers, escapes, multi-byte
  // UTF-8 and line ends, plus the empty string.
  const std::string texts[] = {
      "it's",
      "say \"hi\"",
      "100% %d %s %n",
      "'); drop table Conversions; --",
      "视频转换 ✓ 🎬",
      "? ?1 :a @b $c",
      "back\\slash",
      "line\nbreak",
      "carriage\rreturn",
      "both\r\nends\t",
      "",
  };
  TaskTestbed tb;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TConvertedNode& node = tb.tree->NewCategory(tb.tree->RootCategory(), "n " + text, "/p/" + text);
    const int64_t id = node.CategoryId();
    auto s = Settings(text, id);
    s->SetProfile(text);
    TConvertingTask& task = StoredTask(tb, std::move(s));
    // The log cannot hold the empty text as a line of its own, so "-" takes its place.
    task.SetLog(TStringList{text.empty() ? "-" : text, "after"});
    tb.db->FinishDbTask(task);
    tb.tree->UpdateCategory(node, text + " renamed", "/q/" + text);

    // Each round reopens the file, so every value checked below was read back from the database
    // and not from memory.
    tb.Reopen();
    TConvertedNode* back = tb.tree->FindCategory(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Category(), text + " renamed");
    EXPECT_EQ(back->Folder(), "/q/" + text);
    tb.tree->SelectNode(back);
    ASSERT_EQ(back->Tasks().size(), 1u);
    const TAVTask& loaded = *back->Tasks()[0];
    EXPECT_EQ(loaded.Settings().SourceFile(), "/media/in/" + text + ".avi");
    EXPECT_EQ(loaded.Settings().TargetFile(), "/media/out/" + text + ".mp4");
    EXPECT_EQ(loaded.Settings().Profile(), text);
    // Logs are stored as lines ended by "\n" (see NewTaskRowIdIsUsedByEveryLaterStatement), so a
    // text that holds a line end cannot come back as one line and is left out of this check.
    if (text.find_first_of("\r\n") == std::string::npos) {
      EXPECT_EQ(loaded.Log(), (TStringList{text.empty() ? "-" : text, "after"}));
    }
  }
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), static_cast<int64_t>(std::size(texts)));
  // One category per text plus the root.
  EXPECT_EQ(tb.Scalar("select count(*) from Categories"), static_cast<int64_t>(std::size(texts)) + 1);
}

TEST(TaskDatabase, ParameterCountMustMatchTheStatement) {
  TaskTestbed tb;
  try {
    // Three markers but a count of 2: Query refuses it with an AssertionError that names the
    // source file. Lower-case table names are accepted, as the last call shows.
    tb.db->Query("insert into categories(Category, Path, Parent) values(?, ?, ?)", 2);
    ADD_FAILURE() << "accepted";
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("tasks/PersistentManager"), std::string::npos) << e.what();
  }
  EXPECT_THROW(tb.db->Query("delete from conversions where ID=1", 1), AssertionError);
  EXPECT_NO_THROW(tb.db->Query("update categories set category=?, path=? where ID=1", 2));
}

TEST(TaskDatabase, UnreadableRowIsReportedAndTheOthersStillLoad) {
  TaskTestbed tb;
  StoredTask(tb, Settings("good1"));
  // Written around the manager, with settings whose DvdTitle holds a text where an integer is
  // expected, and Converting=1, so the row is loaded with the interrupted tasks.
  SqliteStatement bad = tb.db->Connection().Prepare("insert into Conversions(Converting, ConvertSettings) values(1, ?)");
  bad.Bind(0, std::string("<data><TConversionSettings><DvdTitle>one</DvdTitle></TConversionSettings></data>"));
  bad.Run();
  const int64_t bad_id = tb.db->Connection().LastInsertRowId();
  StoredTask(tb, Settings("good2"));
  tb.Reopen();
  tb.tree->SelectNode(&tb.tree->ConvertingNode());
  ASSERT_EQ(tb.tree->ConvertingNode().Tasks().size(), 2u);
  // The two good rows both load, in id order, with good2 second.
  EXPECT_EQ(tb.tree->ConvertingNode().Tasks()[1]->Settings().SourceFile(), "/media/in/good2.avi");
  const auto errors = tb.host.Errors();
  ASSERT_EQ(errors.size(), 1u);
  // The host gets one error, naming the bad row's id and the value that could not be read.
  EXPECT_NE(errors[0].find("task " + std::to_string(bad_id) + ": Invalid integer value (one)."), std::string::npos)
      << errors[0];
}

TEST(TaskDatabase, CategoryTreeComesBackParentsBeforeChildren) {
  TaskTestbed tb;
  TConvertedNode* root = tb.tree->RootCategory();
  TConvertedNode& a = tb.tree->NewCategory(root, "a", "/a");
  // A category made without a parent becomes a second top-level category, stored with Parent -1
  // like the root.
  TConvertedNode& top = tb.tree->NewCategory(nullptr, "top", "/top");
  tb.tree->NewCategory(&a, "a1", "/a/1");
  tb.tree->NewCategory(root, "b", "/b");
  tb.tree->NewCategory(&top, "top1", "/top/1");
  EXPECT_EQ(tb.Scalar("select Parent from Categories where Category='top'"), -1);
  EXPECT_EQ(tb.Scalar("select Parent from Categories where Category='a1'"), a.CategoryId());

  tb.Reopen();
  // After reopening, the root comes first and "top" second, each with its children in the order
  // they were made.
  EXPECT_EQ(TreeWalk(*tb.tree), (std::vector<std::string>{TPersistentManager::kRootCategoryName, "-a", "--a1", "-b", "top", "-top1"}));
  EXPECT_EQ(tb.tree->RootCategory()->GetCaption(0), TPersistentManager::kRootCategoryName);
  // The root shows the root category's name and picture 1.
  EXPECT_EQ(tb.tree->RootCategory()->GetImageIndex(), 1);
}

// A category table the program did not write: no key, so ids may repeat, and any parent at all.
struct CategoryRowText {
  // Any 64-bit id, which may repeat in this table.
  int64_t id;
  // No value means the Parent column is stored as NULL.
  std::optional<int64_t> parent;
  const char* name;
};
void ReplaceCategories(TaskTestbed& tb, const std::vector<CategoryRowText>& rows) {
  // The table is made again without a key, so rows can repeat ids and point at any parent or none.
  // Rows go in in the order given.
  tb.db->Connection().Execute(
      "drop table Categories; create table Categories (ID integer, Category varchar, Path varchar, Parent integer)");
  for (const CategoryRowText& r : rows) {
    SqliteStatement q = tb.db->Connection().Prepare("insert into Categories values(?, ?, '/c', ?)");
    q.Bind(0, r.id);
    q.Bind(1, r.name);
    if (r.parent)
      q.Bind(2, *r.parent);
    else
      q.BindNull(2);
    q.Run();
  }
}

TEST(TaskDatabase, CategoryTreeOfAnyTableShowsEachCategoryOnce) {
  // 2^32 + 1 = 4294967297, which shares its low 32 bits with the root's id 1.
  constexpr int64_t kBig = (int64_t{1} << 32) + 1;  // reads as 1 when cut to 32 bits
  const char* root = TPersistentManager::kRootCategoryName;
  struct Case {
    const char* what;
    std::vector<CategoryRowText> rows;
    std::vector<std::string> walk;
  };
  // Each case lists rows as {id, parent, name} and the walk the tree must show. Repeated rows
  // appear once, and a category whose parent is itself, is missing or is NULL appears under the
  // root. A cycle is entered from the root, and without a root an orphan becomes a top-level
  // category.
  const Case cases[] = {
      {"ids above 32 bits",
       {{1, -1, root}, {kBig, 1, "big"}, {kBig + 1, kBig, "below big"}, {5, kBig + 1, "deeper"}},
       {root, "-big", "--below big", "---deeper"}},
      {"repeated ids",
       {{1, -1, root}, {2, 1, "a"}, {2, 1, "a"}, {3, 2, "a1"}, {1, -1, root}, {3, 2, "a1"}},
       {root, "-a", "--a1"}},
      {"own parent", {{1, -1, root}, {2, 2, "self"}, {3, 2, "below self"}}, {root, "-self", "--below self"}},
      {"cycle with a branch",
       {{1, -1, root}, {2, 3, "x"}, {3, 2, "y"}, {4, 3, "z"}, {6, -1, "top"}},
       {root, "-x", "--y", "---z", "top"}},
      {"missing or no parent",
       {{1, -1, root}, {2, 99, "orphan"}, {3, 2, "orphan child"}, {4, std::nullopt, "no parent"}},
       {root, "-orphan", "--orphan child", "-no parent"}},
      {"root in a cycle", {{1, 2, root}, {2, 1, "a"}}, {root, "-a"}},
      {"no root", {{2, 99, "orphan"}, {3, -1, "top"}}, {"top", "orphan"}},
      {"an id of -1", {{-1, -1, "minus one"}, {1, -1, root}, {2, -1, "top"}}, {"minus one", root, "top"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaskTestbed tb;
    ReplaceCategories(tb, c.rows);
    // A new tree is built over the replaced table, without the testbed's own tree.
    TTaskTree tree(tb.host, tb.configuration, *tb.db);
    tree.BuildTree();
    EXPECT_EQ(TreeWalk(tree), c.walk);
    const bool has_root = std::any_of(c.rows.begin(), c.rows.end(), [](const auto& r) { return r.id == 1; });
    // The tree has a root only when some row has id 1.
    EXPECT_EQ(tree.RootCategory() != nullptr, has_root);
    // Every id is found as itself, never as another id it shares 32 bits with.
    for (const CategoryRowText& r : c.rows) {
      if (const TConvertedNode* node = tree.FindCategory(r.id)) {
        EXPECT_EQ(node->CategoryId(), r.id);
      }
    }
  }
}

TEST(TaskDatabase, VeryDeepCategoryChainLoadsAndGoes) {
  // 30000 categories, each the child of the one before, far deeper than a recursive walk would
  // reach.
  constexpr int kDepth = 30000;
  TaskTestbed tb;
  std::vector<CategoryRowText> rows{{1, -1, TPersistentManager::kRootCategoryName}};
  // One transaction around the drop and all the inserts done by ReplaceCategories.
  tb.db->Connection().Execute("begin");
  for (int i = 2; i <= kDepth; ++i) rows.push_back({i, i - 1, "c"});
  ReplaceCategories(tb, rows);
  tb.db->Connection().Execute("commit");
  tb.Reopen();
  size_t depth = 0;
  // Follows the first child down from the root; a chain of 30000 categories has 29999 links.
  for (const TNodeObject* n = tb.tree->RootCategory(); !n->Children().empty(); n = n->Children()[0].get()) ++depth;
  EXPECT_EQ(depth, static_cast<size_t>(kDepth - 1));
  EXPECT_EQ(tb.tree->FindCategory(kDepth)->CategoryId(), kDepth);
  // Reopening destroys the old tree with its whole chain and builds it again.
  tb.Reopen();  // releases the whole chain
  EXPECT_EQ(tb.tree->TopCategories().size(), 1u);
}

TEST(TaskDatabase, IdsAbove32BitsReachTheirOwnRows) {
  // Next ids just past the 32-bit limits; the last one cuts to 2, the id of a finished task.
  for (const int64_t next : {int64_t{1} << 31, int64_t{1} << 32, (int64_t{1} << 32) + 2}) {
    SCOPED_TRACE(next);
    TaskTestbed tb;
    StoredTask(tb, Settings("one"));
    TConvertingTask& two = StoredTask(tb, Settings("two"));
    two.SetLog(TStringList{"two's log"});
    tb.db->FinishDbTask(two);
    for (const char* table : {"Conversions", "Categories"}) {
      // Setting the table's counter in sqlite_sequence to next-1 makes next the id of the next row
      // added to that table.
      SqliteStatement q = tb.db->Connection().Prepare("update sqlite_sequence set seq=? where name=?");
      q.Bind(0, next - 1);
      q.Bind(1, table);
      q.Run();
    }
    TConvertedNode& big = tb.tree->NewCategory(tb.tree->RootCategory(), "big", "/big");
    EXPECT_EQ(big.CategoryId(), next);
    TConvertingTask& task = StoredTask(tb, Settings("new", big.CategoryId()));
    EXPECT_EQ(task.ID(), next);
    task.SetLog(TStringList{"new log"});
    tb.db->FinishDbTask(task);

    // Task two keeps its own log and category, so the new task's statements did not reach row 2.
    EXPECT_EQ(tb.ScalarText("select Log from Conversions where ID=2"), "two's log\n");
    EXPECT_EQ(tb.Scalar("select CategoryId from Conversions where ID=2"), 1);
    EXPECT_EQ(tb.Scalar("select CategoryId from Conversions where ID=" + std::to_string(next)), next);
    // Stored settings keep the category too, so an interrupted task returns to it.
    StoredTask(tb, Settings("interrupted", next));
    tb.Reopen();
    TConvertedNode* found = tb.tree->FindCategory(next);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Category(), "big");
    EXPECT_EQ(found->Parent(), tb.tree->RootCategory());
    tb.tree->SelectNode(found);
    ASSERT_EQ(found->Tasks().size(), 1u);
    EXPECT_EQ(found->Tasks()[0]->ID(), next);
    tb.tree->SelectNode(&tb.tree->ConvertingNode());
    ASSERT_EQ(tb.tree->ConvertingNode().Tasks().size(), 2u);
    EXPECT_EQ(tb.tree->ConvertingNode().Tasks()[1]->CategoryId(), next);
  }
}

TEST(TaskDatabase, StoredDatesKeepMicroseconds) {
  // A leap day, a date with no fraction, and the second just past the largest signed 32-bit count
  // of seconds since 1970: each must round-trip with its microseconds.
  for (const char* text : {"2024-02-29 12:34:56.789012", "1999-12-31 23:59:59.000000", "2038-01-19 03:14:08.000001"}) {
    EXPECT_EQ(TPersistentManager::FormatStoredDate(TPersistentManager::ParseStoredDate(text)), text);
  }
  // Texts that are no date the clock can hold read as no date, without overflowing on the way.
  for (const char* text : {"not a date", "9999-12-31 23:59:59.999999", "2262-04-12 00:00:00", "1600-01-01 00:00:00",
                           "0000-00-00 00:00:00", "-999-01-01 00:00:00", "2024-13-01 00:00:00", "2024-01-01 25:00:00",
                           "2024-01-00 00:00:00"}) {
    SCOPED_TRACE(text);
    // Each of these, out of range, malformed or with an invalid month, day or hour, parses to the
    // default TDateTime.
    EXPECT_EQ(TPersistentManager::ParseStoredDate(text), TDateTime{});
  }
  // The last dates it holds come back as they are.
  EXPECT_EQ(TPersistentManager::FormatStoredDate(TPersistentManager::ParseStoredDate("2262-04-11 23:47:15.000000")),
            "2262-04-11 23:47:15.000000");
}

TEST(TaskDatabase, FinishedTaskWithADateOutOfRangeIsListedWithoutOne) {
  TaskTestbed tb;
  TConvertingTask& task = StoredTask(tb, Settings("far"));
  tb.db->FinishDbTask(task);
  StoredTask(tb, Settings("near"));
  // The second task, "near", is finished after it was stored.
  tb.db->FinishDbTask(*tb.tree->ConvertingNode().Tasks()[1]);
  // Sets the first task's stored date to one that ParseStoredDate refuses.
  tb.db->Connection().Execute("update Conversions set ConvertedDate='9999-12-31 23:59:59' where ID=1");
  tb.Reopen();
  tb.tree->SelectNode(tb.tree->RootCategory());
  const auto& tasks = tb.tree->RootCategory()->Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  // Rows are sorted by the stored text, so "9999-..." still comes first even though it reads as no
  // date.
  EXPECT_EQ(tasks[0]->Settings().SourceFile(), "/media/in/far.avi");  // still sorted by the stored text
  EXPECT_EQ(tasks[0]->Date(), TDateTime{});
  // Without a date, the date column's caption (6) is empty; the other task's is not.
  EXPECT_EQ(tasks[0]->GetCaption(6), "");
  EXPECT_NE(tasks[1]->GetCaption(6), "");
}

}  // namespace
}  // namespace tidefin
