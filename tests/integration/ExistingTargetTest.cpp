// A target that already exists is replaced only by a result: a run that fails leaves it byte for
// byte as it was (and nothing beside it), a run that finishes or is stopped replaces it as a
// whole, and while a run goes on the old file stays readable under its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "engine/graph/FilterText.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// Text that no demuxer would take for media, so finding these exact bytes after a run shows the
// target was never touched.
constexpr const char* kOldBytes = "the user's own file, not a video\n";

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // Sorting makes the result comparable with the fixed lists below, since directory iteration
  // order is left unspecified by the filesystem.
  std::sort(names.begin(), names.end());
  return names;
}

// A file of the user's under `name` in `dir`, readable by its owner's group only.
fs::path OldFile(const TempDir& dir, const char* name) {
  const fs::path path = dir / name;
  WriteFile(path, kOldBytes);
  // 0640 differs from what a fresh file gets under a common mask such as 022 (0666 & ~022 = 0644),
  // so later checks can tell a kept mode from a new one.
  fs::permissions(path, fs::perms(0640));
  return path;
}

// Each case makes the run fail for its own reason: a filter no library knows, a filter reading a
// file that is refused, a text overlay whose font file does not exist, and a window with no
// picture in it.
TEST(ExistingTarget, FailedRunLeavesItAsItWasAndNothingBeside) {
  const struct {
    const char* what;
    std::string filters;
    int64_t start;  // microseconds; -1: from the beginning
  } cases[] = {
      {"unknown filter", "nosuchfilter=1", -1},
      {"refused filter", "movie=/etc/passwd", -1},
      {"missing font",
       OverlayTextFilterText({"/no/such/font.ttf", "Tidefin", 4, 4, 12, 0xFFFFFFFF, 0}), -1},
      {"window without a picture", "", 3990000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path out = OldFile(dir, "existing.mp4");
    TestConversion run;
    run.Input(VideoClip()).Output(out);
    Mpeg4AndAac(run);
    run.Options().FilterOptions().SetVideoFilters(c.filters);
    // Only the last case sets a window: 3,990,000 µs to 3,995,000 µs, a 5 ms span in which the
    // clip starts no picture.
    if (c.start >= 0) {
      run.Options().SetStartTime(c.start);
      run.Options().SetRecordingTime(5000);
    }
    // Run() returns true even though the conversion fails, so failure is read from the error boxes
    // instead.
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Errors().size(), 1u) << run.Describe();
    EXPECT_EQ(ReadFile(out), kOldBytes);
    // Masking with perms::all keeps only the nine permission bits, so set-id and sticky bits play
    // no part in the comparison.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"existing.mp4"});
  }
}

TEST(ExistingTarget, FinishedRunReplacesItWholeAndKeepsItsPermissions) {
  TempDir dir;
  const fs::path out = OldFile(dir, "existing.mp4");
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  // The check runs on the first progress callback only; later callbacks return at once.
  bool checked = false;
  run.on_progress = [&](TAVConverter&) {
    // While the run goes on, the old file is still there, whole, under its name.
    if (checked) return;
    checked = true;
    EXPECT_EQ(ReadFile(out), kOldBytes);
    // The output goes under a name other than the target while the run lasts, which is why the old
    // bytes stay readable under it.
    EXPECT_NE(FileBeingWritten(out), out);
  };
  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  // Proves at least one progress callback ran, so the checks made while the run went on were not
  // skipped.
  EXPECT_TRUE(checked);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ExpectCovers(out, info, kClipSeconds);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"existing.mp4"});

  // A new target gets what the process's creation mask allows, as a file the muxer made would.
  const fs::path fresh = dir / "fresh.mp4";
  TestConversion again;
  again.Input(AvClip()).Output(fresh);
  Mpeg4AndAac(again);
  ASSERT_TRUE(again.Run());
  ExpectCleanRun(again);
  // umask can only be read by setting it, so 022 is set for a moment and the old mask put back at
  // once. With a mask of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions() & fs::perms::all), 0666 & ~mask);
}

TEST(ExistingTarget, StoppedRunReplacesItWithWhatWasWritten) {
  TempDir dir;
  const fs::path out = dir / "existing.mkv";
  WriteFile(out, kOldBytes);
  TestConversion run;
  run.Input(LongClip()).Output(out);
  Mpeg4AndAac(run);
  run.on_progress = [](TAVConverter& c) {
    // Stop() is called from inside the progress callback once at least 1.0 s has been converted.
    if (c.ConvertedDuration() >= 1.0) c.Stop();
  };
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Stops(), 1) << run.Describe();
  EXPECT_TRUE(run.Errors().empty()) << run.Describe();
  // Probing succeeds only because the stopped result replaced the plain text.
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4", 160, 120), Audio("aac")}));
  ASSERT_TRUE(info.duration) << info.Summary();
  // The stop came after a second had been converted, so well over half a second must be in the
  // file; the upper bound is kept loose.
  EXPECT_GT(*info.duration, 0.5) << info.Summary();
  EXPECT_LT(*info.duration, 15.0) << info.Summary();
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"existing.mkv"});
}

TEST(ExistingTarget, LinkStaysALinkToTheReplacedFile) {
  TempDir dir;
  const fs::path real = dir / "real.mp4";
  WriteFile(real, kOldBytes);
  const fs::path link = dir / "link.mp4";
  // The target is reached only through the link, so replacing it must write to the link's file and
  // leave the link itself in place.
  fs::create_symlink(real, link);
  TestConversion run;
  run.Input(AvClip()).Output(link);
  Mpeg4AndAac(run);
  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  EXPECT_TRUE(fs::is_symlink(link));
  const MediaInfo info = Probe(real);
  EXPECT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  // The extra parentheses keep the braced list's comma from splitting the macro's arguments.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"link.mp4", "real.mp4"}));
}

TEST(ExistingTarget, PicturesOfASequenceAreReplacedOnlyByAFinishedRun) {
  TempDir dir;
  const fs::path first = dir / "shot1.png";
  WriteFile(first, kOldBytes);
  WriteFile(dir / "shot2.png", kOldBytes);
  // The lambda returns the error list, and ASSERT_* cannot be used in a function that returns a
  // value, so its check uses EXPECT_TRUE.
  const auto convert = [&](const std::string& filters) {
    TestConversion run;
    run.Input(VideoClip()).Output(first);
    run.Options().SetOutputFormat("image2");
    run.Options().VideoOptions().SetEncoderVideoCodecName("png");
    run.Options().VideoOptions().SetMaxFrames(3);
    run.Options().FilterOptions().SetVideoFilters(filters);
    EXPECT_TRUE(run.Run());
    return run.Errors();
  };
  // After the failed run both old pictures keep their bytes and no third one appears.
  EXPECT_EQ(convert("nosuchfilter=1").size(), 1u);
  EXPECT_EQ(ReadFile(first), kOldBytes);
  EXPECT_EQ(ReadFile(dir / "shot2.png"), kOldBytes);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"shot1.png", "shot2.png"}));

  EXPECT_TRUE(convert("").empty());
  // The finished run writes three numbered pictures, one per allowed frame, starting from the
  // target's name.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"shot1.png", "shot2.png", "shot3.png"}));
  for (const char* name : {"shot1.png", "shot2.png", "shot3.png"}) {
    const MediaInfo info = Probe(dir / name);
    EXPECT_EQ(info.Count("video"), 1) << name << ": " << info.Summary();
  }
}

// The command-line tool: a target the user agreed to replace is not lost to a failed run.
TEST(ExistingTarget, ToolKeepsTheTargetOfAFailedConversion) {
  TempDir dir;
  // Points the tool's settings folder into the test's directory, so no settings of the user
  // running the tests are read or written.
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
  const fs::path out = dir / "existing.mp4";
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"--filters", "nosuchfilter=1"}, {"--filters", "nosuchfilter=1", "--task"}}) {
    // Rewritten on each pass, so each case starts from the old bytes whatever the previous case
    // did.
    WriteFile(out, kOldBytes);
    std::vector<std::string> args = {TIDEFIN_CLI_PATH, "convert",   AvClip().string(),
                                     out.string(),     "--profile", "IPhone H264 Video"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(CommandText(args));
    const ProcessResult r = RunProcess(args, kCommandTimeout, dir.Path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(ReadFile(out), kOldBytes);
    EXPECT_EQ(FileBeingWritten(out), out) << "nothing is left beside it";
  }
}

}  // namespace
}  // namespace tidefin::test
