// Four tasks converting at once while the main thread pauses, resumes and stops some of them: the
// case the thread sanitizer build runs to check that the workers, the log routing and the task
// completion share nothing unguarded.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "Checks.h"
#include "Clips.h"
#include "support/TaskTestbed.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

TEST(Concurrency, FourTasksWhileTheMainThreadPausesResumesAndStopsThem) {
  TaskTestbed tb;
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  std::array<TConvertingTask*, 4> tasks{};
  std::array<fs::path, 4> outs;
  for (size_t i = 0; i < tasks.size(); ++i) {
    outs[i] = tb.dir / ("run" + std::to_string(i) + ".mp4");
    tasks[i] = &converting.NewConversion(*TaskRequest(i % 2 ? AvClip() : LongClip(), outs[i]));
  }
  // Task 0 is paused and resumed, task 2 stopped, once each has converted a second; 1 and 3 run on.
  bool paused = false, resumed = false, stopped = false;
  tb.views.on_refresh = [&](TAVTask& t) {
    const double done = t.Converter().ConvertedDuration();
    if (&t == tasks[0] && !paused && done >= 1.0) {
      tasks[0]->Pause();
      paused = true;
    } else if (&t == tasks[2] && !stopped && done >= 1.0) {
      tasks[2]->Stop();
      stopped = true;
    }
  };
  ASSERT_TRUE(tb.RunUntil([&] { return paused; }));
  // While it is paused the others go on, and it does not move.
  const double held = tasks[0]->Converter().ConvertedDuration();
  tb.RunUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(tasks[0]->Converter().ConvertedDuration(), held);
  tasks[0]->Resume();
  resumed = true;
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  tb.views.on_refresh = nullptr;
  EXPECT_TRUE(resumed && stopped);
  EXPECT_TRUE(tb.host.Errors().empty());
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=0"), 4);
  for (size_t i = 0; i < outs.size(); ++i) {
    SCOPED_TRACE(outs[i]);
    const MediaInfo info = Probe(outs[i], kCountFrames);
    if (i % 2)
      ExpectStreams(info, {Video("mpeg4"), Audio("aac")});
    else
      ExpectStreams(info, {Video("mpeg4", 160, 120), Audio("aac")});
    if (i != 2) ExpectCovers(outs[i], info, i % 2 ? kClipSeconds : 20.0);
    EXPECT_EQ(DecodeErrors(outs[i]), "");
  }
}

}  // namespace
}  // namespace tidefin::test
