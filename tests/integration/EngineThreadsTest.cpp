// The engine with threads of their own for video decoders and encoders against the serial one:
// for the same options every output stream carries the same packets (the ffmpeg tool's streamhash muxer hashes each stream's
// packet bytes and timestamps), in one pass and in two.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Checks.h"
#include "Clips.h"
#include "PackedBFrames.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// One hash line per stream: "0,v,MD5=…".
std::string StreamHashes(const fs::path& file) {
  const ProcessResult r = RunProcess({FfmpegTool(), "-nostdin", "-v", "error", "-i", file.string(), "-map", "0",
                                      "-c", "copy", "-f", "streamhash", "-hash", "md5", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

// 640x360 H.264 with B-frames + AAC, 3 s: decoding and scaling are real work.
fs::path Source() {
  return MakeFixture("engine-threads-3s.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset",
                      "veryfast", "-bf", "2", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"});
}

// The same pictures as a raw H.264 stream: no timestamps at all, so the times come from the
// decoder's frame rate alone.
fs::path RawSource() {
  return MakeFixture("engine-threads-3s.h264",
                     {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-c:v", "libx264", "-preset",
                      "veryfast", "-bf", "2", "-g", "30", "-pix_fmt", "yuv420p", "-f", "h264"});
}

struct EngineCase {
  const char* name;
  const char* extension;
  std::function<void(TAVConvertOptions&)> set;
  std::function<fs::path()> source = Source;
  double covers = 3.0;  // seconds the output lasts
};

class EngineThreads : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineThreads, BothEnginesWriteTheSamePackets) {
  const EngineCase& c = GetParam();
  TempDir dir;
  std::string hashes[2];
  for (int serial = 0; serial < 2; ++serial) {
    const fs::path out = dir / (std::string(serial ? "serial" : "threaded") + c.extension);
    TestConversion run;
    run.Input(c.source()).Output(out);
    run.Options().SetThreadCount(1);
    c.set(run.Options());
    run.Options().SetSerialEngine(serial == 1);
    ASSERT_TRUE(run.Run()) << run.Describe();
    ExpectCleanRun(run);
    hashes[serial] = StreamHashes(out);
    const MediaInfo info = Probe(out, kCountFrames);
    ExpectCovers(out, info, c.covers);
  }
  EXPECT_FALSE(hashes[0].empty());
  EXPECT_EQ(hashes[0], hashes[1]);
}

void Scaled(TAVConvertOptions& o, const char* codec, int width, int height) {
  o.VideoOptions().SetEncoderVideoCodecName(codec);
  o.VideoOptions().SetFrameWidth(width);
  o.VideoOptions().SetFrameHeight(height);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, EngineThreads,
    ::testing::Values(
        EngineCase{"Mpeg4", ".mp4",
                   [](TAVConvertOptions& o) {
                     Scaled(o, "mpeg4", 480, 320);
                     o.VideoOptions().SetBitrate(800'000);
                     o.AudioOptions().SetEncoderAudioCodecName("aac");
                   }},
        EngineCase{"X264TwoThreads", ".mkv",
                   [](TAVConvertOptions& o) {
                     Scaled(o, "libx264", 320, 180);
                     o.SetThreadCount(2);
                     o.AudioOptions().SetEncoderAudioCodecName("libmp3lame");
                   }},
        EngineCase{"FlashOneEncoderThread", ".flv",
                   [](TAVConvertOptions& o) {
                     Scaled(o, "flv", 320, 240);
                     o.SetThreadCount(2);
                     o.SetEncoderThreadCount(1);
                     o.AudioOptions().SetEncoderAudioCodecName("aac");
                   }},
        EngineCase{"Mpeg2Program", ".mpg",
                   [](TAVConvertOptions& o) {
                     Scaled(o, "mpeg2video", 352, 288);
                     o.AudioOptions().SetEncoderAudioCodecName("mp2");
                   }},
        EngineCase{"WindowOfARawStream", ".mp4",
                   [](TAVConvertOptions& o) {
                     Scaled(o, "mpeg4", 320, 180);
                     o.SetStartTime(1'000'000);
                     o.SetRecordingTime(1'500'000);
                   },
                   RawSource, 1.5},
        // Packed B-pictures in AVI: the packets are unpacked before either engine decodes them.
        EngineCase{"PackedDivXAvi", ".mp4",
                   [](TAVConvertOptions& o) {
                     Scaled(o, "mpeg4", 320, 240);
                     o.AudioOptions().SetEncoderAudioCodecName("aac");
                   },
                   PackedDivXClip, kDivXClipSeconds}),
    [](const auto& info) { return std::string(info.param.name); });

// Two passes: the first pass's statistics come from the encoder's thread, the second reads them.
TEST(EngineThreads, TwoPassesWriteTheSamePackets) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.Path());
  std::string hashes[2];
  for (int serial = 0; serial < 2; ++serial) {
    for (int pass = 1; pass <= 2; ++pass) {
      const fs::path out = dir / (std::string(serial ? "serial" : "threaded") + std::to_string(pass) + ".avi");
      TestConversion run;
      run.Input(Source()).Output(out);
      run.Options().SetThreadCount(1);
      Scaled(run.Options(), "mpeg4", 320, 180);
      run.Options().VideoOptions().SetBitrate(300'000);
      run.Options().VideoOptions().SetPass(pass);
      run.Options().AudioOptions().SetAudioDisable(true);
      run.Options().SetSerialEngine(serial == 1);
      ASSERT_TRUE(run.Run()) << run.Describe();
      ExpectCleanRun(run);
      if (pass == 2) hashes[serial] = StreamHashes(out);
    }
  }
  EXPECT_FALSE(hashes[0].empty());
  EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace tidefin::test
