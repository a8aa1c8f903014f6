// Limits that end a run early, and the figures a finished run leaves for the task list.
#include <gtest/gtest.h>

#include <string>

#include "Checks.h"
#include "Clips.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

void Mpeg4AndAac(TestConversion& run) {
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
}

TEST(Limits, VideoFrameLimitEndsTheRunAtThatFrame) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  run.Options().VideoOptions().SetMaxFrames(30);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  EXPECT_EQ(info.streams[0].nb_read_frames, 30) << info.Summary();
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_LT(*info.duration, 30.0 / kClipFps + 0.5) << info.Summary();
  ExpectStartTogether(info);
  EXPECT_EQ(DecodeErrors(out), "");
}

TEST(Limits, FileSizeLimitEndsTheRunWithACompleteFile) {
  TempDir dir;
  const fs::path full = dir / "full.mp4";
  {
    TestConversion run;
    run.Input(AvClip()).Output(full);
    Mpeg4AndAac(run);
    ASSERT_TRUE(run.Run());
  }
  const auto limit = static_cast<int64_t>(fs::file_size(full) / 3);

  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  run.Options().SetLimitFileSize(limit);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  EXPECT_GE(static_cast<int64_t>(fs::file_size(out)), limit);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_LT(*info.duration, kClipSeconds * 2 / 3) << info.Summary();
  ExpectStartTogether(info);
  EXPECT_EQ(DecodeErrors(out), "");
}

TEST(Statistics, FinishedRunReportsSizesDurationAndBitRate) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  int last_progress = -1;
  run.on_progress = [&](TAVConverter& c) { last_progress = c.Progress(); };

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const TAVConverter& c = run.Converter();
  const auto size = static_cast<int64_t>(fs::file_size(out));
  EXPECT_EQ(c.TargetFileSize(), size);
  EXPECT_EQ(c.SourceFileSize(), static_cast<int64_t>(fs::file_size(AvClip())));
  EXPECT_NEAR(c.Duration(), kClipSeconds, 0.001);
  EXPECT_NEAR(c.ConvertedDuration(), kClipSeconds, 2 * kFrame);
  EXPECT_NEAR(last_progress, 100, 2);
  EXPECT_NEAR(c.Bitrate(), size * 8 / kClipSeconds / 1000, size * 8 / kClipSeconds / 1000 * 0.05);
}

}  // namespace
}  // namespace tidefin::test
