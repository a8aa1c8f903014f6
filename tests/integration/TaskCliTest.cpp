// The command-line tool over the task database: `convert --task`, `tasks`, `categories`, and a
// tool killed in the middle of a task.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Checks.h"
#include "Clips.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"

extern char** environ;

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tool and the test share one application-data folder of the test's own.
class TaskCli : public ::testing::Test {
 protected:
  TaskCli() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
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
  static std::vector<std::string> ConvertArgs(const fs::path& source, const fs::path& target) {
    return {"convert", source.string(), target.string(), "--task", "--set", "VideoOptions.EncoderVideoCodecName=mpeg4",
            "--set", "AudioOptions.EncoderAudioCodecName=aac"};
  }
  static Json JsonOf(const ProcessResult& r) {
    EXPECT_TRUE(r.Ok()) << r.err;
    return Json::parse(r.out);
  }

  // A category of our own in the database the tool will use.
  static int NewCategory(const std::string& name) {
    TPersistentManager db(TPersistentManager::DefaultFileName(), TPersistentManager::kRootCategoryName, "/root");
    SqliteStatement q = db.Query("insert into categories(Category, Path, Parent) values(?, ?, ?)", 3);
    q.Bind(0, name);
    q.Bind(1, "/films/" + name);
    q.Bind(2, int64_t{1});
    q.Run();
    return static_cast<int>(db.Connection().LastInsertRowId());
  }

  TempDir dir_;
  std::optional<std::string> old_xdg_;
};

TEST_F(TaskCli, ConvertAsATaskIsFiledUnderItsCategory) {
  const std::string name = "片段 100% 'x'";
  const int category = NewCategory(name);
  const fs::path out = dir_ / "filed.mp4";
  std::vector<std::string> args = ConvertArgs(AvClip(), out);
  args.insert(args.end(), {"--category-id", std::to_string(category)});
  const ProcessResult run = Cli(args);
  ASSERT_TRUE(run.Ok()) << run.err;
  EXPECT_NE(run.err.find("done: task 1: "), std::string::npos) << run.err;
  ExpectCovers(out, Probe(out, kCountFrames), kClipSeconds);
  EXPECT_TRUE(fs::exists(dir_ / "config" / "Orvalis" / "VideoConverterCHS" / "Config.Xml"));

  const Json filed = JsonOf(Cli({"tasks", "--category-id", std::to_string(category), "--json"}));
  ASSERT_EQ(filed.size(), 1u) << filed.dump(1);
  const Json& task = filed[0];
  EXPECT_EQ(task["id"], 1);
  EXPECT_EQ(task["status"], "finished");
  EXPECT_EQ(task["category_id"], category);
  EXPECT_EQ(task["source_file"], AvClip().string());
  EXPECT_EQ(task["target_file"], out.string());
  EXPECT_EQ(task["columns"]["文件"], AvClip().filename().string());
  EXPECT_EQ(task["columns"]["目标"], "filed.mp4");
  EXPECT_EQ(task["columns"]["时长"], "0:0:4");
  EXPECT_EQ(task["columns"]["大小"], std::to_string(fs::file_size(AvClip()) / 1024) + "KB");
  EXPECT_EQ(task["columns"]["目标大小"], std::to_string(fs::file_size(out) / 1024) + "KB");
  EXPECT_FALSE(task["columns"]["日期"].get<std::string>().empty());

  EXPECT_TRUE(JsonOf(Cli({"tasks", "--json"})).empty());  // nothing interrupted
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", "1", "--json"})).empty());

  const Json categories = JsonOf(Cli({"categories", "--json"}));
  ASSERT_EQ(categories.size(), 2u) << categories.dump(1);
  EXPECT_EQ(categories[0]["id"], 1);
  EXPECT_EQ(categories[0]["parent"], -1);
  EXPECT_EQ(categories[1]["id"], category);
  EXPECT_EQ(categories[1]["parent"], 1);
  EXPECT_EQ(categories[1]["name"], name);
  EXPECT_EQ(categories[1]["depth"], 1);

  // The table's headers follow the messages locale.
  const struct {
    const char* lc_all;
    const char* lang;
    const char* header;
  } locales[] = {
      {"zh_CN.UTF-8", "C", "编号\t状态\t文件\t大小\t目标\t目标大小\t目标输出配置\t时长\t日期"},
      {"", "zh_TW.UTF-8", "编号\t状态\t文件\t大小\t目标\t目标大小\t目标输出配置\t时长\t日期"},
      {"C.UTF-8", "zh_CN.UTF-8", "ID\tStatus\tFile\tSize\tTarget\tTarget size\tProfile\tDuration\tDate"},
      {"", "en_US.UTF-8", "ID\tStatus\tFile\tSize\tTarget\tTarget size\tProfile\tDuration\tDate"},
  };
  for (const auto& l : locales) {
    SCOPED_TRACE(std::string(l.lc_all) + " / " + l.lang);
    const ScopedEnv lc_all("LC_ALL", l.lc_all);
    const ScopedEnv lc_messages("LC_MESSAGES", "");
    const ScopedEnv lang("LANG", l.lang);
    const ProcessResult text = Cli({"tasks", "--category-id", std::to_string(category)});
    ASSERT_TRUE(text.Ok()) << text.err;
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
  const Case cases[] = {
      {{"--category-id", "999"}, "There is no category with ID 999."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = ConvertArgs(AvClip(), dir_ / "never.mp4");
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = Cli(args);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "never.mp4"));
  }
  // --category-id belongs to --task.
  const ProcessResult alone = Cli({"convert", AvClip().string(), (dir_ / "never.mp4").string(), "--category-id", "1"});
  EXPECT_NE(alone.exit_code, 0);
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--json"})).empty());
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", "1", "--json"})).empty());
}

// A source long enough that the conversion is still going when the tool is killed.
fs::path MinutesClip() {
  return MakeFixture("task-minutes.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=180", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=180", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"});
}

TEST_F(TaskCli, KilledInTheMiddleTheTaskIsListedInterrupted) {
  const int category = NewCategory("killed");
  const fs::path source = MinutesClip();
  const fs::path out = dir_ / "killed.mkv";
  std::vector<std::string> args = ConvertArgs(source, out);
  args.insert(args.begin(), TIDEFIN_CLI_PATH);
  args.insert(args.end(), {"--category-id", std::to_string(category)});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (dir_ / "cli.log").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait until the task is recorded and its output is being written, then kill the tool.
  const std::string db_file = TPersistentManager::DefaultFileName();
  bool ended = false;
  bool converting = false;
  const auto limit = std::chrono::steady_clock::now() + kCommandTimeout;
  while (!converting && !ended && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::error_code ec;
    if (ended || !fs::exists(out, ec) || fs::file_size(out, ec) < 64 * 1024) continue;
    try {
      SqliteDb db(db_file, false);
      SqliteStatement q = db.Prepare("select count(*) from Conversions where Converting=1");
      converting = q.Step() && q.Integer(0) == 1;
    } catch (const std::exception&) {
      // not there yet
    }
  }
  int status = 0;
  if (!ended) {
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_FALSE(ended) << "the tool ended before it was killed:\n" << ReadFile(log);
  ASSERT_TRUE(converting) << ReadFile(log);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // The database is intact and the task is interrupted, with its category.
  {
    SqliteDb db(db_file, false);
    SqliteStatement check = db.Prepare("pragma integrity_check");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Text(0), "ok");
  }
  const Json interrupted = JsonOf(Cli({"tasks", "--json"}));
  ASSERT_EQ(interrupted.size(), 1u) << interrupted.dump(1);
  EXPECT_EQ(interrupted[0]["status"], "interrupted");
  EXPECT_EQ(interrupted[0]["category_id"], category);
  EXPECT_EQ(interrupted[0]["source_file"], source.string());
  EXPECT_EQ(interrupted[0]["target_file"], out.string());
  EXPECT_TRUE(JsonOf(Cli({"tasks", "--category-id", std::to_string(category), "--json"})).empty());

  const ProcessResult text = Cli({"tasks"});
  EXPECT_NE(text.out.find("\tinterrupted\t" + source.filename().string() + "\t"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace tidefin::test
