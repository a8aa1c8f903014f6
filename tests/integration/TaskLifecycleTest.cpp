// Tasks running real conversions: side by side, stopped, paused, filed under their category,
// restarted after an interruption, and the shutdown when the last running one completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Checks.h"
#include "Clips.h"
#include "support/TaskTestbed.h"
#include "support/TempDir.h"
#include "util/Text.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// Counts the message boxes the host recorded under the caption "shutdown"; each comparison adds 1
// when it matches and 0 when it does not.
int Shutdowns(const RecordingHost& host) {
  int n = 0;
  for (const auto& b : host.Boxes()) n += b.caption == "shutdown";
  return n;
}

// Progress figures of each task's refreshes, in order.
std::map<const void*, std::vector<int>> ProgressByTask(const RecordingViews& views) {
  // Only "refreshed" events are kept, grouped by the task pointer they name. Their text is parsed
  // with std::stoi, which throws if a refresh text is not a number.
  std::map<const void*, std::vector<int>> progress;
  for (const auto& e : views.events)
    if (e.kind == "refreshed") progress[e.subject].push_back(std::stoi(e.text));
  return progress;
}

// Two conversions started together must each get their own ID, row, progress and output file, and
// both must be filed under the root once they finish.
TEST(TaskLifecycle, TwoConversionsRunTogetherEachWithItsOwnProgress) {
  TaskTestbed tb;
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  const fs::path out_a = tb.dir / "a.mp4";
  const fs::path out_b = tb.dir / "b.mp4";
  TConvertingTask& a = converting.NewConversion(*TaskRequest(AvClip(), out_a));
  TConvertingTask& b = converting.NewConversion(*TaskRequest(AvClip(), out_b));
  // The recorded view events name their subject as an untyped pointer, so the tasks are compared
  // by address.
  const void* pa = &a;
  const void* pb = &b;
  EXPECT_EQ(a.Status(), stRunning);
  EXPECT_EQ(b.Status(), stRunning);
  EXPECT_NE(a.ID(), b.ID());
  // Both tasks are recorded in the database as converting as soon as they are created, before any
  // work is done.
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=1"), 2);
  EXPECT_EQ(tb.views.Count("added", pa), 1);
  EXPECT_EQ(tb.views.Count("added", pb), 1);

  // Runs the event loop until both tasks have left the converting list.
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));

  // Each task refreshed its own row before the other one was done.
  ASSERT_GE(tb.views.Count("removed", pa), 1);
  ASSERT_GE(tb.views.Count("removed", pb), 1);
  // First gives the index of an event in the recorded order. Here b was refreshed before a was
  // removed, and the next check proves the same the other way round, so the two runs overlapped.
  EXPECT_LT(tb.views.First("refreshed", pb), tb.views.First("removed", pa));
  EXPECT_LT(tb.views.First("refreshed", pa), tb.views.First("removed", pb));
  const auto progress = ProgressByTask(tb.views);
  for (const void* task : {pa, pb}) {
    SCOPED_TRACE(task == pa ? "a" : "b");
    const std::vector<int>& p = progress.at(task);
    ASSERT_GE(p.size(), 3u);
    // Progress may repeat a value but must never go back.
    for (size_t i = 1; i < p.size(); ++i) EXPECT_GE(p[i], p[i - 1]);
    // The last figure must land near 100. The 97 to 103 window allows for rounding in the reported
    // progress.
    EXPECT_GE(p.back(), 97);
    EXPECT_LE(p.back(), 103);
  }

  EXPECT_TRUE(tb.host.Errors().empty());
  // Alerts are on in the testbed's default configuration, so there is one alert per completed
  // task.
  EXPECT_EQ(tb.views.Count("alert"), 2);
  // CategoryId 1 is the category that the root's task list holds below: both tasks are filed there
  // with a conversion date.
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=0 and CategoryId=1 and "
                      "ConvertedDate is not null"),
            2);
  for (const fs::path& out : {out_a, out_b}) {
    SCOPED_TRACE(out);
    const MediaInfo info = Probe(out, kCountFrames);
    ExpectStreams(info, {Video("mpeg4"), Audio("aac")});
    ExpectCovers(out, info, kClipSeconds);
  }

  // Filed under the root: the duration and sizes the task list shows for finished tasks.
  tb.tree->SelectNode(tb.tree->RootCategory());
  ASSERT_EQ(tb.tree->RootCategory()->Tasks().size(), 2u);
  TAVTask& filed = *tb.tree->RootCategory()->Tasks()[0];
  // Caption 5 is the listed duration, formatted without zero padding. The 4 s clip gives "0:0:4".
  EXPECT_EQ(filed.GetCaption(5), "0:0:4");
  // Caption 1 is the source size in whole kilobytes, using integer division: for example, 10,000
  // bytes gives 10000 / 1024 = 9, shown as "9KB".
  EXPECT_EQ(filed.GetCaption(1), fmt::format("{}KB", fs::file_size(AvClip()) / 1024));
  EXPECT_NE(filed.GetCaption(3), "0KB");
}

// Runs the same audio conversion once with alerts on and once with them off, each in a fresh
// testbed.
TEST(TaskLifecycle, AlertFollowsTheConfiguration) {
  for (bool alert : {true, false}) {
    SCOPED_TRACE(alert);
    TaskTestbed tb;
    tb.configuration.SetShowAlert(alert);
    const fs::path out = tb.dir / "tone.m4a";
    auto s = TaskRequest(ToneWav(), out);
    // No video encoder is named, so the tone source is converted with no video codec into the m4a
    // target.
    s->ConvertOptions().VideoOptions().SetEncoderVideoCodecName("");
    tb.tree->ConvertingNode().NewConversion(*s);
    ASSERT_TRUE(tb.RunUntil([&] { return tb.tree->ConvertingNode().Tasks().empty(); }));
    EXPECT_EQ(tb.views.Count("alert"), alert ? 1 : 0);
    if (alert) {
      // When alerts are on, the alert is the last view event, and its text is the output path.
      EXPECT_EQ(tb.views.events.back().text, out.string());
    }
    // Shutdown is not switched on in this configuration, so a completed task never raises a
    // shutdown box.
    EXPECT_EQ(Shutdowns(tb.host), 0);
  }
}

// A task stopped partway through is filed as finished, not as an error, and it keeps the output it
// had written.
TEST(TaskLifecycle, StoppedTaskIsFiledAsFinishedWithItsPartialOutput) {
  TaskTestbed tb;
  TConvertedNode& category = tb.tree->NewCategory(tb.tree->RootCategory(), "stopped ones", (tb.dir / "s").string());
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  const fs::path out = tb.dir / "partial.mp4";
  TConvertingTask& task = converting.NewConversion(*TaskRequest(LongClip(), out, category.CategoryId()));
  double stopped_at = -1;
  // The hook runs on every refresh. The stopped_at < 0 guard makes it stop the task only once, at
  // the first refresh where at least 1 s has been converted.
  tb.views.on_refresh = [&](TAVTask& t) {
    if (&t == &task && stopped_at < 0 && t.Converter().ConvertedDuration() >= 1.0) {
      stopped_at = t.Converter().ConvertedDuration();
      task.Stop();
      // Right after Stop, and before the converter has reported its end, the task shows as an
      // error.
      EXPECT_EQ(task.Status(), stError);
    }
  };
  // The loop also ends if the conversion finishes on its own, so the next check can tell that case
  // apart.
  ASSERT_TRUE(tb.RunUntil([&] { return stopped_at >= 0 || converting.Tasks().empty(); }));
  ASSERT_GE(stopped_at, 1.0) << "the conversion ended before a second was converted";
  // The hook is cleared so later refreshes run no more checks.
  tb.views.on_refresh = nullptr;
  // The category is on screen when the converter reports the end: the task moves into it.
  tb.tree->SelectNode(&category);
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  ASSERT_EQ(category.Tasks().size(), 1u);
  TAVTask& filed = *category.Tasks()[0];
  EXPECT_EQ(&filed, static_cast<TAVTask*>(&task));
  EXPECT_EQ(filed.Status(), stFinished);
  EXPECT_TRUE(filed.IsConverted());
  EXPECT_EQ(filed.Category(), &category);
  // The task object itself is moved, so the same address is added to two lists, once each.
  EXPECT_EQ(tb.views.Count("added", &filed), 2);  // in the converting list, then in the category's
  EXPECT_FALSE(filed.GetCaption(6).empty());      // the date it was filed
  EXPECT_EQ(tb.Scalar("select CategoryId from Conversions where Converting=0"), category.CategoryId());

  const MediaInfo info = Probe(out, kCountFrames);
  ExpectStreams(info, {Video("mpeg4", 160, 120), Audio("aac")});
  ASSERT_TRUE(info.duration);
  // The output may fall short of the converted duration at the stop by at most one frame.
  EXPECT_GE(*info.duration, stopped_at - kFrame);
  // The output must be well short of the 20 s source, which shows the stop took effect.
  EXPECT_LT(*info.duration, 15.0);
  // Its length in the list is that of what it wrote, not the source's 20 s.
  EXPECT_NEAR(filed.Settings().Duration(), *info.duration, 2 * kFrame);
  // An empty decode-error report means the partial file was closed properly.
  EXPECT_EQ(DecodeErrors(out), "");
}

// A trimmed run is listed with the length of its window, while it runs and once it is filed (the
// source lasts 4 s).
TEST(TaskLifecycle, TrimmedTaskIsListedWithTheLengthOfItsWindow) {
  // The conversion window starts at 1 s into the source and lasts 2 s.
  TaskTestbed tb;
  TConvertedNode& category = tb.tree->NewCategory(tb.tree->RootCategory(), "trimmed", (tb.dir / "t").string());
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  auto request = TaskRequest(AvClip(), tb.dir / "window.mp4", category.CategoryId());
  // The times are given in microseconds: 1000000 is 1 s and 2000000 is 2 s. This is what yields
  // the "0:0:2" caption below.
  request->ConvertOptions().SetStartTime(1000000);
  request->ConvertOptions().SetRecordingTime(2000000);
  TConvertingTask& task = converting.NewConversion(*request);
  std::string running;
  tb.views.on_refresh = [&](TAVTask& t) {
    // Takes the duration caption once, at the first refresh after the converter knows a duration,
    // so the figure checked is the one shown while the task is running.
    if (&t == &task && running.empty() && t.Converter().Duration() > 0) running = t.GetCaption(5);
  };
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  tb.views.on_refresh = nullptr;
  EXPECT_EQ(running, "0:0:2");
  tb.tree->SelectNode(&category);
  ASSERT_EQ(category.Tasks().size(), 1u);
  TAVTask& filed = *category.Tasks()[0];
  EXPECT_NEAR(filed.Settings().Duration(), 2.0, 2 * kFrame);
  EXPECT_EQ(filed.GetCaption(5), "0:0:2");
}

// A task that completes while a different category is on screen is not added to any view. It is
// only found once its category is loaded from the database.
TEST(TaskLifecycle, CompletedWhileAnotherCategoryIsShownComesLaterFromTheDatabase) {
  TaskTestbed tb;
  TConvertedNode& mine = tb.tree->NewCategory(tb.tree->RootCategory(), "mine", "/m");
  TConvertedNode& other = tb.tree->NewCategory(tb.tree->RootCategory(), "other", "/o");
  const int64_t mine_id = mine.CategoryId();
  const fs::path out = tb.dir / "later.mp4";
  tb.tree->ConvertingNode().NewConversion(*TaskRequest(AvClip(), out, mine_id));
  // The other category is selected after the task has started, so when the task completes, its own
  // category is not on screen.
  tb.tree->SelectNode(&other);
  ASSERT_TRUE(tb.RunUntil([&] { return tb.tree->ConvertingNode().Tasks().empty(); }));
  EXPECT_TRUE(mine.Tasks().empty());
  EXPECT_TRUE(other.Tasks().empty());
  EXPECT_EQ(tb.views.Count("added"), 0);  // nothing was on screen for it

  // Selecting the category loads its tasks, including this one, from the database.
  tb.tree->SelectNode(&mine);
  ASSERT_EQ(mine.Tasks().size(), 1u);
  TAVTask& loaded = *mine.Tasks()[0];
  EXPECT_EQ(loaded.Status(), stFinished);
  EXPECT_TRUE(loaded.ConvertedIsValid());
  EXPECT_NEAR(loaded.Settings().Duration(), kClipSeconds, 0.1);
  // Caption 2 is the output file name without its directory.
  EXPECT_EQ(loaded.GetCaption(2), "later.mp4");
}

// With shutdown on, the host is asked to shut down each time the last running task completes, and
// a paused task does not hold it back.
TEST(TaskLifecycle, ShutdownWhenTheLastRunningTaskCompletes) {
  TaskTestbed tb;
  tb.configuration.SetShutdownWhenDone(true);
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);

  // Two running: the first to complete leaves one running, no shutdown yet.
  converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "a.mp4"));
  converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "b.mp4"));
  int shutdowns_at_first = -1;
  ASSERT_TRUE(tb.RunUntil([&] {
    // Takes the shutdown count at the moment exactly one task is left running.
    if (shutdowns_at_first < 0 && converting.Tasks().size() == 1) shutdowns_at_first = Shutdowns(tb.host);
    return converting.Tasks().empty();
  }));
  EXPECT_EQ(shutdowns_at_first, 0);
  // After both are done there is exactly one shutdown, raised by the second task to complete.
  EXPECT_EQ(Shutdowns(tb.host), 1);

  // A paused task does not count as running. It is paused before its run is even set up: the
  // pause is handed on at its first progress.
  TConvertingTask& paused = converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "paused.mp4"));
  paused.Pause();
  EXPECT_EQ(paused.Status(), stPaused);
  converting.NewConversion(*TaskRequest(AvClip(), tb.dir / "c.mp4"));
  // Waits until c has completed, leaving only the paused task in the list.
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().size() == 1; }));
  // The second shutdown comes while the paused task is still listed, because a paused task does
  // not count as running.
  EXPECT_EQ(Shutdowns(tb.host), 2);
  ASSERT_EQ(converting.Tasks()[0].get(), static_cast<TAVTask*>(&paused));
  EXPECT_EQ(paused.Status(), stPaused);
  // The pause has reached the converter itself, not just the task's status.
  ASSERT_EQ(paused.Converter().State(), csPaused);
  const double held = paused.Converter().ConvertedDuration();
  // The paused task has converted under half of the 20 s source.
  EXPECT_LT(held, 10.0);
  // The predicate is never true, so this just lets the loop run for one more second. Its result is
  // ignored.
  tb.RunUntil([] { return false; }, std::chrono::seconds(1));
  // The exact comparison shows that no progress was made while paused.
  EXPECT_EQ(paused.Converter().ConvertedDuration(), held);

  // Resumed and then stopped: it completes as the last one, so the computer goes down again.
  paused.Resume();
  EXPECT_EQ(paused.Status(), stRunning);
  // Stopped right after resuming, the task still completes as the last running one and raises the
  // third shutdown.
  paused.Stop();
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  EXPECT_EQ(Shutdowns(tb.host), 3);
  EXPECT_TRUE(tb.host.Errors().empty());
}

TEST(TaskLifecycle, InterruptedTaskStartsAgainAndLandsInItsCategory) {
  TaskTestbed tb;
  TConvertedNode& films = tb.tree->NewCategory(tb.tree->RootCategory(), "films", "/f");
  const int64_t films_id = films.CategoryId();
  const fs::path out = tb.dir / "again.mp4";
  {
    // Recorded as started, then the program went away.
    auto s = TaskRequest(AvClip(), out, films_id);
    // The task is added to the list and written to the database without being started, which looks
    // like a run that was under way when the program ended.
    auto* task = tb.tree->ConvertingNode().AddTask(std::make_unique<TConvertingTask>(*tb.tree, std::move(s)));
    task->SetCategoryId(films_id);
    tb.db->NewDbTask(*task);
  }
  // Reopen rebuilds the tree from the database, so the task comes back as still converting.
  tb.Reopen();
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  ASSERT_EQ(converting.Tasks().size(), 1u);
  auto& task = static_cast<TConvertingTask&>(*converting.Tasks()[0]);
  // An interrupted task is loaded with the error status.
  EXPECT_EQ(task.Status(), stError);
  // The task is selected so that its log is shown, and the start's emptying of that log is
  // recorded as a "log" event.
  tb.tree->SelectTask(&task);
  task.Start();
  EXPECT_EQ(task.Status(), stRunning);
  EXPECT_EQ(tb.views.events.back().kind, "refreshed");
  EXPECT_GE(tb.views.Count("log", &task), 2);  // shown, then emptied by the start

  // Its category is on screen when it completes: it is filed there.
  tb.tree->SelectNode(tb.tree->FindCategory(films_id));
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  // The category is looked up again by ID rather than through films, after the Reopen.
  TConvertedNode& category = *tb.tree->FindCategory(films_id);
  ASSERT_EQ(category.Tasks().size(), 1u);
  EXPECT_EQ(tb.Scalar("select CategoryId from Conversions where Converting=0"), films_id);
  ExpectCovers(out, Probe(out, kCountFrames), kClipSeconds);

  // Started once more, the converter lists the file once, not twice.
  TAVTask& again = *category.Tasks()[0];
  // The earlier output is removed so that the checks after the rerun apply only to the new file.
  fs::remove(out);
  again.Start();
  // Restarting a filed task must not add its source or target to the converter a second time.
  EXPECT_EQ(again.Converter().InputFiles().Count(), 1u);
  EXPECT_EQ(again.Converter().OutputFiles().Count(), 1u);
  // Waits until the category no longer lists the task, then checks the output of the rerun.
  ASSERT_TRUE(tb.RunUntil([&] { return category.Tasks().empty(); }));
  EXPECT_TRUE(tb.host.Errors().empty());
  ExpectCovers(out, Probe(out, kCountFrames), kClipSeconds);
}

// Each case makes the run fail in a different way. The failed task must stay in the converting
// list as an error, both in memory and after a Reopen.
TEST(TaskLifecycle, FailedRunStaysConvertingWithItsError) {
  struct Case {
    const char* what;
    // Changes the request before the task is created. The directory argument is the testbed's
    // scratch directory.
    std::function<void(TConversionSettings&, const fs::path& dir)> change;
  };
  const Case cases[] = {
      {"corrupt input",
       [](TConversionSettings& s, const fs::path& dir) {
         // 64 KiB of a single repeated byte, which is not a playable media file.
         WriteFile(dir / "corrupt.mp4", std::string(64 * 1024, '\x5a'));
         s.SetSourceFile((dir / "corrupt.mp4").string());
       }},
      {"unknown codec",
       [](TConversionSettings& s, const fs::path&) {
         s.ConvertOptions().VideoOptions().SetEncoderVideoCodecName("no-such-codec");
       }},
      {"disk full",
       [](TConversionSettings& s, const fs::path&) {
         s.SetTargetFile("/dev/full");  // every write fails with "No space left on device"
         // The output format is given explicitly because the target path has no extension to infer
         // it from.
         s.ConvertOptions().SetOutputFormat("mp4");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaskTestbed tb;
    // Alerts are switched on so that the check of zero alerts shows a failure never raises one.
    tb.configuration.SetShowAlert(true);
    const int64_t films = tb.tree->NewCategory(tb.tree->RootCategory(), "films", (tb.dir / "f").string()).CategoryId();
    TConvertingNode& converting = tb.tree->ConvertingNode();
    tb.tree->SelectNode(&converting);
    auto request = TaskRequest(AvClip(), tb.dir / "out.mp4", films);
    c.change(*request, tb.dir.Path());
    TConvertingTask& task = converting.NewConversion(*request);
    tb.tree->SelectTask(&task);
    // Waits only until the converter stops, not until the list empties, because a failed task
    // stays in the list.
    ASSERT_TRUE(tb.RunUntil([&] { return !task.Converter().Running(); }));

    // Still in the converting list, as an error, with the error box's text last in its log.
    ASSERT_EQ(tb.host.Errors().size(), 1u);
    // There is exactly one error box. Its text, once trimmed, must be the last line of the task's
    // log.
    const std::string error = tb.host.Errors()[0];
    ASSERT_EQ(converting.Tasks().size(), 1u);
    EXPECT_EQ(converting.Tasks()[0].get(), static_cast<TAVTask*>(&task));
    EXPECT_EQ(task.Status(), stError);
    EXPECT_EQ(StatusText(task), "error");
    EXPECT_FALSE(task.IsConverted());
    ASSERT_FALSE(task.Log().Empty());
    EXPECT_EQ(task.Log()[task.Log().Count() - 1], Trim(error));
    EXPECT_EQ(tb.views.Count("removed", &task), 0);
    EXPECT_EQ(tb.views.events.back().kind, "refreshed");
    // The log update is the event just before the final refresh.
    EXPECT_EQ(tb.views.Last("log", &task), static_cast<int>(tb.views.events.size()) - 2);
    EXPECT_EQ(tb.views.Count("alert"), 0);
    EXPECT_FALSE(fs::exists(tb.dir / "out.mp4"));
    // Nothing is filed as finished.
    EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=0"), 0);

    // So it is at the next start, and it can be started again.
    tb.Reopen();
    TConvertingNode& again = tb.tree->ConvertingNode();
    tb.tree->SelectNode(&again);
    ASSERT_EQ(again.Tasks().size(), 1u);
    TAVTask& loaded = *again.Tasks()[0];
    EXPECT_EQ(loaded.Status(), stError);
    EXPECT_EQ(StatusText(loaded), "error");
    EXPECT_EQ(loaded.Log()[loaded.Log().Count() - 1], Trim(error));
    EXPECT_EQ(loaded.CategoryId(), films);
    tb.tree->SelectNode(tb.tree->FindCategory(loaded.CategoryId()));
    // The task is not filed under its category, even when that category is shown.
    EXPECT_TRUE(tb.tree->FindCategory(loaded.CategoryId())->Tasks().empty());

    // Without its log it is an interrupted task like any other.
    loaded.ClearLog();
    EXPECT_EQ(StatusText(loaded), "interrupted");
    // The cleared log persists across a Reopen.
    tb.Reopen();
    tb.tree->SelectNode(&tb.tree->ConvertingNode());
    ASSERT_EQ(tb.tree->ConvertingNode().Tasks().size(), 1u);
    EXPECT_EQ(StatusText(*tb.tree->ConvertingNode().Tasks()[0]), "interrupted");
  }
}

// Restarting a failed task clears its failure and its stored log, and the task then completes and
// is filed normally.
TEST(TaskLifecycle, FailedTaskStartedAgainIsNoLongerAnError) {
  TaskTestbed tb;
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  const fs::path source = tb.dir / "late.mp4";
  // The source starts out as text, so the first run fails.
  WriteFile(source, "not yet a video");
  TConvertingTask& task = converting.NewConversion(*TaskRequest(source, tb.dir / "late-out.mp4"));
  ASSERT_TRUE(tb.RunUntil([&] { return !task.Converter().Running(); }));
  ASSERT_TRUE(task.Failed());

  // The source is there now: the task runs again from the converting list and is filed.
  fs::copy_file(AvClip(), source, fs::copy_options::overwrite_existing);
  task.Start();
  EXPECT_FALSE(task.Failed());
  EXPECT_EQ(StatusText(task), "running");
  // The stored log reads as "<null>" after the restart, meaning the database column was cleared.
  EXPECT_EQ(tb.ScalarText("select Log from Conversions"), "<null>");
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  // With no category given, the task is filed under CategoryId 1.
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=0 and CategoryId=1"), 1);
  ExpectCovers(tb.dir / "late-out.mp4", Probe(tb.dir / "late-out.mp4", kCountFrames), kClipSeconds);
}

// A Stop issued before the converter has opened its files must still end the run early, and the
// task must still be filed.
TEST(TaskLifecycle, StopBeforeTheRunIsSetUpStillStopsIt) {
  TaskTestbed tb;
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  TConvertingTask& task = converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "early.mkv"));
  task.Stop();  // the converter is still opening its files
  EXPECT_EQ(task.Status(), stError);
  double converted = -1;
  // Records the converted duration at the refresh where the task shows as finished.
  tb.views.on_refresh = [&](TAVTask& t) {
    if (t.Status() == stFinished) converted = t.Converter().ConvertedDuration();
  };
  ASSERT_TRUE(tb.RunUntil([&] { return converting.Tasks().empty(); }));
  ASSERT_GE(converted, 0);
  // Under 2 s of the 20 s source was converted, so the stop reached the converter early.
  EXPECT_LT(converted, 2.0);
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=0"), 1);
}

// When the tree goes away with one running and one paused task, both stay recorded as converting
// and are reloaded as errors.
TEST(TaskLifecycle, ProgramEndWhileTasksRunLeavesThemInterrupted) {
  TaskTestbed tb;
  TConvertingNode& converting = tb.tree->ConvertingNode();
  tb.tree->SelectNode(&converting);
  TConvertingTask& running = converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "r.mkv"));
  TConvertingTask& paused = converting.NewConversion(*TaskRequest(LongClip(), tb.dir / "p.mkv"));
  // The IDs are kept in creation order to check the reload order.
  const int64_t ids[] = {running.ID(), paused.ID()};
  paused.Pause();
  // Waits until the running task has made real progress before the tree goes away.
  ASSERT_TRUE(tb.RunUntil([&] { return running.Converter().ConvertedDuration() > 0.5; }));
  tb.Reopen();  // the tree goes with both conversions still under way

  // Neither task was filed or marked finished when the tree was torn down.
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions where Converting=1"), 2);
  tb.tree->SelectNode(&tb.tree->ConvertingNode());
  ASSERT_EQ(tb.tree->ConvertingNode().Tasks().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The reload keeps the creation order, and every reloaded task shows as interrupted with the
    // error status.
    EXPECT_EQ(tb.tree->ConvertingNode().Tasks()[i]->ID(), ids[i]);
    EXPECT_EQ(tb.tree->ConvertingNode().Tasks()[i]->Status(), stError);
  }
}

}  // namespace
}  // namespace tidefin::test
