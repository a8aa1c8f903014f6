// Stop and pause from the main thread while a conversion runs: a stopped run still finishes its
// file, a paused one holds still and then continues the same file. Each case runs on the serial
// engine and on the one whose video encoders have threads of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

constexpr double kLongClipSeconds = 20.0;
constexpr std::chrono::seconds kPauseLength{3};

// A shorter file, but a whole one: MP4 is unreadable without the index its trailer writes.
void ExpectCompleteShorterFile(const fs::path& out, double at_least) {
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4", 160, 120), Audio("aac")}));
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_GE(*info.duration, at_least - kFrame) << info.Summary();
  EXPECT_LT(*info.duration, kLongClipSeconds / 2) << info.Summary();
  const double video_seconds = static_cast<double>(info.streams[0].nb_read_frames) / kClipFps;
  EXPECT_GE(video_seconds, at_least - kFrame) << info.Summary();
  ExpectStartTogether(info);
  EXPECT_EQ(DecodeErrors(out), "");
  EXPECT_GT(VideoPsnr(out, LongClip(), 0, video_seconds), kMinPsnr);
}

class RunControl : public ::testing::TestWithParam<bool> {
 protected:
  void Prepare(TestConversion& run) {
    Mpeg4AndAac(run);
    run.Options().SetSerialEngine(GetParam());
  }
};

TEST_P(RunControl, StopInTheMiddleLeavesACompleteShorterFile) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(LongClip()).Output(out);
  Prepare(run);
  double stopped_at = -1;
  run.on_progress = [&](TAVConverter& c) {
    if (stopped_at < 0 && c.ConvertedDuration() >= 1.0) {
      stopped_at = c.ConvertedDuration();
      c.Stop();
    }
  };

  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Events(), (std::vector<std::string>{"stopped", "complete"})) << run.Describe();
  EXPECT_TRUE(run.Errors().empty()) << run.Describe();
  ASSERT_GE(stopped_at, 1.0) << "the run ended before converting a second";
  ExpectCompleteShorterFile(out, stopped_at);
  EXPECT_TRUE(run.WorkerThreadsEnded());
}

TEST_P(RunControl, PauseHoldsTheRunAndResumeContinuesTheSameFile) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Prepare(run);

  bool paused = false;
  bool resumed = false;
  int progress_at_pause = -1;
  double converted_at_pause = -1;
  int checks_while_paused = 0;
  uintmax_t size_while_paused = 0;
  bool state_stayed_paused = true;
  std::chrono::steady_clock::time_point paused_since;
  run.on_progress = [&](TAVConverter& c) {
    if (!paused && c.ConvertedDuration() >= 0.5) {
      c.Pause();
      paused = true;
      paused_since = std::chrono::steady_clock::now();
      progress_at_pause = run.ProgressEvents();
      converted_at_pause = c.ConvertedDuration();
    }
  };
  run.while_waiting = [&](TAVConverter& c) {
    if (!paused || resumed) return;
    state_stayed_paused = state_stayed_paused && c.State() == csPaused;
    EXPECT_EQ(run.ProgressEvents(), progress_at_pause) << "progress while paused";
    EXPECT_EQ(c.ConvertedDuration(), converted_at_pause) << "conversion went on while paused";
    // Once a picture being encoded at the pause is written, nothing more reaches the file.
    std::error_code ec;
    const auto size = fs::file_size(out, ec);
    if (checks_while_paused == 5) size_while_paused = size;
    if (checks_while_paused > 5) {
      EXPECT_EQ(size, size_while_paused) << "written while paused";
    }
    // Resumed after 20 looks and a pause long enough to show in the time used.
    if (++checks_while_paused >= 20 && std::chrono::steady_clock::now() - paused_since >= kPauseLength) {
      resumed = true;
      c.Resume();
    }
  };

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.Run());
  const double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ExpectCleanRun(run);
  ASSERT_TRUE(paused) << "the run ended before half a second was converted";
  EXPECT_TRUE(resumed) << "the run ended while paused";
  EXPECT_TRUE(state_stayed_paused);
  EXPECT_GT(run.ProgressEvents(), progress_at_pause);
  // The time used is the time the run worked: the pause is not part of it.
  const double pause_seconds = std::chrono::duration<double>(kPauseLength).count();
  EXPECT_LE(static_cast<double>(run.Converter().GetUsedTime()), wall_seconds - pause_seconds + 1.0)
      << "the run took " << wall_seconds << " s with a pause of " << pause_seconds << " s";

  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ExpectCovers(out, info, kClipSeconds);
  EXPECT_EQ(DecodeErrors(out), "");
  EXPECT_GT(VideoPsnr(out, AvClip()), kMinPsnr);
}

TEST_P(RunControl, StopWhilePausedEndsTheRunWithACompleteFile) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(LongClip()).Output(out);
  Prepare(run);
  double paused_at = -1;
  int checks_while_paused = 0;
  run.on_progress = [&](TAVConverter& c) {
    if (paused_at < 0 && c.ConvertedDuration() >= 1.0) {
      paused_at = c.ConvertedDuration();
      c.Pause();
    }
  };
  run.while_waiting = [&](TAVConverter& c) {
    if (paused_at >= 0 && ++checks_while_paused == 10) c.Stop();
  };

  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Events(), (std::vector<std::string>{"stopped", "complete"})) << run.Describe();
  EXPECT_TRUE(run.Errors().empty()) << run.Describe();
  ASSERT_GE(paused_at, 1.0);
  ExpectCompleteShorterFile(out, paused_at);
  EXPECT_TRUE(run.WorkerThreadsEnded());
}

INSTANTIATE_TEST_SUITE_P(Engines, RunControl, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Serial" : "Threaded"; });

}  // namespace
}  // namespace tidefin::test
