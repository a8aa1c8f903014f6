// Two passes: the first writes the encoder's statistics to "ffmpeg2pass-0.log" in the current
// directory, the second reads them and meets the bit rate that a single short pass overshoots.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Checks.h"
#include "Clips.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// Target video bit rate in bits per second for both passes; the second pass passes only if its
// measured rate lands within 20 %, that is between 240,000 and 360,000.
constexpr int kBitrate = 300'000;

// Both passes get the same codec and rate and differ only in the pass number, so the statistics
// that pass 2 reads were made under the settings it encodes with.
void TwoPassMpeg4(TestConversion& run, int pass) {
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().VideoOptions().SetBitrate(kBitrate);
  run.Options().VideoOptions().SetPass(pass);
}

TEST(TwoPass, FirstPassWritesTheLogAndSecondPassReadsIt) {
  TempDir dir;
  // The log is written to the current directory, so the test runs inside the temporary one and the
  // log lands in `dir`.
  ScopedCurrentDir cwd(dir.Path());
  const fs::path log = dir / "ffmpeg2pass-0.log";

  {
    // The first conversion lives in its own scope, so it is destroyed before the log is checked
    // and read.
    TestConversion first;
    first.Input(VideoClip()).Output(dir / "first.avi");
    TwoPassMpeg4(first, 1);
    ASSERT_TRUE(first.Run());
    ExpectCleanRun(first);
  }
  ASSERT_TRUE(fs::exists(log));
  const std::string stats = ReadFile(log);
  std::istringstream lines(stats);
  std::string line;
  int frames = 0;
  while (std::getline(lines, line)) {
    // `rfind(prefix, 0)` returns 0 only when the line starts with the prefix, so the lines must be
    // numbered from 0 in order; the third line, for example, must start with "in:2 ".
    EXPECT_EQ(line.rfind("in:" + std::to_string(frames) + " ", 0), 0u) << line;
    ++frames;
  }
  EXPECT_EQ(frames, kClipFrames) << "one statistics line per picture";

  const fs::path out = dir / "second.avi";
  TestConversion second;
  second.Input(VideoClip()).Output(out);
  TwoPassMpeg4(second, 2);
  ASSERT_TRUE(second.Run());
  ExpectCleanRun(second);
  // Compares the log's bytes after pass 2 with the copy taken after pass 1.
  EXPECT_EQ(ReadFile(log), stats) << "the second pass must only read the log";

  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4")}));
  ExpectCovers(out, info, kClipSeconds);
  EXPECT_NEAR(static_cast<double>(info.streams[0].bit_rate), kBitrate, kBitrate * 0.2)
      << info.Summary();
  EXPECT_GT(VideoPsnr(out, VideoClip()), kMinPsnr);
}

// Without a log, pass 2 fails before the loop, yet `Run()` still returns true with a single
// "complete" event and exactly one error.
TEST(TwoPass, SecondPassWithoutALogEndsWithOneErrorBox) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.Path());
  TestConversion run;
  run.Input(VideoClip()).Output(dir / "second.avi");
  TwoPassMpeg4(run, 2);

  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  EXPECT_EQ(run.Errors().size(), 1u) << run.Describe();
  EXPECT_EQ(run.ProgressEvents(), 0) << "the loop must not start";
  EXPECT_TRUE(run.WorkerThreadsEnded());
}

}  // namespace
}  // namespace tidefin::test
