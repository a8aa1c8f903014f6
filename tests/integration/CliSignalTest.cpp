// Ctrl+C (SIGINT) and a polite kill (SIGTERM) stop `tidefin-cli convert` soon, and what it wrote
// up to then is a playable file; what a run killed outright leaves goes with the next run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/Fixtures.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

constexpr double kSourceSeconds = 60.0;

fs::path MinuteClip() {
  return MakeFixture("minute-320x240.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=60", "-f",
                                            "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-ac",
                                            "2", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"});
}

// The tool as a child process whose output goes to /dev/null.
pid_t StartCli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TIDEFIN_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `limit` for the child; true when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class CliSignal : public ::testing::TestWithParam<int> {};

TEST_P(CliSignal, StopsSoonWithAPlayableFile) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  const pid_t pid = StartCli({"convert", MinuteClip().string(), out.string(), "--profile", "IPhone H264 Video"});
  ASSERT_GT(pid, 0);
  // Under way: the file being written holds more than the container's header.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto under_way = [&] {
    std::error_code ec;
    const fs::path written = FileBeingWritten(out);
    return fs::exists(written, ec) && fs::file_size(written, ec) >= 100000;
  };
  while (std::chrono::steady_clock::now() < deadline && !under_way())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, GetParam());
  int status = 0;
  // A second is the aim; the margin is for the sanitizer build on a busy machine.
  const bool ended = WaitFor(pid, std::chrono::seconds(10), status);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the tool did not stop";
  EXPECT_FALSE(WIFSIGNALED(status)) << "the signal ended the tool before it finished the file";
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_EQ(info.Count("video"), 1) << info.Summary();
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_GT(*info.duration, 0.5) << info.Summary();
  EXPECT_LT(*info.duration, kSourceSeconds - 1) << info.Summary();
  EXPECT_EQ(DecodeErrors(out), "");
}

// A run killed outright cannot tidy up: its new file stays beside the target under its hidden
// name. The next run to that target removes it, and leaves alone what is not such a leftover or
// what a run still going holds.
TEST(CliKilled, NextRunToTheTargetRemovesWhatTheKilledOneLeft) {
  TempDir dir;
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
  const fs::path out = dir / "out.mp4";
  const pid_t pid = StartCli({"convert", MinuteClip().string(), out.string(), "--profile", "IPhone H264 Video"});
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && FileBeingWritten(out) == out)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const fs::path left = FileBeingWritten(out);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_NE(left, out) << "the run never started writing";
  ASSERT_TRUE(fs::exists(left));

  const std::vector<fs::path> kept = {dir / ".out.tidefin-abc.mp4", dir / ".other.tidefin-Ab12Cd.mp4",
                                      dir / "out.tidefin-Ab12Cd.mp4", dir / ".out.tidefin-Ab12Cd.mkv"};
  for (const fs::path& f : kept) WriteFile(f, "not a leftover of this target");
  const fs::path live = dir / ".out.tidefin-Li11ve.mp4";
  WriteFile(live, "held by a run still going");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const ProcessResult again =
      RunProcess({TIDEFIN_CLI_PATH, "convert", AvClip().string(), out.string(), "--profile", "IPhone H264 Video"});
  ::close(held);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(live));
  for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_EQ(Probe(out).Count("video"), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::Values(SIGINT, SIGTERM), [](const auto& info) {
  return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
});

}  // namespace
}  // namespace tidefin::test
