// The first command a new user runs: `tidefin-cli demo` in an empty folder, as a user with no
// settings yet. It must finish with status 0 and leave both its files behind, as ffprobe sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

struct ExpectedFile {
  const char* name;
  const char* container;  // a word of ffprobe's format name
  const char* video_codec;
  const char* audio_codec;
};

TEST(Demo, RunsInAnEmptyFolderForANewUser) {
  TempDir dir;
  fs::create_directories(dir / "home");
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "home" / ".config").string());
  const ProcessResult r = RunProcess({TIDEFIN_CLI_PATH, "demo"}, kCommandTimeout, dir.Path());
  ASSERT_TRUE(r.Ok()) << "status " << r.exit_code << "\n" << r.err;
  EXPECT_NE(r.out.find("h264"), std::string::npos) << r.out;

  const ExpectedFile files[] = {
      {"source.mkv", "matroska", "mpeg4", "flac"},
      {"demo.mp4", "mp4", "h264", "aac"},
  };
  for (const ExpectedFile& f : files) {
    SCOPED_TRACE(f.name);
    const fs::path path = dir / "tidefin-demo" / f.name;
    ASSERT_TRUE(fs::exists(path));
    const MediaInfo info = Probe(path);
    EXPECT_NE(info.format_name.find(f.container), std::string::npos) << info.format_name;
    const StreamInfo* video = info.First("video");
    const StreamInfo* audio = info.First("audio");
    ASSERT_NE(video, nullptr) << info.Summary();
    ASSERT_NE(audio, nullptr) << info.Summary();
    EXPECT_EQ(video->codec_name, f.video_codec);
    EXPECT_EQ(audio->codec_name, f.audio_codec);
    ASSERT_TRUE(info.duration.has_value());
    EXPECT_NEAR(*info.duration, 6.0, 0.2);
  }
  // The demonstration keeps to its folder and leaves nothing else where it runs.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_TRUE(entry.path().filename() == "home" || entry.path().filename() == "tidefin-demo")
        << entry.path();
}

}  // namespace
}  // namespace tidefin::test
