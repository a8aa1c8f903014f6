// The task model without conversions: list texts, statuses, the log hand-over, deleting and
// clearing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/TaskTestbed.h"
#include "util/Error.h"

namespace tidefin {
namespace {

namespace fs = std::filesystem;
using test::TaskTestbed;

// The node takes ownership through AddTask, so the returned reference is valid while the node
// keeps the task; the task also gets a database row.
TConvertingTask& NewTask(TaskTestbed& tb, TNodeObject& node, const std::string& source, const std::string& target) {
  auto s = std::make_unique<TConversionSettings>();
  s->SetSourceFile(source);
  s->SetTargetFile(target);
  s->SetProfile("IPhone H264 Video");
  auto* task = static_cast<TConvertingTask*>(node.AddTask(std::make_unique<TConvertingTask>(*tb.tree, std::move(s))));
  tb.db->NewDbTask(*task);
  return *task;
}

TEST(TaskList, ColumnsOfBothLists) {
  std::vector<std::string> captions;
  std::vector<int> widths;
  for (const TColumn& c : TConvertingNode::ListColumns()) {
    captions.push_back(c.caption);
    widths.push_back(c.width);
  }
  // The converting list has ten columns; the converted list shares the first six and ends with a
  // date.
  EXPECT_EQ(captions, (std::vector<std::string>{"文件", "大小", "目标", "目标大小", "目标输出配置", "时长", "进度",
                                                "比特率(kbs)", "剩余时间", "已用时间"}));
  EXPECT_EQ(widths, (std::vector<int>{150, 100, 150, 100, 100, 60, 70, 70, 70, 70}));
  captions.clear();
  widths.clear();
  for (const TColumn& c : TConvertedNode::ListColumns()) {
    captions.push_back(c.caption);
    widths.push_back(c.width);
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"文件", "大小", "目标", "目标大小", "目标输出配置", "时长", "日期"}));
  EXPECT_EQ(widths, (std::vector<int>{150, 100, 150, 100, 100, 60, 120}));
  ASSERT_EQ(TAVTask::InfoColumns().size(), 3u);
  EXPECT_EQ(TAVTask::InfoColumns()[1].caption, "Property");
}

TEST(TaskList, BitRateTexts) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are grouped by thousands with one or two decimals, and exact halves such as 0.125 and
  // 0.375 round to even. 999999.999 carries over to 1,000,000.0, and the minus sign stays ahead of
  // the grouping.
  const Case cases[] = {
      {0, "0.0"},          {0.05, "0.05"},        {0.5, "0.5"},          {12, "12.0"},  {0.32, "0.32"},
      {999.5, "999.5"},    {1234.5, "1,234.5"},   {1234.567, "1,234.57"}, {999999.999, "1,000,000.0"},
      {1234567.1, "1,234,567.1"}, {0.125, "0.12"}, {0.375, "0.38"},        {-1500.25, "-1,500.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBitrate(c.value), c.text) << c.value;
}

TEST(TaskList, CaptionsOfAConvertingTask) {
  TaskTestbed tb;
  TConvertingNode& node = tb.tree->ConvertingNode();
  TConvertingTask& file = NewTask(tb, node, "/videos/holiday clip.avi", "/out/holiday clip.mp4");
  // Sizes are shown in whole KB, rounded down: 5 * 1024 * 1024 + 1023 bytes is 5120KB.
  file.Settings().SetSourceFileSize(5 * 1024 * 1024 + 1023);
  file.Converter().SetDuration(3725.5);  // halves round to even: 3726
  file.Converter().SetBitrate(1234.567);
  // Names drop the folder, the absent target shows 0KB, and durations are h:m:s without padding. A
  // task that has not run shows 0%, "--" remaining and 0:0:0 elapsed.
  const std::vector<std::string> expected = {"holiday clip.avi", "5120KB", "holiday clip.mp4", "0KB", "IPhone H264 Video",
                                             "1:2:6", "0%", "1,234.57", "--", "0:0:0"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(file.GetCaption(static_cast<int>(i)), expected[i]) << i;
  // Columns outside the list give an empty caption.
  EXPECT_EQ(file.GetCaption(10), "");
  EXPECT_EQ(file.GetCaption(-1), "");

  TConvertingTask& dvd = NewTask(tb, node, "stream:3", "/out/movie.mpg");
  dvd.Settings().SetSourceType(stDvd);
  dvd.Settings().SetDvdVolume("MOVIE");
  dvd.Settings().SetDvdTitle(3);
  dvd.Converter().SetDuration(3724.5);
  // A DVD source is named by its volume and title rather than its "stream:" name, and 3724.5
  // rounds to even as 3724, that is 1:2:4.
  EXPECT_EQ(dvd.GetCaption(0), "dvd[MOVIE:title3]");
  EXPECT_EQ(dvd.GetCaption(5), "1:2:4");
  EXPECT_FALSE(dvd.CanOpenSource());

  // A trimmed run's output holds its window: the source after the start, as long as the recording
  // time allows.
  struct Window {
    int64_t start, recording;
    const char* caption;
  };
  // Times are in microseconds. Start 60 s with 30 s of recording gives 30 s. Start 3700 s with no
  // limit leaves 25.5 s, which rounds to 26. A start past the 3725.5 s end clamps to 0, and a
  // recording of 90.5 s rounds to even as 90 s, that is 0:1:30.
  for (const Window w : {Window{60000000, 30000000, "0:0:30"}, Window{3700000000, kInt64Max, "0:0:26"},
                         Window{4000000000, kInt64Max, "0:0:0"}, Window{0, 90500000, "0:1:30"}}) {
    TConvertingTask& trimmed = NewTask(tb, node, "/videos/trimmed.avi", "/out/trimmed.mp4");
    trimmed.Converter().SetDuration(3725.5);
    trimmed.Converter().ConvertOptions().SetStartTime(w.start);
    trimmed.Converter().ConvertOptions().SetRecordingTime(w.recording);
    EXPECT_EQ(trimmed.GetCaption(5), w.caption) << w.start << " " << w.recording;
  }

  EXPECT_EQ(node.GetCaption(0), "正在转换");
  EXPECT_EQ(node.GetImageIndex(), 0);
}

TEST(TaskList, CaptionsOfAConvertedTask) {
  TaskTestbed tb;
  TConvertedNode& root = *tb.tree->RootCategory();
  const fs::path target = tb.dir / "done.mkv";
  TConvertingTask& task = NewTask(tb, root, "/in/source.mov", target.string());
  task.SetIsConverted(true);
  task.SetStatus(stFinished);
  task.Settings().SetSourceFileSize(2047);
  task.Settings().SetDuration(59.5);
  task.Converter().SetDuration(99999);  // a converted task shows what was stored
  task.SetDate(TPersistentManager::ParseStoredDate("2024-05-06 07:08:09.000000"));

  // A missing target shows 0KB and makes the conversion invalid; once 3000 bytes exist it shows
  // 3000 / 1024 = 2KB.
  EXPECT_EQ(task.GetCaption(3), "0KB");  // the target file is gone
  EXPECT_FALSE(task.ConvertedIsValid());
  test::WriteFile(target, std::string(3000, 'x'));
  EXPECT_TRUE(task.ConvertedIsValid());
  // 2047 bytes show as 1KB, and the stored 59.5 s rounds to 60, that is 0:1:0.
  const std::vector<std::string> expected = {"source.mov", "1KB",    "done.mkv", "2KB", "IPhone H264 Video",
                                             "0:1:0",      FormatDateTime(task.Date())};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(task.GetCaption(static_cast<int>(i)), expected[i]) << i;
  EXPECT_FALSE(expected[6].empty());
  EXPECT_EQ(task.GetCaption(7), "");
  // The image index follows the status, as TransitionsWithoutARun checks.
  EXPECT_EQ(task.GetImageIndex(), 3);
}

TEST(TaskLog, SixtyLinesFromTheWorkerKeepLinesTenToSixtyInOrder) {
  TaskTestbed tb;
  TConvertingTask& shown = NewTask(tb, tb.tree->ConvertingNode(), "/a.avi", "/a.mp4");
  TConvertingTask& hidden = NewTask(tb, tb.tree->ConvertingNode(), "/b.avi", "/b.mp4");
  tb.tree->SelectTask(&shown);
  // Events are cleared so that the counts below see only this test's log traffic.
  tb.views.events.clear();

  std::thread worker([&] {
    for (int i = 1; i <= 60; ++i) {
      shown.ConverterLog(24, fmt::format("  line {} \n", i));
      hidden.ConverterLog(16, fmt::format("other {}\n", i));
    }
  });
  worker.join();
  // Nothing reaches a log before the main thread takes it.
  EXPECT_TRUE(shown.Log().Empty());
  // RunUntil lets the main thread take the queued lines. A log keeps only its last 51 lines, so of
  // 60 lines it keeps 10 to 60.
  ASSERT_TRUE(tb.RunUntil([&] { return shown.Log().Count() == 51 && hidden.Log().Count() == 51; }));
  // Pending view messages are delivered before the view events are counted.
  tb.host.ProcessMessages();

  ASSERT_EQ(shown.Log().Count(), 51u);
  for (int i = 0; i < 51; ++i) EXPECT_EQ(shown.Log()[static_cast<size_t>(i)], fmt::format("line {}", i + 10));
  EXPECT_EQ(hidden.Log()[0], "other 10");
  EXPECT_EQ(hidden.Log()[50], "other 60");
  // Only the task on screen shows its log.
  EXPECT_GE(tb.views.Count("log", &shown), 1);
  EXPECT_EQ(tb.views.Count("log", &hidden), 0);
  EXPECT_EQ(tb.views.events.back().text, "line 60");
}

TEST(TaskLog, LinesArriveInOrderWhileTheMainThreadTakesThem) {
  TaskTestbed tb;
  TConvertingTask& task = NewTask(tb, tb.tree->ConvertingNode(), "/a.avi", "/a.mp4");
  std::atomic<bool> done{false};
  // While the worker writes, each check on the main thread requires the log to be contiguous and
  // its last line never to move backwards.
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) task.ConverterLog(24, std::to_string(i));
    done = true;
  });
  int last = -1;
  bool ordered = true;
  tb.RunUntil([&] {
    if (!task.Log().Empty()) {
      const int now = std::stoi(task.Log()[task.Log().Count() - 1]);
      ordered &= now >= last;
      for (size_t i = 1; i < task.Log().Count(); ++i)
        ordered &= std::stoi(task.Log()[i]) == std::stoi(task.Log()[i - 1]) + 1;
      last = now;
    }
    return done && last == 1999;
  });
  worker.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, 1999);
  // After 2000 lines the log is still capped at 51.
  EXPECT_EQ(task.Log().Count(), 51u);
}

TEST(TaskStatus, TransitionsWithoutARun) {
  struct Case {
    TAVTaskStatus from;
    const char* action;
    TAVTaskStatus to;
  };
  // Pause acts only on a running task and resume only on a paused one, while stop turns either
  // into stError. Error and finished states do not change.
  const Case cases[] = {
      {stRunning, "pause", stPaused}, {stPaused, "resume", stRunning}, {stRunning, "stop", stError},
      {stPaused, "stop", stError},    {stError, "pause", stError},     {stError, "resume", stError},
      {stError, "stop", stError},     {stFinished, "pause", stFinished}, {stFinished, "stop", stFinished},
      {stPaused, "pause", stPaused},  {stRunning, "resume", stRunning},
  };
  TaskTestbed tb;
  TConvertingTask& task = NewTask(tb, tb.tree->ConvertingNode(), "/a.avi", "/a.mp4");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(StatusName(c.from)) + " " + c.action);
    task.SetStatus(c.from);
    if (std::string(c.action) == "pause") task.Pause();
    if (std::string(c.action) == "resume") task.Resume();
    if (std::string(c.action) == "stop") task.Stop();
    EXPECT_EQ(task.Status(), c.to);
    EXPECT_EQ(task.GetImageIndex(), static_cast<int>(c.to));
  }
  EXPECT_EQ(StatusName(stError), "interrupted");
}

TEST(TaskDelete, FileChoicesAndTheRow) {
  struct Case {
    bool source;
    bool target;
  };
  for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(fmt::format("source {} target {}", c.source, c.target));
    TaskTestbed tb;
    const fs::path source = tb.dir / "source.avi";
    const fs::path target = tb.dir / "target.mp4";
    test::WriteFile(source, "s");
    test::WriteFile(target, "t");
    TConvertedNode& root = *tb.tree->RootCategory();
    tb.db->FinishDbTask(NewTask(tb, tb.tree->ConvertingNode(), source.string(), target.string()));
    tb.db->FinishDbTask(NewTask(tb, tb.tree->ConvertingNode(), "/x.avi", "/x.mp4"));
    // Selecting the category reads both finished rows back as new task objects.
    tb.tree->SelectNode(&root);  // loads the finished tasks from the database
    ASSERT_EQ(root.Tasks().size(), 2u);
    // Database order is not assumed; the task is found by its source path.
    TAVTask* loaded = root.Tasks()[0]->Settings().SourceFile() == source.string() ? root.Tasks()[0].get()
                                                                                   : root.Tasks()[1].get();
    tb.tree->SelectTask(loaded);
    // Delete destroys the task, so only its old address is kept, for matching view events.
    const void* gone = loaded;
    // Only the chosen files are removed. The row leaves the list, the view and the database, and
    // the current task is cleared.
    loaded->Delete(c.source, c.target);
    EXPECT_EQ(fs::exists(source), !c.source);
    EXPECT_EQ(fs::exists(target), !c.target);
    EXPECT_EQ(root.Tasks().size(), 1u);
    EXPECT_EQ(tb.views.Count("removed", gone), 1);
    EXPECT_EQ(tb.tree->CurrentTask(), nullptr);
    EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 1);
  }
}

TEST(TaskDelete, RunningOrPausedTaskIsNotDeleted) {
  TaskTestbed tb;
  TConvertingTask& task = NewTask(tb, tb.tree->ConvertingNode(), "/a.avi", "/a.mp4");
  for (TAVTaskStatus s : {stRunning, stPaused}) {
    task.SetStatus(s);
    // Deleting a running or paused task throws and leaves both its row and its list entry.
    EXPECT_THROW(task.Delete(false, false), AssertionError);
  }
  EXPECT_EQ(tb.Scalar("select count(*) from Conversions"), 1);
  EXPECT_EQ(tb.tree->ConvertingNode().Tasks().size(), 1u);
}

}  // namespace
}  // namespace tidefin
