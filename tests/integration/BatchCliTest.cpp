// `tidefin-cli batch`: many files with one request into a folder, some at once; targets named
// after their sources without landing on a source or an existing file; a broken file fails alone;
// Ctrl+C finishes the files under way; with --task every file is a task with absolute paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs the built tidefin-cli as a child process and judges it only by its exit status, its stderr
// text, the files it leaves and its task listing. The BatchCli fixture gives each test a fresh
// temporary folder and points XDG_CONFIG_HOME into it, restoring the old value afterwards, so
// settings and tasks from one test don't reach another. Converted files are checked by probing
// them with frame counting and comparing codecs and duration. The interrupt test starts the tool
// with fork and execv instead of Cli so it can send SIGINT while the tool runs. kMpeg4 holds --set
// options that choose the mpeg4 and aac encoders for the plain convert test.
const std::vector<std::string> kMpeg4 = {"--set", "VideoOptions.EncoderVideoCodecName=mpeg4",
                                         "--set", "AudioOptions.EncoderAudioCodecName=aac"};

// H.264 pictures and AAC sound, probed from the file.
void ExpectH264AndAac(const MediaInfo& info) {
  // The counts are asserted first, so the First lookups below run only when one stream of each
  // kind exists. An ASSERT here returns only from this helper, and the calling test goes on.
  ASSERT_EQ(info.Count("video"), 1) << info.Summary();
  ASSERT_EQ(info.Count("audio"), 1) << info.Summary();
  EXPECT_EQ(info.First("video")->codec_name, "h264");
  EXPECT_EQ(info.First("audio")->codec_name, "aac");
  // Every caller here probes with kCountFrames, so a positive count means pictures were actually
  // decoded.
  EXPECT_GT(info.First("video")->nb_read_frames, 0);
}

class BatchCli : public ::testing::Test {
 protected:
  // dir_ is already built when this body runs, so the config folder sits inside the test's own
  // temporary folder. The exact task counts checked later rely on this per-test folder.
  BatchCli() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  // Without this restore, later tests in the same process would inherit a config folder that
  // TempDir has already removed.
  ~BatchCli() override {
    if (old_xdg_)
      setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // args is taken by value, so prepending the binary leaves the caller's vector untouched.
  static ProcessResult Cli(std::vector<std::string> args, const fs::path& cwd = {}) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args, kCommandTimeout, cwd);
  }

  TempDir dir_;
  std::optional<std::string> old_xdg_;
};

// out/clip.mp4 already exists, so the first clip becomes "clip (1).mp4" and the second source of
// the same name "clip (2).mp4". noext takes the profile's ".mp4". The broken file fails alone and
// turns the exit status into 1.
TEST_F(BatchCli, ConvertsEveryFileWithDistinctTargetsAndAFailureMakesTheExitStatusOne) {
  const fs::path in = dir_ / "in";
  const fs::path out = dir_ / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  // Two sources of one name in different folders, one without an extension, one broken, and a
  // file in the folder that already has the first target's name.
  fs::create_directories(in / "b");
  fs::copy_file(AvClip(), in / "clip.mp4");
  fs::copy_file(AvClip(), in / "b" / "clip.mp4");
  fs::copy_file(AvClip(), in / "noext");
  WriteFile(in / "broken.mp4", "this is not a video at all");
  WriteFile(out / "clip.mp4", "keep me");

  std::vector<std::string> args = {"batch",
                                   (in / "clip.mp4").string(),
                                   (in / "b" / "clip.mp4").string(),
                                   (in / "noext").string(),
                                   (in / "broken.mp4").string(),
                                   "--to",
                                   out.string(),
                                   "--jobs",
                                   "2",
                                   "--profile",
                                   "IPhone H264 Video"};
  const ProcessResult run = Cli(args);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The failure is reported with the source's full path, and the summary counts both outcomes.
  EXPECT_NE(run.err.find("failed: " + (in / "broken.mp4").string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("3 converted, 1 failed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("batch: "), std::string::npos) << run.err;
  // The existing file of the first target's name is never overwritten.
  EXPECT_EQ(ReadFile(out / "clip.mp4"), "keep me");
  for (const fs::path& target : {out / "clip (1).mp4", out / "clip (2).mp4", out / "noext.mp4"}) {
    SCOPED_TRACE(target);
    const MediaInfo info = Probe(target, kCountFrames);
    ExpectH264AndAac(info);
    ExpectCovers(target, info, kClipSeconds);
  }
  // A failed conversion leaves no target behind.
  EXPECT_FALSE(fs::exists(out / "broken.mp4"));
}

// Both names resolve against the working directory given to Cli. a.mp4's natural target would be
// the source itself, so it gets "a (1).mp4". b.mov takes the profile's extension and becomes
// b.mp4. --end 2 cuts every output to two seconds.
TEST_F(BatchCli, TakesTheProfilesExtensionAndNeverASourceAndFilesTasksWithAbsolutePaths) {
  // The sources sit in the target folder itself, and the names are given relative to it.
  const fs::path folder = dir_ / "here";
  fs::create_directories(folder);
  fs::copy_file(AvClip(), folder / "a.mp4");
  fs::copy_file(AvClip(), folder / "b.mov");
  std::vector<std::string> args = {
      "batch",  "a.mp4",  "b.mov", "--to",  ".", "--profile", "IPhone H264 Video",
      "--task", "--jobs", "1",     "--end", "2"};
  const ProcessResult run = Cli(args, folder);
  ASSERT_TRUE(run.Ok()) << run.err;
  // a.mp4 is a source: its target goes beside it under another name.
  EXPECT_EQ(fs::file_size(folder / "a.mp4"), fs::file_size(AvClip()));
  for (const fs::path& target : {folder / "a (1).mp4", folder / "b.mp4"}) {
    SCOPED_TRACE(target);
    const MediaInfo info = Probe(target, kCountFrames);
    ExpectH264AndAac(info);
    ExpectCovers(target, info, 2.0);
  }
  const ProcessResult listed = Cli({"tasks", "--category-id", "1", "--json"});
  ASSERT_TRUE(listed.Ok()) << listed.err;
  const Json tasks = Json::parse(listed.out);
  ASSERT_EQ(tasks.size(), 2u) << tasks.dump(1);
  for (const Json& task : tasks) {
    SCOPED_TRACE(task.dump());
    EXPECT_EQ(task["status"], "finished");
    EXPECT_TRUE(fs::path(task["source_file"].get<std::string>()).is_absolute());
    EXPECT_TRUE(fs::path(task["target_file"].get<std::string>()).is_absolute());
    EXPECT_TRUE(fs::exists(task["target_file"].get<std::string>()));
    // The stored absolute source paths resolve the relative arguments against the cwd passed to
    // Cli, not the test's own.
    EXPECT_EQ(fs::path(task["source_file"].get<std::string>()).parent_path(), folder);
  }
}

TEST_F(BatchCli, ConvertWithATaskStoresAbsolutePaths) {
  const fs::path folder = dir_ / "rel";
  fs::create_directories(folder / "sub");
  fs::copy_file(AvClip(), folder / "sub" / "in.mp4");
  std::vector<std::string> args = {"convert", "sub/in.mp4", "sub/../out.mp4", "--task"};
  args.insert(args.end(), kMpeg4.begin(), kMpeg4.end());
  const ProcessResult run = Cli(args, folder);
  ASSERT_TRUE(run.Ok()) << run.err;
  const Json tasks = Json::parse(Cli({"tasks", "--category-id", "1", "--json"}).out);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["source_file"], (folder / "sub" / "in.mp4").string());
  // "sub/../out.mp4" must be stored in resolved form, with the ".." removed, as folder/out.mp4.
  EXPECT_EQ(tasks[0]["target_file"], (folder / "out.mp4").string());
}

// A minute-long clip keeps both running conversions busy long enough to interrupt them. --jobs 2
// starts one and two, while three waits. Symlinks give three distinct source names, and so three
// distinct targets, for one fixture.
TEST_F(BatchCli, InterruptFinishesTheFilesUnderWayAndLeavesTheWaitingOnes) {
  const fs::path out = dir_ / "out";
  const fs::path source = MakeFixture(
      "batch-minute.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=60", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=60", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"});
  const fs::path in = dir_ / "in";
  fs::create_directories(in);
  std::vector<std::string> args = {TIDEFIN_CLI_PATH, "batch"};
  for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
    fs::create_symlink(source, in / name);
    args.push_back((in / name).string());
  }
  args.insert(args.end(), {"--to", out.string(), "--jobs", "2", "--profile", "IPhone H264 Video"});
  // fork and execv are used instead of Cli so the test holds the pid and can signal the tool while
  // it runs.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    // Exit codes 126 and 127 tell a failed redirect apart from a failed exec.
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    execv(raw[0], raw.data());
    _exit(127);
  }
  // Under way: both running outputs (written under a temporary name until they end) hold more
  // than a header.
  auto big = [&](const char* name) {
    std::error_code ec;
    const auto size = fs::file_size(FileBeingWritten(out / name), ec);
    return !ec && size > 100000;
  };
  // If the 90-second wait runs out, SIGINT is still sent, and the checks below then report what
  // the tool did.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline && !(big("one.mp4") && big("two.mp4")))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGINT);
  int status = 0;
  bool ended = false;
  const auto stop_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // WNOHANG polling bounds the wait to 20 seconds. A tool still running after that is killed and
  // reaped, so no stray process or zombie outlives the test.
  while (!ended && std::chrono::steady_clock::now() < stop_deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the tool did not stop";
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is the shell convention for an exit caused by SIGINT: 128 plus signal 2.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  for (const char* name : {"one.mp4", "two.mp4"}) {
    SCOPED_TRACE(name);
    // The conversions under way were finished and renamed to their final names, so they probe as
    // complete files.
    ExpectH264AndAac(Probe(out / name, kCountFrames));
  }
  // The waiting file was never started.
  EXPECT_FALSE(fs::exists(out / "three.mp4"));
}

}  // namespace
}  // namespace tidefin::test
