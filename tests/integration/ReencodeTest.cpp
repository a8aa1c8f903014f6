// Re-encoding: the output gets the stream kinds, codecs and formats asked for, and holds the whole
// source in step: every frame, the whole tone at its pitch, video and audio starting together.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Setup = std::function<void(TAVConvertOptions&)>;

// One parameterised case: a function giving the source clip, the output path relative to the test
// directory, a setup that edits the conversion options, and the streams the output must hold.
struct OutputCase {
  const char* name;
  fs::path (*source)();
  const char* output;  // inside the test's directory; missing folders are made by the run
  Setup setup;
  std::vector<ExpectedStream> streams;
};

// Lets gtest print a case by its name instead of a byte dump of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class Reencode : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Reencode, WritesTheRequestedStreamsForTheWholeSource) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.output;
  TestConversion run;
  // Input and Output return the run so they chain. The case's setup then edits the options before
  // Run.
  run.Input(c.source()).Output(out);
  c.setup(run.Options());

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  // kCountFrames makes the probe count frames, so ExpectCovers can check that the output spans
  // kClipSeconds.
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, c.streams));
  ExpectCovers(out, info, kClipSeconds);
  // An empty string means decoding the whole output logged no error.
  EXPECT_EQ(DecodeErrors(out), "");
  // PSNR against the source needs a video stream; audio-only outputs skip it.
  if (info.First("video") != nullptr) {
    EXPECT_GT(VideoPsnr(out, c.source()), kMinPsnr);
  }
}

fs::path VideoOnlyClip() { return VideoClip(); }

INSTANTIATE_TEST_SUITE_P(
    Outputs, Reencode,
    ::testing::Values(
        OutputCase{"Mpeg4AndAacInMp4",
                   AvClip,
                   "out.mp4",
                   [](TAVConvertOptions& o) {
                     o.VideoOptions().SetEncoderVideoCodecName("mpeg4");
                     o.AudioOptions().SetEncoderAudioCodecName("aac");
                     // "g" is passed as a raw encoder option, asking for a keyframe interval of 12
                     // frames.
                     o.SetAdvancedOption("g", "12");
                   },
                   {Video("mpeg4"), Audio("aac")}},
        OutputCase{"ScaledMpeg4AndMp2InAvi",
                   AvClip,
                   "out.avi",
                   [](TAVConvertOptions& o) {
                     o.VideoOptions().SetEncoderVideoCodecName("mpeg4");
                     // 160x120 scales the picture down, and the expected stream checks these
                     // sizes.
                     o.VideoOptions().SetFrameWidth(160);
                     o.VideoOptions().SetFrameHeight(120);
                     o.AudioOptions().SetEncoderAudioCodecName("mp2");
                   },
                   {Video("mpeg4", 160, 120), Audio("mp2")}},
        OutputCase{"ContainerDefaultsOfMp4",
                   AvClip,
                   "out.mp4",
                   [](TAVConvertOptions&) {},
                   {Video("h264"), Audio("aac")}},
        OutputCase{"AudioOnlyMp3IntoNewFolders",
                   ToneWav,
                   "new/folders/out.mp3",
                   [](TAVConvertOptions&) {},
                   {Audio("mp3")}},
        OutputCase{"AudioOfAVideoIntoM4a",
                   AvClip,
                   "out.m4a",
                   [](TAVConvertOptions& o) {
                     // Disabling video gives an audio-only M4A even though the source has video.
                     o.VideoOptions().SetVideoDisable(true);
                     o.AudioOptions().SetEncoderAudioCodecName("aac");
                   },
                   {Audio("aac")}},
        // MP4 has a default audio codec, but a source without audio gives no audio stream.
        OutputCase{"VideoOnlySourceIntoMp4",
                   VideoOnlyClip,
                   "out.mp4",
                   [](TAVConvertOptions& o) { o.VideoOptions().SetEncoderVideoCodecName("mpeg4"); },
                   {Video("mpeg4")}},
        OutputCase{"VideoOfAClipWithAudioDisabled",
                   AvClip,
                   "out.mkv",
                   [](TAVConvertOptions& o) {
                     // With audio disabled, an MKV of the AV clip holds only the video stream.
                     o.AudioOptions().SetAudioDisable(true);
                     o.VideoOptions().SetEncoderVideoCodecName("mpeg4");
                   },
                   {Video("mpeg4")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sample rate and channels ----

class Resample : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Resample, KeepsPitchLevelAndLength) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.output;
  TestConversion run;
  run.Input(c.source()).Output(out);
  c.setup(run.Options());

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, c.streams));
  ExpectCovers(out, info, kClipSeconds);
  // Both source channels carry the same tone, so the mono mix keeps its level.
  EXPECT_NEAR(AnalyzeAudio(out).rms_db, AnalyzeAudio(c.source()).rms_db, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Resample,
                         ::testing::Values(OutputCase{"StereoWavToMonoWavAt22050",
                                                      ToneWav,
                                                      "out.wav",
                                                      [](TAVConvertOptions& o) {
                                                        // Both the rate and the channel count change in one
                                                        // run, and the streams check confirms both.
                                                        o.AudioOptions().SetAudioSampleRate(22050);
                                                        o.AudioOptions().SetAudioChannels(1);
                                                      },
                                                      {Audio("pcm_s16le", 22050, 1)}},
                                           OutputCase{"StereoWavToMonoMp3At22050",
                                                      ToneWav,
                                                      "out.mp3",
                                                      [](TAVConvertOptions& o) {
                                                        o.AudioOptions().SetAudioSampleRate(22050);
                                                        o.AudioOptions().SetAudioChannels(1);
                                                      },
                                                      {Audio("mp3", 22050, 1)}},
                                           OutputCase{
                                               "VideoWithMonoAacAt44100",
                                               AvClip,
                                               "out.mp4",
                                               [](TAVConvertOptions& o) {
                                                 o.VideoOptions().SetEncoderVideoCodecName("mpeg4");
                                                 o.AudioOptions().SetEncoderAudioCodecName("aac");
                                                 // A video output can still take its own audio rate
                                                 // and channel count; the video stream is checked
                                                 // alongside.
                                                 o.AudioOptions().SetAudioSampleRate(44100);
                                                 o.AudioOptions().SetAudioChannels(1);
                                               },
                                               {Video("mpeg4"), Audio("aac", 44100, 1)}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- volume ----

struct VolumeCase {
  const char* name;
  int volume;  // 256 is unity
  const char* output;
  // The expected level change in decibels is 20·log10(volume/256).
  double gain_db;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class Volume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(Volume, ScalesTheLevel) {
  const VolumeCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.output;
  TestConversion run;
  run.Input(ToneWav()).Output(out);
  run.Options().AudioOptions().SetAudioVolume(c.volume);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const AudioAnalysis before = AnalyzeAudio(ToneWav());
  const AudioAnalysis after = AnalyzeAudio(out);
  // The level change must be within 0.5 dB of gain_db.
  EXPECT_NEAR(after.rms_db - before.rms_db, c.gain_db, 0.5);
  // Volume must change neither the length (within one frame) nor the pitch (within 2% of kToneHz).
  EXPECT_NEAR(after.seconds, kClipSeconds, kFrame);
  EXPECT_NEAR(after.frequency, kToneHz, kToneHz * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Levels, Volume,
                         ::testing::Values(VolumeCase{"HalfInWav", 128, "out.wav", -6.02},
                                           VolumeCase{"DoubleInWav", 512, "out.wav", 6.02},
                                           VolumeCase{"QuarterInAac", 64, "out.m4a", -12.04}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// An encoder that needs a single thread limits only itself: the H.264 decoder of the source keeps
// the threads the run was given (seen as more threads in the process while it converts).
TEST(Threads, SingleThreadEncoderLeavesTheDecoderItsThreads) {
  TempDir dir;
  // Runs one conversion to FLV with the given run and encoder thread counts and returns the
  // largest process thread count seen. Output names depend only on `threads`, so the two calls
  // write different files.
  const auto busiest = [&](int threads, int encoder_threads) {
    TestConversion run;
    run.Input(H264Clip()).Output(dir.Path() / ("t" + std::to_string(threads) + ".flv"));
    run.Options().SetThreadCount(threads);
    run.Options().SetEncoderThreadCount(encoder_threads);
    run.Options().VideoOptions().SetEncoderVideoCodecName("flv");
    run.Options().AudioOptions().SetEncoderAudioCodecName("libmp3lame");
    int most = 0;
    // The count is taken during progress callbacks, so it sees the threads that exist while the
    // conversion runs.
    run.on_progress = [&](TAVConverter&) { most = std::max(most, ProcessThreadCount()); };
    EXPECT_TRUE(run.Run()) << run.Describe();
    EXPECT_TRUE(Probe(dir.Path() / ("t" + std::to_string(threads) + ".flv")).First("video"));
    return most;
  };
  const int single = busiest(1, 0);
  const int shared = busiest(4, 1);
  // Four decoder threads instead of one should add at least three, showing the encoder's
  // single-thread setting did not cap the decoder.
  EXPECT_GE(shared, single + 3) << "one thread: " << single << ", four for decoding: " << shared;
}


// With the automatic count the encoder library chooses its threads for the machine: x264 works on
// several frames at once and takes more threads than the one the decoder is given here.
TEST(Threads, EncoderChoosesItsThreadsWhenAutomatic) {
  // On one processor the encoder would choose a single thread, so the comparison could not hold.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: the encoder chooses one thread";
  TempDir dir;
  const auto busiest = [&](int encoder_threads) {
    const fs::path out = dir.Path() / ("x" + std::to_string(encoder_threads + 1) + ".mp4");
    TestConversion run;
    run.Input(H264Clip()).Output(out);
    // Audio is disabled and the decoder has one thread, so a difference between the two runs comes
    // from the encoder's threads.
    run.Options().SetThreadCount(1);
    run.Options().SetEncoderThreadCount(encoder_threads);
    run.Options().SetSerialEngine(true);
    run.Options().VideoOptions().SetEncoderVideoCodecName("libx264");
    run.Options().AudioOptions().SetAudioDisable(true);
    int most = 0;
    run.on_progress = [&](TAVConverter&) { most = std::max(most, ProcessThreadCount()); };
    EXPECT_TRUE(run.Run()) << run.Describe();
    EXPECT_TRUE(Probe(out).First("video"));
    return most;
  };
  const int one = busiest(1);
  const int chosen = busiest(TAVConvertOptions::kEncoderChoosesThreads);
  // x264 choosing its own count should add at least two threads over a single encoder thread.
  EXPECT_GE(chosen, one + 2) << "one encoder thread: " << one << ", chosen by the encoder: " << chosen;
}

}  // namespace tidefin::test
