// Audio files that carry a picture (an album's cover art, as lame and flac store it) convert as
// audio through the command-line tool: the picture is no video to convert, and a format that
// needs pictures says that the source has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// The source is a 1 fps, one-second pattern, and -frames:v 1 keeps a single 300x300 frame as the
// picture.
fs::path CoverPicture() {
  return MakeFixture("cover.jpg", {"-f", "lavfi", "-i", "testsrc2=size=300x300:rate=1:duration=1",
                                   "-frames:v", "1"});
}

// ToneWav with the cover picture, made by the audio tools themselves.
fs::path Mp3WithCover(const fs::path& dir) {
  const fs::path mp3 = dir / "covered.mp3";
  // lame reads the WAV and writes the MP3 with the picture attached through --ti.
  const ProcessResult r = RunProcess({"lame", "--quiet", "-b", "128", "--ti",
                                      CoverPicture().string(), ToneWav().string(), mp3.string()});
  // EXPECT rather than ASSERT, because this helper returns a path. The caller's probe then fails
  // if the picture stream is missing.
  EXPECT_TRUE(r.Ok()) << r.err;
  return mp3;
}

fs::path FlacWithCover(const fs::path& dir) {
  const fs::path flac = dir / "covered.flac";
  // flac attaches the picture through --picture=, writing to the -o path.
  const ProcessResult r = RunProcess({"flac", "--silent", "--picture=" + CoverPicture().string(),
                                      "-o", flac.string(), ToneWav().string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  return flac;
}

// One parameter set for the cover-art test. `source` builds the covered file in the given
// directory, and `profile` is passed as it stands to --profile.
struct CoverCase {
  const char* name;
  fs::path (*source)(const fs::path& dir);
  const char* profile;
  const char* target;
  const char* audio_codec;  // what the profile encodes the sound with
};

// Makes gtest print a case by its name.
void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class CoverArt : public ::testing::TestWithParam<CoverCase> {
 protected:
  TempDir dir_;
  // dir_ is declared first, so it exists before this member points XDG_CONFIG_HOME into it. The
  // command-line tool then keeps its configuration in the test's directory.
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

TEST_P(CoverArt, ConvertsAsAudioOnly) {
  const CoverCase& c = GetParam();
  const fs::path source = c.source(dir_.Path());
  // Precondition: the picture must show as one video stream, or the test would prove nothing.
  ASSERT_EQ(Probe(source).Count("video"), 1) << "the source must carry its picture as a stream";
  const fs::path out = dir_ / c.target;

  const ProcessResult r = RunProcess(
      {TIDEFIN_CLI_PATH, "convert", source.string(), out.string(), "--profile", c.profile});
  ASSERT_TRUE(r.Ok()) << r.err;
  const MediaInfo info = Probe(out);
  EXPECT_EQ(info.Count("video"), 0) << info.Summary();
  ASSERT_EQ(info.Count("audio"), 1) << info.Summary();
  EXPECT_EQ(info.First("audio")->codec_name, c.audio_codec) << info.Summary();
  // The sound must last the tone's 4 s to within 0.1 s.
  EXPECT_NEAR(AnalyzeAudio(out).seconds, kClipSeconds, 0.1);
}

// Each case is named by its `name` field. The source, profile and expected codec vary together.
INSTANTIATE_TEST_SUITE_P(
    Sources, CoverArt,
    ::testing::Values(CoverCase{"Mp3ToIPhone", Mp3WithCover, "IPhone H264 Video", "out.mp4", "aac"},
                      CoverCase{"FlacToMatroska", FlacWithCover, " Matroska Video (*.MKV)",
                                "out.mkv", "aac"},
                      CoverCase{"Mp3ToDvd", Mp3WithCover, "DVD", "out.vob", "ac3"},
                      CoverCase{"FlacToVcd", FlacWithCover, "VCD", "out.mpg", "mp2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a temp directory and config home of its own, this test would share no state with the
// parameterised cases.
TEST(CoverArtOnly, FormatOfPicturesSaysTheSourceHasNone) {
  TempDir dir;
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
  const fs::path out = dir / "cover1.png";
  const ProcessResult r =
      RunProcess({TIDEFIN_CLI_PATH, "convert", Mp3WithCover(dir.Path()).string(), out.string(),
                  "--profile", "PNG Sequence"});
  EXPECT_FALSE(r.Ok());
  // The error must name cover art as the only picture, and no output file may be written.
  EXPECT_NE(r.err.find("the source has no video (its only picture is cover art)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tidefin::test
