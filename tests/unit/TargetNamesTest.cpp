// Naming the targets of several conversions: after the source with the profile's extension, in
// the folder, never a source, never another target of the run, never an existing file unless the
// user agreed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tasks/TargetNames.h"

namespace tidefin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

TEST(TargetNames, AvoidSourcesOtherTargetsAndExistingFiles) {
  TempDir dir;
  const fs::path out = dir / "out";
  // taken.mp4 already exists in the folder, and own.mp4 both exists there and is used as a source.
  fs::create_directories(out);
  fs::create_directories(dir / "in" / "b");
  WriteFile(out / "taken.mp4", "x");
  WriteFile(out / "own.mp4", "source in the folder");
  struct Case {
    std::string name;
    std::vector<std::string> sources;
    std::string extension;
    bool replace;
    std::vector<std::string> expected;  // file names in `out`
  };
  const std::string in = (dir / "in").string();
  // Clashes get " (n)" before the extension, counting from 1. An empty extension keeps the
  // source's own, and only the last dot of the stem is replaced.
  const Case cases[] = {
      {"plain", {in + "/a.avi", in + "/b.mov"}, ".mp4", false, {"a.mp4", "b.mp4"}},
      {"same stem twice",
       {in + "/a.avi", in + "/b/a.avi", in + "/a.mkv"},
       ".mp4",
       false,
       {"a.mp4", "a (1).mp4", "a (2).mp4"}},
      {"existing file", {in + "/taken.avi"}, ".mp4", false, {"taken (1).mp4"}},
      {"existing file, replace agreed", {in + "/taken.avi"}, ".mp4", true, {"taken.mp4"}},
      {"a source in the folder is never replaced",
       {(out / "own.mp4").string()},
       ".mp4",
       true,
       {"own (1).mp4"}},
      {"no extension", {in + "/noext"}, ".mp4", false, {"noext.mp4"}},
      {"keeps the source's extension", {in + "/clip.webm"}, "", false, {"clip.webm"}},
      {"dots in the name", {in + "/my.holiday.2024.avi"}, ".mkv", false, {"my.holiday.2024.mkv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh plan, so targets named by earlier cases are not reserved.
    TTargetPlan plan;
    plan.folder = out.string();
    plan.extension = c.extension;
    plan.replace_existing = c.replace;
    // Names come back in the order of the sources.
    const std::vector<std::string> names = TargetNames(plan, c.sources);
    ASSERT_EQ(names.size(), c.expected.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], (out / c.expected[i]).string());
  }
}

TEST(TargetNames, ReservedTargetsOfEarlierConversionsAreAvoided) {
  TempDir dir;
  TTargetPlan plan;
  // The trailing slash must not leave a doubled separator in the joined names.
  plan.folder = (dir / "o").string() + "/";
  plan.extension = ".mp3";
  // Each NextTargetName call adds its result to reserved, so the second call also avoids "song
  // (1).mp3" and the set grows from 1 to 3.
  plan.reserved = {(dir / "o" / "song.mp3").string()};
  EXPECT_EQ(NextTargetName(plan, "/music/song.flac"), (dir / "o" / "song (1).mp3").string());
  EXPECT_EQ(NextTargetName(plan, "/other/song.wav"), (dir / "o" / "song (2).mp3").string());
  EXPECT_EQ(plan.reserved.size(), 3u);
}

TEST(TargetNames, AbsolutePathsAreNormal) {
  const std::string cwd = fs::current_path().string();
  // An empty path stays empty rather than becoming the working directory.
  EXPECT_EQ(AbsoluteFilePath(""), "");
  EXPECT_EQ(AbsoluteFilePath("/a/./b/../c.mp4"), "/a/c.mp4");
  // A relative path is resolved against the working directory before "." and ".." are collapsed.
  EXPECT_EQ(AbsoluteFilePath("x/../y.mp4"), (fs::path(cwd) / "y.mp4").string());
}

}  // namespace
}  // namespace tidefin
