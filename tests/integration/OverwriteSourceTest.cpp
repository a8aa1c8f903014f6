// An output that is the same file as the input is refused before anything is written, however
// the two names are spelt and whichever way the tool was asked to convert; so is one that is any
// other file the run reads (a logo, a subtitle or font file, the two-pass statistics).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "Pictures.h"
#include "engine/graph/FilterText.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own holding s.mp4, a copy of AvClip, and the bytes it had at the
// start, so every check can prove the source unchanged. Members are set up in declaration order:
// dir_ comes first because config_home_ and source_ are paths inside it, and the constructor body
// runs after all of them.
class OverwriteSource : public ::testing::Test {
 protected:
  OverwriteSource() {
    fs::copy_file(AvClip(), source_);
    bytes_ = ReadFile(source_);
  }

  ProcessResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    // The tool runs inside dir_, so relative names such as s.mp4 and ./t.mp4 resolve there.
    return RunProcess(args, kCommandTimeout, dir_.Path());
  }

  TempDir dir_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  const fs::path source_ = dir_ / "s.mp4";
  std::string bytes_;
};

// Six spellings of the one file as target: the same relative name, relative against absolute, a
// symbolic link, a hard link, the --task form, and a stored request whose target goes through sub
// and back. Creating sub makes ./sub/../s.mp4 a path that exists and leads to s.mp4.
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
    // args[0] is always "convert"; every case but the stored request gets the profile, and that
    // one runs with its settings file alone.
    if (args[1] != "--settings") args.insert(args.end(), profile.begin(), profile.end());
    const ProcessResult r = Cli(args);
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("done"), std::string::npos) << r.err;
    // ASSERT stops at the first case that changed the source, since later cases would compare
    // against a spoilt file.
    ASSERT_EQ(ReadFile(source_), bytes_);
  }
}

// The refusal covers only the source itself: a new file beside it in the same folder still
// converts.
TEST_F(OverwriteSource, AnotherTargetBesideTheSourceStillConverts) {
  const ProcessResult r = Cli({"convert", "s.mp4", "./t.mp4", "--profile", "IPhone H264 Video"});
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "t.mp4"));
  EXPECT_EQ(ReadFile(source_), bytes_);
}

// Each case gives the run a file it reads, through the filter text or the two-pass setting, and
// makes that same file the target. The run must end with exactly one error naming the clash, the
// file's bytes must be unchanged and no progress may be reported.
TEST(OverwriteInput, FilesTheRunReadsAreRefusedAsTargetsAndKept) {
  TempDir dir;
  const fs::path logo = dir / "logo.png";
  const ProcessResult made =
      RunProcess({FfmpegTool(), "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                  "color=c=red:size=32x32", "-frames:v", "1", logo.string()});
  ASSERT_TRUE(made.Ok()) << made.err;
  const fs::path cues = dir / "cues.srt";
  WriteFile(cues, kSrtCues);
  const fs::path font = dir / "font.ttf";
  fs::copy_file(LatinFont(), font);
  const fs::path stats = dir / "ffmpeg2pass-0.log";
  WriteFile(stats, "# statistics of a first pass\n");
  // The last case names the statistics file relatively, which reaches stats only while dir is the
  // current folder.
  ScopedCurrentDir here(dir.Path());  // the two-pass statistics live in the current folder

  const struct {
    const char* what;
    std::string filters;
    int pass;
    fs::path target;
  } cases[] = {
      {"the logo picture", LogoFilterText({logo.string(), 4, 4}), 0, logo},
      {"the subtitle file", SubtitleFilterText({cues.string(), "", 0xFFFFFFFF, ""}), 0, cues},
      {"the font file", SubtitleFilterText({cues.string(), font.string(), 0xFFFFFFFF, ""}), 0,
       font},
      {"the font file", OverlayTextFilterText({font.string(), "Tidefin", 4, 4, 12, 0xFFFFFFFF, 0}),
       0, font},
      {"the two-pass statistics file", "", 2, stats},
      {"the two-pass statistics file", "", 1, fs::path("ffmpeg2pass-0.log")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.target.string());
    // Read before the run so the file can be compared after it.
    const std::string before = ReadFile(c.target);
    TestConversion run;
    run.Input(AvClip()).Output(c.target);
    Mpeg4AndAac(run);
    run.Options().SetOutputFormat("matroska");
    run.Options().FilterOptions().SetVideoFilters(c.filters);
    run.Options().VideoOptions().SetPass(c.pass);
    ASSERT_TRUE(run.Run());
    const auto errors = run.Errors();
    ASSERT_EQ(errors.size(), 1u) << run.Describe();
    EXPECT_TRUE(
        errors[0].starts_with("The output file " + c.target.string() + " is " + c.what + " "))
        << errors[0];
    EXPECT_EQ(ReadFile(c.target), before);
    // No progress events means the refusal came before any encoding began.
    EXPECT_EQ(run.ProgressEvents(), 0);
  }
}

}  // namespace
}  // namespace tidefin::test
