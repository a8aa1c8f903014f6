// The limit on conversions at once: tasks over it wait in the converting list and start in the
// order they were added as places come free (a run that ends, is stopped or fails); a waiting task
// can be started at once by hand; a paused one keeps its place; waiting tasks come back as
// interrupted after a restart and keep shutdown-when-done from happening early.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/TaskTestbed.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

std::vector<TAVTaskStatus> Statuses(const TConvertingNode& node) {
  std::vector<TAVTaskStatus> out;
  for (const auto& t : node.Tasks()) out.push_back(t->Status());
  return out;
}

int Shutdowns(const RecordingHost& host) {
  int n = 0;
  for (const auto& b : host.Boxes()) n += b.caption == "shutdown";
  return n;
}

TEST(ConversionLimit, LimitOfOneRunsTasksOneAfterAnotherInTheirOrder) {
  TaskTestbed tb;
  tb.configuration.SetConcurrentTasks(1);
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  std::vector<fs::path> outs;
  std::vector<const void*> tasks;
  for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
    outs.push_back(tb.dir / name);
    tasks.push_back(&converting.NewConversion(*TaskRequest(AvClip(), outs.back())));
  }
  EXPECT_EQ(Statuses(converting), (std::vector<TAVTaskStatus>{stRunning, stWaiting, stWaiting}));
  // The list says so where the progress goes, and every task is stored from the start.
  EXPECT_EQ(converting.Tasks()[1]->GetCaption(6), "等待");
  EXPECT_EQ(StatusText(*converting.Tasks()[2]), "waiting");
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=1"), 3);
  EXPECT_EQ(tb.views.Count("added"), 3);

  // Never more than one at a time, whatever moment a refresh shows.
  size_t most_at_once = 0;
  tb.views.on_refresh = [&](TAVTask&) {
    most_at_once = std::max(most_at_once, converting.ActiveCount());
  };
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  EXPECT_EQ(most_at_once, 1u);

  // Each one ended before the next one converted anything.
  for (size_t i = 0; i + 1 < tasks.size(); ++i) {
    SCOPED_TRACE(i);
    const int ended = tb.views.First("removed", tasks[i]);
    ASSERT_GE(ended, 0);
    for (size_t e = 0; e < static_cast<size_t>(ended); ++e) {
      const auto& event = tb.views.events[e];
      if (event.kind == "refreshed" && event.subject == tasks[i + 1]) {
        EXPECT_EQ(event.text, "0");
      }
    }
  }
  EXPECT_TRUE(tb.host.Errors().empty());
  EXPECT_EQ(
      tb.Scalar(
          "select count(*) from Conversions where Converting=0 and ConvertedDate is not null"),
      3);
  for (const fs::path& out : outs) {
    SCOPED_TRACE(out);
    const MediaInfo info = Probe(out, kCountFrames);
    ExpectStreams(info, {Video("mpeg4"), Audio("aac")});
    ExpectCovers(out, info, kClipSeconds);
  }
}

TEST(ConversionLimit, StartingAWaitingTaskRunsItAtOnce) {
  TaskTestbed tb;
  tb.configuration.SetConcurrentTasks(1);
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  TConvertingTask& first = converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "first.mkv"));
  // Paused, it keeps its place for as long as the test needs.
  first.Pause();
  TConvertingTask& second = converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "second.mp4"));
  TConvertingTask& third = converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "third.mp4"));
  ASSERT_EQ(second.Status(), stWaiting);

  // The user's start action passes the limit; the task behind it keeps waiting.
  third.Start();
  EXPECT_EQ(third.Status(), stRunning);
  EXPECT_EQ(second.Status(), stWaiting);
  EXPECT_EQ(converting.ActiveCount(), 2u);
  const void* third_task = &third;
  ASSERT_TRUE(tb.RunUntil([&] { return tb.views.Count("removed", third_task) > 0; }));
  // Its end leaves the paused one in its place: still no room for the waiting one.
  EXPECT_EQ(first.Status(), stPaused);
  EXPECT_EQ(second.Status(), stWaiting);
  first.Stop();
  EXPECT_EQ(second.Status(), stRunning);
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  ExpectCovers(tb.dir / "second.mp4", Probe(tb.dir / "second.mp4", kCountFrames), kClipSeconds);
}

TEST(ConversionLimit, StopAndFailureFreeAPlaceAndAPausedTaskKeepsIt) {
  TaskTestbed tb;
  tb.configuration.SetConcurrentTasks(1);
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  const fs::path broken = tb.dir / "broken.mp4";
  WriteFile(broken, "this is not a video");

  // A paused task keeps its place.
  TConvertingTask& paused =
      converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "paused.mkv"));
  paused.Pause();
  TConvertingTask& failing = converting.NewConversion(*TaskRequest(broken, tb.dir / "failing.mp4"));
  TConvertingTask& last = converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "last.mp4"));
  ASSERT_TRUE(tb.RunUntil([&] { return paused.Converter().State() == csPaused; },
                          std::chrono::seconds(30)));
  EXPECT_EQ(failing.Status(), stWaiting);

  // Stopping the paused one hands its place to the failing one; its failure hands it on.
  paused.Stop();
  EXPECT_EQ(failing.Status(), stRunning);
  EXPECT_EQ(last.Status(), stWaiting);
  ASSERT_TRUE(tb.RunUntil([&] { return failing.Failed(); }));
  EXPECT_EQ(last.Status(), stRunning);
  const void* last_task = &last;
  ASSERT_TRUE(tb.RunUntil([&] { return tb.views.Count("removed", last_task) > 0; }));
  ExpectCovers(tb.dir / "last.mp4", Probe(tb.dir / "last.mp4", kCountFrames), kClipSeconds);
  // The failed run stays listed with its error; the others were filed.
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().size() == 1; }));
  EXPECT_EQ(converting.Tasks()[0].get(), static_cast<TAVTask*>(&failing));
}

TEST(ConversionLimit, WaitingTasksComeBackInterruptedAndStopLeavesThemThere) {
  TaskTestbed tb;
  tb.configuration.SetConcurrentTasks(1);
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "r.mkv"));
  TConvertingTask& waiting = converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "w.mp4"));
  TConvertingTask& stopped = converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "s.mp4"));
  // Stopping a waiting task makes it interrupted without any run.
  stopped.Stop();
  EXPECT_EQ(stopped.Status(), stError);
  EXPECT_EQ(waiting.Status(), stWaiting);
  tb.Reopen();
  tb.tree->SelectNode(&tb.tree->ConvertingNode());
  EXPECT_EQ(Statuses(tb.tree->ConvertingNode()),
            (std::vector<TAVTaskStatus>{stError, stError, stError}));
  EXPECT_FALSE(fs::exists(tb.dir / "w.mp4"));
}

TEST(ConversionLimit, ShutdownWhenDoneWaitsForTheWaitingTasks) {
  TaskTestbed tb;
  tb.configuration.SetConcurrentTasks(1);
  tb.configuration.SetShutdownWhenDone(true);
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "a.mp4"));
  const TAVTask* second = &converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "b.mp4"));
  ASSERT_EQ(second->Status(), stWaiting);
  // Once the second converts, the first has ended: no shutdown may have happened yet.
  int shutdowns_while_second_ran = -1;
  tb.views.on_refresh = [&](TAVTask& t) {
    if (&t == second && t.Status() == stRunning && t.Converter().ConvertedDuration() > 0 &&
        shutdowns_while_second_ran < 0)
      shutdowns_while_second_ran = Shutdowns(tb.host);
  };
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  EXPECT_EQ(shutdowns_while_second_ran, 0);
  EXPECT_EQ(Shutdowns(tb.host), 1);
}

}  // namespace
}  // namespace tidefin::test
