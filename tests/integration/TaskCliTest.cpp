// The command-line tool over the task database: `convert --task`, `tasks`, `categories`, and a
// tool killed in the middle of a task.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Checks.h"
#include "Clips.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"

// posix_spawn below needs the process environment, including XDG_CONFIG_HOME as the fixture set
// it.
extern char** environ;

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tool and the test share one application-data folder of the test's own.
class TaskCli : public ::testing::Test {
 protected:
  // The folder is pointed at dir_ before any test body runs. Both the tool and
  // TPersistentManager::DefaultFileName in this process then resolve into the test's own folder.
  TaskCli() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  // The destructor puts back the earlier value, or removes the variable when there was none, so
  // later tests see the environment as before.
  ~TaskCli() override {
    if (old_xdg_)
      setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  static ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args);
  }
  // Every run here records a task and forces the MPEG-4 and AAC encoders through --set.
  static std::vector<std::string> ConvertArgs(const fs::path& source, const fs::path& target) {
    return {"convert", source.string(), target.string(), "--task", "--set", "VideoOptions.EncoderVideoCodecName=mpeg4",
            "--set", "AudioOptions.EncoderAudioCodecName=aac"};
  }
  // A failed command is reported but still parsed; Json::parse throws when stdout is not JSON.
  static Json JsonOf(const ProcessResult& r) {
    EXPECT_TRUE(r.Ok()) << r.err;
    return Json::parse(r.out);
  }

  // A category of our own in the database the tool will use.
  static int64_t NewCategory(const std::string& name) {
    // The test opens the same database file the tool will open, and the constructor's root
    // arguments match what the tool uses.
    TPersistentManager db(TPersistentManager::DefaultFileName(), TPersistentManager::kRootCategoryName, "/root");
    SqliteStatement q = db.Query("insert into categories(Category, Path, Parent) values(?, ?, ?)", 3);
    q.Bind(0, name);
    q.Bind(1, "/films/" + name);
    // Parent 1 is the root category, which the categories listing shows with id 1.
    q.Bind(2, int64_t{1});
    q.Run();
    // The row id of this insert is the new category's id, which the tests pass as --category-id.
    return db.Connection().LastInsertRowId();
  }

  // A finished task with that id and target, filed under `category`, as an earlier run left it.
  static void StoreFinishedTask(int64_t id, const std::string& target, int64_t category) {
    TPersistentManager db(TPersistentManager::DefaultFileName(), TPersistentManager::kRootCategoryName, "/root");
    SqliteStatement q = db.Query(
        "insert into Conversions(ID, Converting, ConvertSettings, ConvertedDate, CategoryId) "
        "values(?, 0, ?, '2024-01-01 00:00:00', ?)",
        3);
    // Only the target file is set in the stored settings; the test reads back nothing else.
    TConversionSettings settings;
    settings.SetTargetFile(target);
    q.Bind(0, id);
    q.Bind(1, settings.ToXml());
    q.Bind(2, category);
    q.Run();
  }

  // Starts the tool without waiting for it; its stdout and stderr go to `log`.
  static pid_t SpawnCli(std::vector<std::string> args, const fs::path& log) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    std::vector<char*> argv;
    // a.data() yields the writable char* that argv needs. The strings in args stay alive until the
    // spawn has copied them.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened as the child's stdout and truncated, so each spawn starts a fresh log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The dup2 is added after the open, so stderr becomes a copy of the already redirected stdout
    // and both streams land in one log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path to the tool.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    // A failed spawn returns -1, which the callers' ASSERT_GT(pid, 0) rejects.
    return rc == 0 ? pid : -1;
  }

  // Waits until the tool has recorded its task as converting (false when it ended first or the
  // time is up); `ready` may ask for more before it counts.
  static bool WaitForConvertingRow(pid_t pid, bool& ended, const std::function<bool()>& ready) {
    // The database is found through the same XDG folder the fixture set for the tool.
    const std::string db_file = TPersistentManager::DefaultFileName();
    const auto limit = std::chrono::steady_clock::now() + kCommandTimeout;
    // The loop polls every 10 ms until kCommandTimeout.
    while (!ended && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int status = 0;
      // With WNOHANG, waitpid reaps the child if it has exited and returns at once otherwise.
      // ended then tells the caller not to kill it or wait for it again.
      ended = waitpid(pid, &status, WNOHANG) == pid;
      // The database is queried only once ready() agrees. An ended tool stops the loop through its
      // condition.
      if (ended || !ready()) continue;
      try {
        SqliteDb db(db_file, false);
        // Exactly one converting row counts; none, or more than one, means keep polling.
        SqliteStatement q = db.Prepare("select count(*) from Conversions where Converting=1");
        if (q.Step() && q.Integer(0) == 1) return true;
      } catch (const std::exception&) {
        // not there yet
      }
    }
    return false;
  }

  TempDir dir_;
  std::optional<std::string> old_xdg_;
};

TEST_F(TaskCli, ConvertAsATaskIsFiledUnderItsCategory) {
  // The name mixes non-ASCII text, a percent sign and a single quote, to exercise quoting in SQL
  // and in the output.
  const std::string name = "片段 100% 'x'";
  const int64_t category = NewCategory(name);
  const fs::path out = dir_ / "filed.mp4";
  std::vector<std::string> args = ConvertArgs(AvClip(), out);
  args.insert(args.end(), {"--category-id", std::to_string(category)});
  const ProcessResult run = Cli(args);
  ASSERT_TRUE(run.Ok()) << run.err;
  // In a fresh database the first task gets id 1.
  EXPECT_NE(run.err.find("done: task 1: "), std::string::npos) << run.err;
  ExpectCovers(out, Probe(out, kCountFrames), kClipSeconds);
  // Running a task saves the settings file under the fixture's config folder.
  EXPECT_TRUE(fs::exists(dir_ / "config" / "Orvalis" / "VideoConverterCHS" / "Config.Xml"));

  const Json filed = JsonOf(Cli({"tasks", "--category-id", std::to_string(category), "--json"}));
  ASSERT_EQ(filed.size(), 1u) << filed.dump(1);
  const Json& task = filed[0];
  EXPECT_EQ(task["id"], 1);
  EXPECT_EQ(task["status"], "finished");
  EXPECT_EQ(task["category_id"], category);
  EXPECT_EQ(task["source_file"], AvClip().string());
  EXPECT_EQ(task["target_file"], out.string());
  // The columns are keyed by the Chinese header names, the same ones the locale table below
  // expects.
  EXPECT_EQ(task["columns"]["文件"], AvClip().filename().string());
  EXPECT_EQ(task["columns"]["目标"], "filed.mp4");
  // The duration is formatted as hours, minutes and seconds without zero padding.
  EXPECT_EQ(task["columns"]["时长"], "0:0:4");
  // Sizes are whole kilobytes from integer division. For example, 5000 bytes gives 4KB.
  EXPECT_EQ(task["columns"]["大小"], std::to_string(fs::file_size(AvClip()) / 1024) + "KB");
  EXPECT_EQ(task["columns"]["目标大小"], std::to_string(fs::file_size(out) / 1024) + "KB");
  EXPECT_FALSE(task["columns"]["日期"].get<std::string>().empty());

  // Without a category, the listing shows only tasks that did not finish, such as interrupted and
  // error tasks, and this one finished.
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--json"})).empty());  // nothing interrupted
  // The root listing is empty too, since the task was filed under the new category.
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", "1", "--json"})).empty());

  const Json categories = JsonOf(Cli({"categories", "--json"}));
  // The listing holds the root and the new category, in that order.
  ASSERT_EQ(categories.size(), 2u) << categories.dump(1);
  EXPECT_EQ(categories[0]["id"], 1);
  EXPECT_EQ(categories[0]["parent"], -1);
  EXPECT_EQ(categories[1]["id"], category);
  EXPECT_EQ(categories[1]["parent"], 1);
  EXPECT_EQ(categories[1]["name"], name);
  EXPECT_EQ(categories[1]["depth"], 1);

  // The table's headers follow the messages locale.
  const struct {
    // The row needs LC_ALL, LANG and the header line that must be printed under them.
    const char* lc_all;
    const char* lang;
    const char* header;
  } locales[] = {
      {"zh_CN.UTF-8", "C", "编号\t状态\t文件\t大小\t目标\t目标大小\t目标输出配置\t时长\t日期"},
      {"", "zh_TW.UTF-8", "编号\t状态\t文件\t大小\t目标\t目标大小\t目标输出配置\t时长\t日期"},
      {"C.UTF-8", "zh_CN.UTF-8", "ID\tStatus\tFile\tSize\tTarget\tTarget size\tProfile\tDuration\tDate"},
      {"", "en_US.UTF-8", "ID\tStatus\tFile\tSize\tTarget\tTarget size\tProfile\tDuration\tDate"},
  };
  // LC_MESSAGES is cleared in every case, so LC_ALL decides when it is set and LANG when it is
  // empty. In the first row, zh_CN in LC_ALL overrides LANG=C; in the third, C.UTF-8 in LC_ALL
  // overrides zh_CN in LANG.
  for (const auto& l : locales) {
    SCOPED_TRACE(std::string(l.lc_all) + " / " + l.lang);
    // These ScopedEnv objects restore the variables at the end of each iteration, before the next
    // locale is tried.
    const ScopedEnv lc_all("LC_ALL", l.lc_all);
    const ScopedEnv lc_messages("LC_MESSAGES", "");
    const ScopedEnv lang("LANG", l.lang);
    const ProcessResult text = Cli({"tasks", "--category-id", std::to_string(category)});
    ASSERT_TRUE(text.Ok()) << text.err;
    // The first line of the text listing is the header row.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), l.header);
    EXPECT_NE(text.out.find("\n1\tfinished\t"), std::string::npos) << text.out;
  }
}

TEST_F(TaskCli, WithoutACategoryTheTaskGoesToTheRoot) {
  const fs::path out = dir_ / "root.mp4";
  const ProcessResult run = Cli(ConvertArgs(AvClip(), out));
  ASSERT_TRUE(run.Ok()) << run.err;
  const Json filed = JsonOf(Cli({"tasks", "--category-id", "1", "--json"}));
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["target_file"], out.string());
}

TEST_F(TaskCli, RefusedRequestsRecordNoTask) {
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  };
  // Category 999 does not exist in a fresh database, so the request must fail before any
  // conversion starts.
  const Case cases[] = {
      {{"--category-id", "999"}, "There is no category with ID 999."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = ConvertArgs(AvClip(), dir_ / "never.mp4");
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = Cli(args);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused request must not create the output file.
    EXPECT_FALSE(fs::exists(dir_ / "never.mp4"));
  }
  // --category-id belongs to --task.
  const ProcessResult alone = Cli({"convert", AvClip().string(), (dir_ / "never.mp4").string(), "--category-id", "1"});
  // --category-id without --task is refused.
  EXPECT_NE(alone.exit_code, 0);
  // Neither the default listing nor the root listing may show a task from any of the refused
  // requests.
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--json"})).empty());
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", "1", "--json"})).empty());
}

// A source long enough that the conversion is still going when the tool is killed.
fs::path MinutesClip() {
  // The fixture is a 180-second 320x240 MPEG-4 and AAC clip, long enough that the conversion is
  // still running when the test acts.
  return MakeFixture("task-minutes.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=180", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=180", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"});
}

TEST_F(TaskCli, KilledInTheMiddleTheTaskIsListedInterrupted) {
  const int64_t category = NewCategory("killed");
  const fs::path source = MinutesClip();
  const fs::path out = dir_ / "killed.mkv";
  std::vector<std::string> args = ConvertArgs(source, out);
  args.insert(args.end(), {"--category-id", std::to_string(category)});
  const fs::path log = dir_ / "cli.log";
  // The log collects the tool's output for the failure messages below.
  const pid_t pid = SpawnCli(args, log);
  ASSERT_GT(pid, 0);

  // Wait until the task is recorded and its output is being written, then kill the tool.
  const std::string db_file = TPersistentManager::DefaultFileName();
  bool ended = false;
  // The tool counts as converting only once its row exists and the file being written for the
  // output has reached 64 KiB.
  const bool converting = WaitForConvertingRow(pid, ended, [&] {
    std::error_code ec;
    const fs::path written = FileBeingWritten(out);
    return fs::exists(written, ec) && fs::file_size(written, ec) >= 64 * 1024;
  });
  int status = 0;
  // The tool is killed and reaped before any assertion, so a failed ASSERT cannot return while the
  // child is still running.
  if (!ended) {
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_FALSE(ended) << "the tool ended before it was killed:\n" << ReadFile(log);
  ASSERT_TRUE(converting) << ReadFile(log);
  // The status must show death by SIGKILL, not a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // The database is intact and the task is interrupted, with its category.
  {
    SqliteDb db(db_file, false);
    SqliteStatement check = db.Prepare("pragma integrity_check");
    ASSERT_TRUE(check.Step());
    // SQLite's integrity check returns the single row "ok" for an intact database.
    EXPECT_EQ(check.Text(0), "ok");
  }
  // The killed task appears in the default listing as interrupted, not under its category, while
  // its category id is still recorded.
  const Json interrupted = JsonOf(Cli({"tasks", "--json"}));
  ASSERT_EQ(interrupted.size(), 1u) << interrupted.dump(1);
  EXPECT_EQ(interrupted[0]["status"], "interrupted");
  EXPECT_EQ(interrupted[0]["category_id"], category);
  EXPECT_EQ(interrupted[0]["source_file"], source.string());
  EXPECT_EQ(interrupted[0]["target_file"], out.string());
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", std::to_string(category), "--json"})).empty());

  const ProcessResult text = Cli({"tasks"});
  // The text listing shows the status and the source file name as tab-separated columns.
  EXPECT_NE(text.out.find("\tinterrupted\t" + source.filename().string() + "\t"), std::string::npos) << text.out;
}

TEST_F(TaskCli, IdsAbove32BitsAndABrokenCategoryTable) {
  // kBig is 4294967297 (2^32 + 1).
  constexpr int64_t kBig = (int64_t{1} << 32) + 1;  // reads as 1 when cut to 32 bits
  // A finished task with id 2, and a next id that reads as 2 in 32 bits.
  StoreFinishedTask(2, "/old/target.mp4", 1);
  {
    TPersistentManager db(TPersistentManager::DefaultFileName(), TPersistentManager::kRootCategoryName, "/root");
    // Setting the AUTOINCREMENT counter to kBig makes the next task id kBig + 1 = 4294967298. Cut
    // to 32 bits, that id reads as 2 and would collide with the stored task 2.
    db.Connection().Execute(fmt::format("update sqlite_sequence set seq={} where name='Conversions'", kBig));
    // A category with a big id, and two that are each other's parent.
    db.Connection().Execute(fmt::format("insert into Categories(ID, Category, Path, Parent) values({}, 'big', "
                                        "'/big', 1), (7, 'x', '/x', 8), (8, 'y', '/y', 7)",
                                        kBig));
  }
  const fs::path out = dir_ / "big.mp4";
  std::vector<std::string> args = ConvertArgs(AvClip(), out);
  args.insert(args.end(), {"--category-id", std::to_string(kBig)});
  const ProcessResult run = Cli(args);
  ASSERT_TRUE(run.Ok()) << run.err;
  // The full 64-bit id must reach the tool's message.
  EXPECT_NE(run.err.find(fmt::format("done: task {}: ", kBig + 1)), std::string::npos) << run.err;

  const Json filed = JsonOf(Cli({"tasks", "--category-id", std::to_string(kBig), "--json"}));
  ASSERT_EQ(filed.size(), 1u) << filed.dump(1);
  EXPECT_EQ(filed[0]["id"], kBig + 1);
  EXPECT_EQ(filed[0]["category_id"], kBig);
  EXPECT_EQ(filed[0]["target_file"], out.string());
  // The old task 2 under the root is still there and still points at its own target, so the new id
  // did not overwrite it.
  const Json old = JsonOf(Cli({"tasks", "--category-id", "1", "--json"}));
  ASSERT_EQ(old.size(), 1u) << old.dump(1);
  EXPECT_EQ(old[0]["id"], 2);
  EXPECT_EQ(old[0]["target_file"], "/old/target.mp4");

  // The cycle is shown under the root, each category once.
  const Json categories = JsonOf(Cli({"categories", "--json"}));
  // Each category is reduced to depth:id:parent for one comparison.
  std::vector<std::string> walk;
  for (const Json& c : categories)
    walk.push_back(fmt::format("{}:{}:{}", c["depth"].get<int>(), c["id"].get<int64_t>(), c["parent"].get<int64_t>()));
  // Category 7's recorded parent is 8, but the cycle is broken by showing 7 under the root, with
  // parent 1. Then 8 appears once, under 7, at depth 2.
  EXPECT_EQ(walk, (std::vector<std::string>{"0:1:-1", fmt::format("1:{}:1", kBig), "1:7:1", "2:8:7"}));
  const ProcessResult text = Cli({"categories"});
  ASSERT_TRUE(text.Ok()) << text.err;
  // The text row is id, parent, name and path, with the name indented two spaces at depth 1.
  EXPECT_NE(text.out.find(fmt::format("\n{}\t1\t  big\t/big\n", kBig)), std::string::npos) << text.out;
}

TEST_F(TaskCli, FailedConversionExitsWithAnErrorAndStaysListed) {
  const int64_t category = NewCategory("never filled");
  const fs::path source = dir_ / "corrupt.mp4";
  // The source is 64 KiB of one repeated byte, which no demuxer accepts as MP4.
  WriteFile(source, std::string(64 * 1024, '\x5a'));
  const fs::path out = dir_ / "corrupt-out.mp4";
  std::vector<std::string> args = ConvertArgs(source, out);
  args.insert(args.end(), {"--category-id", std::to_string(category)});
  const ProcessResult run = Cli(args);
  EXPECT_NE(run.exit_code, 0);
  // A failed task must not print the done line.
  EXPECT_EQ(run.err.find("done:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("failed: task 1 "), std::string::npos) << run.err;
  // No output file may be left behind.
  EXPECT_FALSE(fs::exists(out));

  const Json listed = JsonOf(Cli({"tasks", "--json"}));
  ASSERT_EQ(listed.size(), 1u) << listed.dump(1);
  EXPECT_EQ(listed[0]["status"], "error");
  EXPECT_EQ(listed[0]["category_id"], category);
  // The task's log must hold at least one entry; its last entry must appear in the tool's stderr.
  ASSERT_FALSE(listed[0]["log"].empty());
  // The log ends with what the tool printed as the error.
  const std::string reason = listed[0]["log"].back();
  EXPECT_NE(run.err.find(reason), std::string::npos) << reason << "\n" << run.err;
  // The failed task appears in the default listing and not under its category.
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", std::to_string(category), "--json"})).empty());
  const ProcessResult text = Cli({"tasks"});
  EXPECT_NE(text.out.find("\n1\terror\tcorrupt.mp4\t"), std::string::npos) << text.out;
}

TEST_F(TaskCli, TheLastRecordWaitsForAnotherProgramsLock) {
  const fs::path out = dir_ / "locked.mkv";
  std::vector<std::string> args = ConvertArgs(MinutesClip(), out);
  // --end 20 limits the conversion to 20 seconds, which the final coverage check expects.
  args.insert(args.end(), {"--end", "20"});
  const fs::path log = dir_ / "cli.log";
  const pid_t pid = SpawnCli(args, log);
  ASSERT_GT(pid, 0);
  bool ended = false;
  // The test waits only for the converting row; any output size will do.
  const bool recorded = WaitForConvertingRow(pid, ended, [] { return true; });
  ASSERT_TRUE(recorded) << ReadFile(log);

  // Another program takes the database across the end of the conversion, for longer than the
  // tool's busy timeout: until the tool says that it waits, and a moment more.
  const std::string notice = "is locked by another program; task 1 waits to be recorded.";
  {
    SqliteDb other(TPersistentManager::DefaultFileName(), false);
    // An exclusive transaction blocks every write by the tool until the commit below.
    other.Execute("begin exclusive");
    const auto locked = std::chrono::steady_clock::now();
    while (ReadFile(log).find(notice) == std::string::npos &&
           std::chrono::steady_clock::now() - locked < kCommandTimeout)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Two more seconds pass after the notice, so the tool is still held after it said that it
    // waits.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The lock must be held at least 12 seconds for the tool's retrying to be tested.
    EXPECT_GE(std::chrono::steady_clock::now() - locked, std::chrono::seconds(12));
    int status = 0;
    // The tool must still be running while the lock is held.
    ASSERT_NE(waitpid(pid, &status, WNOHANG), pid) << "the tool ended while the database was locked:\n"
                                                   << ReadFile(log);
    // The commit releases the lock; the tool can then record the task and exit.
    other.Execute("commit");
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string err = ReadFile(log);
  // The tool must exit normally, with status 0, after it waited.
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_NE(err.find(notice), std::string::npos) << err;
  EXPECT_NE(err.find("done: task 1: "), std::string::npos) << err;

  // Once the lock is gone, the waiting record lands as a finished task under the root.
  const Json filed = JsonOf(Cli({"tasks", "--category-id", "1", "--json"}));
  ASSERT_EQ(filed.size(), 1u) << filed.dump(1);
  EXPECT_EQ(filed[0]["status"], "finished");
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--json"})).empty());
  ExpectCovers(out, Probe(out, kCountFrames), 20.0);
}

TEST_F(TaskCli, ListingWorksOnADatabaseTheUserMayNotWrite) {
  const int64_t category = NewCategory("films");
  StoreFinishedTask(1, "/films/one.mp4", category);
  const fs::path file = TPersistentManager::DefaultFileName();
  // Readable by everyone, writable by nobody; root is made an ordinary user for the tool.
  for (fs::path p = file.parent_path(); p != dir_.Path().parent_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // With write removed from the database's folder, SQLite cannot create files beside the database.
  fs::permissions(file.parent_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // The database file itself is read-only for everyone.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto unprivileged = [](std::vector<std::string> args) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    // Root ignores permission bits, so under root the tool is run as uid and gid 65534 with no
    // extra groups.
    if (geteuid() == 0) args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return RunProcess(args);
  };
  const Json filed = JsonOf(unprivileged({"tasks", "--category-id", std::to_string(category), "--json"}));
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["target_file"], "/films/one.mp4");
  EXPECT_TRUE(JsonOf(unprivileged({"tasks", "--json"})).empty());
  // The categories listing shows the root and films.
  EXPECT_EQ(JsonOf(unprivileged({"categories", "--json"})).size(), 2u);
  const ProcessResult text = unprivileged({"categories"});
  EXPECT_TRUE(text.Ok()) << text.err;
  // The owner's write bit on the folder is restored, which removing files from it needs.
  fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(TaskCli, JsonStaysValidForTextThatIsNotUtf8) {
  // A file name in Latin-1 and one with a cut UTF-8 sequence, as Linux allows.
  const fs::path source = dir_ / "caf\xe9 \xe6\x97.mp4";
  // The clip is copied under a name that is not valid UTF-8.
  fs::copy_file(AvClip(), source);
  const fs::path out = dir_ / "out \xff\xfe.mkv";
  ASSERT_TRUE(Cli(ConvertArgs(source, out)).Ok());
  const std::string replaced = "\xef\xbf\xbd";  // U+FFFD

  struct Case {
    std::vector<std::string> args;
    std::string field;  // a value that must show the replacement character
  };
  // Each case gives a command and the JSON field that must carry the replacement character.
  const Case cases[] = {
      {{"tasks", "--category-id", "1", "--json"}, "target_file"},
      {{"probe", source.string(), "--json"}, "file"},
      {{"profiles", "--json"}, "description"},
  };
  // A profile file in Latin-1.
  const fs::path profiles = dir_ / "config" / "Orvalis" / "VideoConverterCHS" / "Profiles.ini";
  // The profile file is written before the loop, so the profiles case reads its Latin-1
  // description.
  std::ofstream(profiles) << "[Profile]\nProfileCount=1\nDescription0=T\xe9l\xe9phone\nExtension0=.3gp\n"
                             "Category0=Mobile \xe0 moi\nIsVideo0=1\nSampleRate0=8000\nAudioEncoder0=7\n"
                             "AudioChannels0=0\nAudioBitrate0=12.2\nFormat0=5\nOptions0=\nFrameWidth0=176\n"
                             "FrameHeight0=144\nVideoEncoder0=0\nFrameRate0=0\nVideoBitrate0=128\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProcessResult r = Cli(c.args);
    ASSERT_TRUE(r.Ok()) << r.err;
    Json parsed;
    ASSERT_NO_THROW(parsed = Json::parse(r.out)) << r.out;
    // For array output, the last element is checked; for a single object, the object itself.
    const Json& item = parsed.is_array() ? parsed.back() : parsed;
    EXPECT_NE(item[c.field].get<std::string>().find(replaced), std::string::npos) << item.dump();
    // Python's parser agrees.
    const fs::path saved = dir_ / "out.json";
    WriteFile(saved, r.out);
    // Python 3 is a second parser: json.load with UTF-8 decoding rejects any invalid byte, so this
    // passes only if the output is UTF-8 throughout.
    EXPECT_TRUE(RunProcess({"python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))",
                            saved.string()})
                    .Ok());
  }
  const Json listed = JsonOf(Cli({"tasks", "--category-id", "1", "--json"}));
  // The test expects each invalid byte run in the source name to become one replacement character,
  // with the rest of the path kept.
  EXPECT_EQ(listed[0]["source_file"], (dir_ / ("caf" + replaced + " " + replaced + ".mp4")).string());
}

}  // namespace
}  // namespace tidefin::test
