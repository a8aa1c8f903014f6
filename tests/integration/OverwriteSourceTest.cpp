// An output that is the same file as the input is refused before anything is written, however
// the two names are spelt and whichever way the tool was asked to convert.
#include <gtest/gtest.h>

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

class OverwriteSource : public ::testing::Test {
 protected:
  OverwriteSource() {
    fs::copy_file(AvClip(), source_);
    bytes_ = ReadFile(source_);
  }

  ProcessResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args, kCommandTimeout, dir_.Path());
  }

  TempDir dir_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  const fs::path source_ = dir_ / "s.mp4";
  std::string bytes_;
};

TEST_F(OverwriteSource, EveryNameOfTheSourceIsRefusedAsTarget) {
  fs::create_symlink(source_, dir_ / "link.mp4");
  fs::create_hard_link(source_, dir_ / "hard.mp4");
  fs::create_directories(dir_ / "sub");
  const fs::path settings = dir_ / "request.xml";
  WriteFile(settings, "<data PropFormat=\"node\"><TConversionSettings><SourceFile>" + source_.string() +
                          "</SourceFile><TargetFile>./sub/../s.mp4</TargetFile></TConversionSettings></data>");
  const std::vector<std::string> profile = {"--profile", "IPhone H264 Video"};
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"same name", {"convert", "s.mp4", "s.mp4"}},
      {"relative against absolute", {"convert", "./s.mp4", source_.string()}},
      {"symbolic link", {"convert", source_.string(), "link.mp4"}},
      {"hard link", {"convert", "hard.mp4", source_.string()}},
      {"task", {"convert", "s.mp4", "./s.mp4", "--task"}},
      {"stored request", {"convert", "--settings", settings.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    if (args[1] != "--settings") args.insert(args.end(), profile.begin(), profile.end());
    const ProcessResult r = Cli(args);
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("done"), std::string::npos) << r.err;
    ASSERT_EQ(ReadFile(source_), bytes_);
  }
}

TEST_F(OverwriteSource, AnotherTargetBesideTheSourceStillConverts) {
  const ProcessResult r = Cli({"convert", "s.mp4", "./t.mp4", "--profile", "IPhone H264 Video"});
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "t.mp4"));
  EXPECT_EQ(ReadFile(source_), bytes_);
}

}  // namespace
}  // namespace tidefin::test
