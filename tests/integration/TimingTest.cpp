// Time: a window of the source given by start and recording time, and frame rates that the
// encoder cannot take, met by dropping and repeating pictures.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>
#include <string>

#include "Checks.h"
#include "Clips.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

struct WindowCase {
  const char* name;
  fs::path (*source)();
  const char* output;
  std::function<void(TAVConvertOptions&)> setup;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class TrimmedWindow : public ::testing::TestWithParam<WindowCase> {};

// The clips have a key frame at every whole second, so the window starts exactly at 1 s.
TEST_P(TrimmedWindow, HoldsTwoSecondsFromTheFirstSecondOn) {
  const WindowCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.output;
  TestConversion run;
  run.Input(c.source()).Output(out);
  c.setup(run.Options());
  run.Options().SetStartTime(1'000'000);
  run.Options().SetRecordingTime(2'000'000);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  ASSERT_NE(info.First("audio"), nullptr) << info.Summary();
  ExpectCovers(out, info, 2.0);
  // The first picture is the one at 1 s of the source, and the rest follow it frame by frame.
  EXPECT_GT(VideoPsnr(out, c.source(), 1.0, 2.0), kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(Windows, TrimmedWindow,
                         ::testing::Values(WindowCase{"Reencoded", AvClip, "out.mp4",
                                                      [](TAVConvertOptions& o) {
                                                        o.VideoOptions().SetEncoderVideoCodecName(
                                                            "mpeg4");
                                                        o.AudioOptions().SetEncoderAudioCodecName(
                                                            "aac");
                                                      }},
                                           // MPEG-4 without B-frames: the seek puts the audio at
                                           // the key frame's presentation time, not before it.
                                           WindowCase{"Copied", AvClip, "out.mkv",
                                                      [](TAVConvertOptions& o) {
                                                        o.VideoOptions().SetVideoStreamCopy(true);
                                                        o.AudioOptions().SetAudioStreamCopy(true);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- audio synchronisation ----

// With sync method 1 the audio output starts with the video: the half second before the tone
// becomes silence, and the tone follows where it was.
TEST(AudioSync, LateAudioIsPrecededBySilence) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(LateAudioClip()).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  run.Options().AudioOptions().SetAudioSyncMethod(1);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ExpectCovers(out, info, kClipSeconds);
  EXPECT_LT(AnalyzeAudio(out, 0, 0.4).rms_db, -50) << "sound before the tone";
  const AudioAnalysis tone = AnalyzeAudio(out, 0.6, 3.9);
  EXPECT_NEAR(tone.rms_db, AnalyzeAudio(ToneWav()).rms_db, 1.0);
  EXPECT_NEAR(tone.frequency, kToneHz, kToneHz * 0.02);
}

// ---- frame rate ----

struct RateCase {
  const char* name;
  int source_fps;
  const char* output_rate;  // the nearest rate MPEG-1 video supports
  double output_fps;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class FrameRate : public ::testing::TestWithParam<RateCase> {};

// The frame rate comes from the source; an encoder with a fixed list of rates takes the nearest
// one, and the pictures are repeated or dropped to keep the length.
TEST_P(FrameRate, UnsupportedRateBecomesTheNearestSupportedOne) {
  const RateCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "out.mpg";
  TestConversion run;
  run.Input(VideoClip(c.source_fps)).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg1video");

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg1video")}));
  EXPECT_EQ(info.streams[0].r_frame_rate, c.output_rate);
  EXPECT_NEAR(static_cast<double>(info.streams[0].nb_read_frames), kClipSeconds * c.output_fps, 1.0)
      << "source frames: " << kClipSeconds * c.source_fps << "\n"
      << info.Summary();
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRate,
                         ::testing::Values(RateCase{"RepeatsFrom20To23_976", 20, "24000/1001",
                                                    24000.0 / 1001},
                                           RateCase{"DropsFrom35To30", 35, "30/1", 30.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AbsurdRate {
  const char* name;
  int num;
  int den;
};

void PrintTo(const AbsurdRate& c, std::ostream* os) { *os << c.name; }

class AbsurdFrameRate : public ::testing::TestWithParam<AbsurdRate> {};

// A rate beyond what any output shows is refused with its reason before anything is written,
// instead of a run that writes a picture for each of its slots.
TEST_P(AbsurdFrameRate, IsRefusedBeforeTheRun) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  run.Options().VideoOptions().SetFrameRateSet(true);
  run.Options().VideoOptions().FrameRate().Setnum(GetParam().num);
  run.Options().VideoOptions().FrameRate().Setden(GetParam().den);
  ASSERT_TRUE(run.Run()) << run.Describe();
  const std::vector<std::string> errors = run.Errors();
  ASSERT_EQ(errors.size(), 1u) << run.Describe();
  EXPECT_NE(errors[0].find("frame rate"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("1000 pictures a second"), std::string::npos) << errors[0];
  EXPECT_EQ(run.ProgressEvents(), 0) << run.Describe();
  EXPECT_FALSE(fs::exists(out)) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Rates, AbsurdFrameRate,
                         ::testing::Values(AbsurdRate{"AMillion", 1000000, 1}, AbsurdRate{"JustAboveTheLimit", 1001, 1},
                                           AbsurdRate{"Negative", -25, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The highest rate is taken.
TEST(AbsurdFrameRate, TheLimitItselfIsTaken) {
  TempDir dir;
  const fs::path out = dir / "out.mkv";
  TestConversion run;
  run.Input(VideoClip()).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().VideoOptions().SetFrameRateSet(true);
  run.Options().VideoOptions().FrameRate().Setnum(1000);
  run.Options().VideoOptions().FrameRate().Setden(1);
  run.Options().SetRecordingTime(500000);
  ASSERT_TRUE(run.Run()) << run.Describe();
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(info.First("video")->nb_read_frames), 500, 1) << info.Summary();
}

}  // namespace
}  // namespace tidefin::test
