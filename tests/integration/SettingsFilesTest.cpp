// The settings files under names that reach something else: a device that never ends, a pipe
// nobody writes, a folder, a file far too large. Every command still answers at once, says what
// it did not use, and leaves the odd thing as it found it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Clips.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// Far longer than any of these commands takes, far shorter than a read without end would.
constexpr std::chrono::seconds kQuickCommand{40};

enum class Odd { kZeroDevice, kRandomDevice, kPipe, kFolder, kHugeFile };

struct OddKind {
  Odd kind;
  const char* what;
};
constexpr OddKind kOddKinds[] = {
    {Odd::kZeroDevice, "link to /dev/zero"},
    {Odd::kRandomDevice, "link to /dev/urandom"},
    {Odd::kPipe, "named pipe"},
    {Odd::kFolder, "folder"},
    {Odd::kHugeFile, "file of 6 MB"},
};

class SettingsFiles : public ::testing::Test {
 protected:
  SettingsFiles() { fs::create_directories(app_data_); }

  ProcessResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args, kQuickCommand, dir_.Path());
  }

  // Puts an odd thing of `kind` under `name` in the settings folder, replacing what was there.
  fs::path MakeOdd(const std::string& name, Odd kind) const {
    const fs::path path = app_data_ / name;
    std::error_code ec;
    fs::remove_all(path, ec);
    switch (kind) {
      case Odd::kZeroDevice:
        fs::create_symlink("/dev/zero", path);
        break;
      case Odd::kRandomDevice:
        fs::create_symlink("/dev/urandom", path);
        break;
      case Odd::kPipe:
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Odd::kFolder:
        fs::create_directory(path);
        break;
      case Odd::kHugeFile:
        WriteFile(path, std::string(6u << 20, ' '));
        break;
    }
    return path;
  }

  // The odd thing is still what it was.
  static void ExpectUntouched(const fs::path& path, Odd kind) {
    switch (kind) {
      case Odd::kZeroDevice:
      case Odd::kRandomDevice:
        ASSERT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), kind == Odd::kZeroDevice ? "/dev/zero" : "/dev/urandom");
        break;
      case Odd::kPipe:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
        break;
      case Odd::kFolder:
        EXPECT_TRUE(fs::is_directory(path));
        break;
      case Odd::kHugeFile:
        ASSERT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::file_size(path), 6u << 20);
        break;
    }
  }

  TempDir dir_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  const fs::path app_data_ = dir_ / "config" / "Orvalis" / "VideoConverterCHS";
};

TEST_F(SettingsFiles, OddConfigurationFileIsNeitherReadNorReplaced) {
  for (const OddKind& odd : kOddKinds) {
    SCOPED_TRACE(odd.what);
    const fs::path config = MakeOdd("Config.Xml", odd.kind);
    // Read by the listing commands, and loaded (and saved when missing) by a task run.
    const ProcessResult listed = Cli({"categories"});
    EXPECT_FALSE(listed.timed_out);
    EXPECT_TRUE(listed.Ok()) << listed.err;
    EXPECT_NE(listed.err.find("Config.Xml"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find("default settings"), std::string::npos) << listed.err;
    ExpectUntouched(config, odd.kind);

    const fs::path target = dir_ / "t.mp3";
    const ProcessResult task = Cli(
        {"convert", AvClip().string(), target.string(), "--profile", "MP3 128 (*.mp3)", "--task"});
    EXPECT_FALSE(task.timed_out);
    EXPECT_TRUE(task.Ok()) << task.err;
    EXPECT_NE(task.err.find("default settings"), std::string::npos) << task.err;
    EXPECT_TRUE(fs::is_regular_file(target));
    ExpectUntouched(config, odd.kind);
    fs::remove(target);
  }
}

TEST_F(SettingsFiles, OddProfileFileLeavesTheBuiltInProfiles) {
  for (const OddKind& odd : kOddKinds) {
    SCOPED_TRACE(odd.what);
    const fs::path profiles = MakeOdd("Profiles.ini", odd.kind);
    const ProcessResult listed = Cli({"profiles", "--category", "MP3"});
    EXPECT_FALSE(listed.timed_out);
    EXPECT_TRUE(listed.Ok()) << listed.err;
    EXPECT_NE(listed.out.find("MP3 128 (*.mp3)"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("Profiles.ini"), std::string::npos) << listed.err;
    ExpectUntouched(profiles, odd.kind);

    const fs::path target = dir_ / "t.mp3";
    const ProcessResult converted =
        Cli({"convert", AvClip().string(), target.string(), "--profile", "MP3 128 (*.mp3)"});
    EXPECT_FALSE(converted.timed_out);
    EXPECT_TRUE(converted.Ok()) << converted.err;
    EXPECT_TRUE(fs::is_regular_file(target));
    ExpectUntouched(profiles, odd.kind);
    fs::remove(target);
  }
}

TEST_F(SettingsFiles, OddTaskDatabaseIsRefusedAtOnce) {
  for (const OddKind& odd : kOddKinds) {
    if (odd.kind == Odd::kHugeFile) continue;  // a large database is no odd thing
    SCOPED_TRACE(odd.what);
    const fs::path database = MakeOdd("av.cfg", odd.kind);
    const ProcessResult listed = Cli({"tasks"});
    EXPECT_FALSE(listed.timed_out);
    EXPECT_NE(listed.exit_code, 0);
    EXPECT_NE(listed.err.find("av.cfg"), std::string::npos) << listed.err;
    ExpectUntouched(database, odd.kind);
  }
}

}  // namespace
}  // namespace tidefin::test
