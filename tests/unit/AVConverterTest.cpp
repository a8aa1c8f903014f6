// The converter component: progress figures, the worker's run with its events, pause and stop,
// failures, and the routing of library log lines to the worker that produced them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "engine/AVConverter.h"
#include "host/RecordingHost.h"
#include "support/Printers.h"
#include "util/Error.h"

using namespace tidefin;
using namespace std::chrono_literals;

namespace {

// A converter whose opening steps do nothing and whose transcoding is a plain loop of
// LoopIteration calls, each followed by one second of converted output.
class LoopConverter : public TAVConverter {
 public:
  // One input and one output file are listed so that a run gets as far as Transcode;
  // EmptyInputListEndsTheRunWithOneCompletion clears the input list to reach the other path.
  explicit LoopConverter(Host* host) : TAVConverter(host) {
    SetProgressInterval(std::chrono::milliseconds(0));  // one progress event per iteration
    InputFiles().Add("/in/clip.avi");
    OutputFiles().Add("/out/clip.mp4");
  }
  ~LoopConverter() override {
    // End a run left behind by a failed assertion while the overrides still exist.
    Stop();
    WaitForCompletion();
  }

  // The number of LoopIteration calls a run makes when nothing stops it; with one second added per
  // pass and a duration of 20, this is what brings Progress to 100.
  int iterations = 20;
  // Called at the start of each loop pass with the pass index, counting from 0; tests log or throw
  // from here to stand for the worker's transcoding.
  std::function<void(LoopConverter&, int)> before_iteration;  // on the worker
  // Called from OpenInputFile, before Transcode; a throw from here ends the run before any loop
  // pass.
  std::function<void(LoopConverter&)> on_open_input;          // on the worker
  // Atomic because the worker increments it while the test thread reads it after the run.
  std::atomic<int> transcode_calls{0};

  using TAVConverter::SetLastTime;
  using TAVConverter::SetTimerStart;
  using TAVConverter::StreamMapTable;

 protected:
  void ResolveFormats() override {}
  void OpenInputFile(int) override {
    if (on_open_input) on_open_input(*this);
  }
  void OpenOutputFile(int) override {}
  // Sets csRunning itself, so every progress event sees that state. The loop leaves as soon as
  // LoopIteration returns false, which the stop tests show happens after Stop, and only a pass
  // that was allowed to continue adds its second.
  void Transcode() override {
    ++transcode_calls;
    SetState(csRunning);
    for (int i = 0; i < iterations; ++i) {
      if (before_iteration) before_iteration(*this, i);
      if (!LoopIteration()) break;
      SetConvertedDuration(ConvertedDuration() + 1.0);
      std::this_thread::sleep_for(1ms);  // leaves room for pause and stop requests to land
    }
  }
};

// What the main thread and the worker saw, in order.
struct Events {
  // Guards every field, because the main-thread handlers and the worker's OnLog handler write them
  // from different threads.
  std::mutex m;
  std::vector<std::string> names;  // "progress", "stopped", "complete"
  // The level and text of each line OnLog delivered, in arrival order.
  std::vector<std::pair<int, std::string>> logs;
  std::vector<TAVConvertState> progress_states;
  bool off_main_event = false;   // a main-thread event arrived on another thread
  bool log_on_main = false;      // a log line arrived on the main thread
  int progress = 0;

  // Installs handlers that record each event and use the host to flag any main-thread event that
  // arrives elsewhere, or any log line that arrives on the main thread. Tests that wrap a handler
  // capture the one installed here as `inner` and call it first.
  void Attach(LoopConverter& c, Host& host) {
    c.OnProgress = [this, &host](TAVConverter& s) {
      std::lock_guard l(m);
      off_main_event |= !host.IsMainThread();
      names.push_back("progress");
      progress_states.push_back(s.State());
      ++progress;
    };
    c.OnStopped = [this, &host](TAVConverter&) {
      std::lock_guard l(m);
      off_main_event |= !host.IsMainThread();
      names.push_back("stopped");
    };
    c.OnComplete = [this, &host](TAVConverter&) {
      std::lock_guard l(m);
      off_main_event |= !host.IsMainThread();
      names.push_back("complete");
    };
    c.OnLog = [this, &host](TAVConverter&, int level, const std::string& text) {
      std::lock_guard l(m);
      log_on_main |= host.IsMainThread();
      logs.emplace_back(level, text);
    };
  }
  // Scans the names under the lock, so it can be called while a run is still delivering events.
  int Count(const std::string& name) {
    std::lock_guard l(m);
    int n = 0;
    for (const auto& e : names) n += e == name;
    return n;
  }
  int Progress() {
    std::lock_guard l(m);
    return progress;
  }
};

// The ScopedHost member is declared after the host, so it is destroyed first and the host outlives
// its installation.
class AVConverterTest : public ::testing::Test {
 protected:
  RecordingHost host;
  ScopedHost scoped{host};
};

// ---- figures ----

TEST_F(AVConverterTest, ProgressIsThePercentageOfTheConvertedWindow) {
  // The largest int64_t value; as a recording time it leaves the window bounded only by the
  // source's duration. In the 120-second case below, 30 converted seconds give 25.
  const int64_t kEnd = 9223372036854775807;
  const struct {
    double duration;
    int64_t start, recording;
    double converted;
    int percent;
  } cases[] = {
      {0, 0, kEnd, 0, 0},
      {0, 0, kEnd, 5, 0},
      {120, 0, kEnd, 30, 25},
      {60, 10000000, 20000000, 10, 50},   // a trimmed window
      {60, 0, 30000000, 15, 50},          // only a length
      {60, 0, 60000000, 30, 50},          // a length equal to the source's
      {8, 0, kEnd, 1, 12},                // 12.5: halves go to the even neighbour
      {8, 0, kEnd, 3, 38},                // 37.5
      {10, 10000000, kEnd, 5, 0},         // nothing left after the start: 0
      {120, 0, kEnd, 120, 100},
  };
  // Progress divides the converted seconds by the window and rounds. For {60, 10000000, 20000000,
  // 10}, times are in microseconds, so the window starts at 10 s and lasts 20 s, and 10/20 gives
  // 50. A zero duration, or a start at the very end, gives 0 rather than a division by zero.
  for (const auto& c : cases) {
    // A fresh converter for each case, so that no figure carries over from an earlier case.
    LoopConverter conv(&host);
    conv.SetDuration(c.duration);
    conv.ConvertOptions().SetStartTime(c.start);
    conv.ConvertOptions().SetRecordingTime(c.recording);
    conv.SetConvertedDuration(c.converted);
    EXPECT_EQ(conv.Progress(), c.percent)
        << "duration " << c.duration << " start " << c.start << " length " << c.recording
        << " converted " << c.converted;
  }
}

TEST_F(AVConverterTest, TimeLeftFollowsProgressAndTimeUsed) {
  LoopConverter conv(&host);
  conv.SetDuration(120);
  // With no progress there is nothing to extrapolate from, so the estimate is the 99:99:99
  // maximum: 99*3600 + 99*60 + 99 = 362439 seconds.
  EXPECT_EQ(conv.GetLeftTime(), 362439);  // 99:99:99 before any progress

  // Timer values are in microseconds: 31000000 - 1000000 is 30 seconds used. At 25 % the time left
  // is 30 * 75 / 25 = 90.
  conv.SetTimerStart(1000000);
  conv.SetLastTime(31000000);
  conv.SetConvertedDuration(30);  // 25 %
  EXPECT_EQ(conv.GetUsedTime(), 30);
  EXPECT_EQ(conv.GetLeftTime(), 90);

  // 30.999999 seconds still counts as 30, so the used time is truncated and not rounded.
  conv.SetLastTime(31999999);  // whole seconds only
  EXPECT_EQ(conv.GetUsedTime(), 30);
}

TEST_F(AVConverterTest, FrameLimitsComeFromTheOptionsByMediaType) {
  LoopConverter conv(&host);
  conv.ConvertOptions().VideoOptions().SetMaxFrames(100);
  conv.ConvertOptions().AudioOptions().SetMaxFrames(200);
  conv.ConvertOptions().SetMaxDataFrames(300);
  EXPECT_EQ(conv.MaxFramesFor(AVMEDIA_TYPE_VIDEO), 100);
  EXPECT_EQ(conv.MaxFramesFor(AVMEDIA_TYPE_AUDIO), 200);
  EXPECT_EQ(conv.MaxFramesFor(AVMEDIA_TYPE_DATA), 300);
  // Subtitles have no option of their own and get the largest int, which leaves them without a
  // limit.
  EXPECT_EQ(conv.MaxFramesFor(AVMEDIA_TYPE_SUBTITLE), 2147483647);
  // An attachment type and an out-of-range type are rejected with AssertionError instead of being
  // given a limit.
  EXPECT_THROW(conv.MaxFramesFor(AVMEDIA_TYPE_ATTACHMENT), AssertionError);
  EXPECT_THROW(conv.MaxFramesFor(-1), AssertionError);
}

TEST(PtsCorrection, PrefersTheMoreMonotonicTimestamps) {
  TPtsCorrectionContext ctx;
  ctx.num_faulty_pts = 9;
  ctx.last_dts = 1000;
  // Clears both fault counters and both last timestamps, whatever values they held before.
  InitPtsCorrection(ctx);
  EXPECT_EQ(ctx.num_faulty_pts, 0);
  EXPECT_EQ(ctx.num_faulty_dts, 0);
  EXPECT_EQ(ctx.last_pts, kNoPts);
  EXPECT_EQ(ctx.last_dts, kNoPts);

  // Each step counts a fault when a timestamp is not greater than the last one of its kind. It
  // then returns pts unless pts have more faults than dts or are missing. Traced: at {15, 30}, 15
  // <= 20 makes one pts fault, so dts win. At {60, 45}, 45 <= 50 makes one dts fault, which evens
  // the counts, so pts win again. {70, 45} repeats 45 and makes the second dts fault.
  const struct {
    int64_t pts, dts, want;
  } steps[] = {
      {10, 10, 10},
      {20, 20, 20},
      {15, 30, 30},           // pts went back once: dts are now trusted more
      {40, kNoPts, 40},       // ... but only when there is one
      {kNoPts, 50, 50},
      {kNoPts, kNoPts, kNoPts},
      {60, 45, 60},           // dts went back too: even again, pts win
      {70, 45, 70},
  };
  for (const auto& s : steps) EXPECT_EQ(GuessCorrectPts(ctx, s.pts, s.dts), s.want) << s.pts << "/" << s.dts;
  // One pts fault, from {15, 30}, and two dts faults, from {60, 45} and {70, 45}.
  EXPECT_EQ(ctx.num_faulty_pts, 1);
  EXPECT_EQ(ctx.num_faulty_dts, 2);
  EXPECT_EQ(ctx.last_pts, 70);
  EXPECT_EQ(ctx.last_dts, 45);
}

// ---- runs ----

TEST_F(AVConverterTest, RunReportsProgressOnTheMainThreadAndCompletesOnce) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.SetDuration(20);
  // The expectations below read the events straight afterwards, so they rely on WaitForCompletion
  // returning only after OnComplete has been handled.
  conv.Convert();
  conv.WaitForCompletion();

  // Twenty progress events, one per pass, because the progress interval is 0. The completion comes
  // last, and the state is back to csNone afterwards.
  EXPECT_EQ(ev.Count("progress"), 20);
  EXPECT_EQ(ev.Count("stopped"), 0);
  EXPECT_EQ(ev.Count("complete"), 1);
  EXPECT_EQ(ev.names.back(), "complete");
  EXPECT_FALSE(ev.off_main_event);
  for (TAVConvertState s : ev.progress_states) EXPECT_EQ(s, csRunning);
  EXPECT_EQ(conv.State(), csNone);
  EXPECT_EQ(conv.ConvertedDuration(), 20.0);
  EXPECT_EQ(conv.Progress(), 100);
  EXPECT_TRUE(host.Errors().empty());

  // The same converter runs again.
  conv.SetConvertedDuration(0);
  // A second Convert on the same object calls Transcode again and adds twenty more progress
  // events.
  conv.Convert();
  conv.WaitForCompletion();
  EXPECT_EQ(ev.Count("progress"), 40);
  EXPECT_EQ(ev.Count("complete"), 2);
  EXPECT_EQ(conv.transcode_calls, 2);
}

TEST_F(AVConverterTest, StopDuringTranscodingRaisesStoppedThenComplete) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  // Wraps the recording handler, so the stop is requested from inside the fifth progress event on
  // the main thread.
  conv.OnProgress = [&, inner = conv.OnProgress](TAVConverter& c) {
    inner(c);
    if (ev.progress == 5) c.Stop();
  };
  conv.Convert();
  conv.WaitForCompletion();

  std::vector<std::string> want(5, "progress");
  want.push_back("stopped");
  want.push_back("complete");
  EXPECT_EQ(ev.names, want);
  EXPECT_EQ(conv.State(), csNone);
  // Four seconds, not five: the pass that raised the fifth event gets false from LoopIteration and
  // leaves before adding its second.
  EXPECT_EQ(conv.ConvertedDuration(), 4.0);
}

TEST_F(AVConverterTest, PauseHoldsTheLoopAndResumeContinuesIt) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.OnProgress = [&, inner = conv.OnProgress](TAVConverter& c) {
    inner(c);
    // Pauses from within the third progress handler; the wait below returns once that event has
    // been counted.
    if (ev.progress == 3) c.Pause();
  };
  conv.Convert();
  host.RunUntil([&] { return ev.Progress() >= 3; });
  EXPECT_EQ(conv.State(), csPaused);

  // While paused the worker keeps handing the main thread its messages, and nothing else.
  int turns = 0;
  // Lets the main thread turn seven times; no progress may arrive during those turns.
  host.RunUntil([&] { return ++turns > 6; }, 10);
  EXPECT_EQ(ev.Progress(), 3);
  EXPECT_EQ(conv.State(), csPaused);
  conv.Pause();  // pausing again changes nothing
  EXPECT_EQ(conv.State(), csPaused);

  // Resume sets csRunning straight away, and the loop then finishes all twenty passes without any
  // stop.
  conv.Resume();
  EXPECT_EQ(conv.State(), csRunning);
  conv.WaitForCompletion();
  EXPECT_EQ(ev.Count("progress"), 20);
  EXPECT_EQ(ev.Count("stopped"), 0);
  EXPECT_EQ(ev.Count("complete"), 1);
  EXPECT_EQ(conv.ConvertedDuration(), 20.0);
  EXPECT_EQ(conv.State(), csNone);
}

TEST_F(AVConverterTest, StopWhilePausedEndsTheRun) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.OnProgress = [&, inner = conv.OnProgress](TAVConverter& c) {
    inner(c);
    if (ev.progress == 3) c.Pause();
  };
  conv.Convert();
  host.RunUntil([&] { return conv.State() == csPaused; });
  // Stop is accepted in csPaused and sets csStopped at once. The paused worker then ends its loop
  // and raises stopped before complete.
  conv.Stop();
  EXPECT_EQ(conv.State(), csStopped);
  conv.WaitForCompletion();

  EXPECT_EQ(ev.Count("stopped"), 1);
  EXPECT_EQ(ev.Count("complete"), 1);
  EXPECT_LT(ev.Count("progress"), 20);
  EXPECT_EQ(ev.names.back(), "complete");
  EXPECT_EQ(conv.State(), csNone);
}

TEST_F(AVConverterTest, ControlsDoNothingWhenNoLoopRuns) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  // With no run, each control leaves the state at csNone, and WaitForCompletion has nothing to
  // wait for.
  conv.Stop();
  conv.Pause();
  conv.Resume();
  EXPECT_EQ(conv.State(), csNone);
  EXPECT_FALSE(conv.Running());
  conv.WaitForCompletion();  // returns at once

  // Nor while the files are being opened: the run then goes through to its end.
  std::vector<TAVConvertState> seen;
  // OpenInputFile runs on the worker, so the controls are sent to the main thread through the
  // host. At that point the state is still csNone and Stop and Pause are ignored, so all twenty
  // passes follow.
  conv.on_open_input = [&](LoopConverter& c) {
    c.host().RunOnMain([&] {
      c.Stop();
      c.Pause();
      seen.push_back(c.State());
    });
  };
  conv.Convert();
  conv.WaitForCompletion();
  EXPECT_EQ(seen, std::vector<TAVConvertState>{csNone});
  EXPECT_EQ(ev.Count("progress"), 20);
  EXPECT_EQ(ev.Count("stopped"), 0);
  EXPECT_EQ(ev.Count("complete"), 1);
}

TEST_F(AVConverterTest, OpeningFailureShowsTheMessageAndCompletesOnce) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  // Logs an error line and then fails the opening step. The error box joins the exception text and
  // that last error line with a colon, and Transcode is never reached.
  conv.on_open_input = [](LoopConverter&) {
    av_log(nullptr, AV_LOG_ERROR, "%s: No such file or directory", "/in/clip.avi");
    throw Error("x");
  };
  conv.Convert();
  conv.WaitForCompletion();

  EXPECT_EQ(host.Errors(), std::vector<std::string>{"x:/in/clip.avi: No such file or directory"});
  EXPECT_EQ(ev.names, std::vector<std::string>{"complete"});
  EXPECT_EQ(conv.transcode_calls, 0);
  EXPECT_EQ(conv.State(), csNone);
}

// With an empty input list the run raises only OnComplete and never calls Transcode.
TEST_F(AVConverterTest, EmptyInputListEndsTheRunWithOneCompletion) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.InputFiles().Clear();
  conv.Convert();
  conv.WaitForCompletion();
  EXPECT_EQ(ev.names, std::vector<std::string>{"complete"});
  EXPECT_EQ(conv.transcode_calls, 0);
  EXPECT_FALSE(conv.Running());
}

TEST_F(AVConverterTest, TranscodingFailureShowsMessageAndLastLogLineThenCompletes) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  // Starts at a value that no real count has, so the check below shows that OnComplete actually
  // ran.
  size_t boxes_at_complete = 99;
  // Reads the host's error boxes on entry to OnComplete, to show that the failure message appeared
  // before completion was reported.
  conv.OnComplete = [&, inner = conv.OnComplete](TAVConverter& c) {
    boxes_at_complete = host.Errors().size();
    inner(c);
  };
  // Throws at the fifth pass, so passes 0 to 3 each raise one progress event, four in all.
  conv.before_iteration = [](LoopConverter&, int i) {
    if (i == 4) {
      av_log(nullptr, AV_LOG_ERROR, "bad packet");
      throw Error("Error while decoding stream #0.0");
    }
  };
  conv.Convert();
  conv.WaitForCompletion();

  EXPECT_EQ(host.Errors(), std::vector<std::string>{"Error while decoding stream #0.0:bad packet"});
  EXPECT_EQ(boxes_at_complete, 1u);
  EXPECT_EQ(ev.Count("progress"), 4);
  EXPECT_EQ(ev.Count("stopped"), 0);
  EXPECT_EQ(ev.Count("complete"), 1);
  EXPECT_EQ(conv.State(), csNone);
}

TEST_F(AVConverterTest, HandlerErrorsDoNotEndTheRun) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.iterations = 3;
  // A throw from a progress handler is shown as an error box, but the loop carries on. The
  // completion handler's throw is dropped without any box.
  conv.OnProgress = [&, inner = conv.OnProgress](TAVConverter& c) {
    inner(c);
    if (ev.progress == 1) throw Error("handler failed");
  };
  conv.OnComplete = [&, inner = conv.OnComplete](TAVConverter& c) {
    inner(c);
    throw Error("ignored");
  };
  conv.Convert();
  conv.WaitForCompletion();
  EXPECT_EQ(ev.Count("progress"), 3);
  EXPECT_EQ(ev.Count("complete"), 1);
  EXPECT_EQ(host.Errors(), std::vector<std::string>{"handler failed"});
}

TEST_F(AVConverterTest, RunSetsBitRatesBeforeCodecOptionLinesAndReadsStreamMaps) {
  LoopConverter conv(&host);
  conv.iterations = 1;
  TAVConvertOptions& o = conv.ConvertOptions();
  // The bit rates from the video and audio options are applied first, so the b= line that follows
  // replaces the video rate of 500000 with 800000. The audio rate has no line and stays at 64000.
  o.VideoOptions().SetBitrate(500000);
  o.AudioOptions().SetBitrate(64000);
  o.SetCodecOptions(TStringList{"b=800000", "g=50"});
  // Each map line "a=b" gives file index a and stream index b, and the sync file and sync stream
  // copy them, as the expectations on the first entry show.
  o.SetStreamMaps(TStringList{"0=1", "1=0"});
  conv.Convert();
  conv.WaitForCompletion();

  EXPECT_EQ(conv.Templates().Codec(kVideoTemplate)->bit_rate, 800000);  // the line wins
  EXPECT_EQ(conv.Templates().Codec(kAudioTemplate)->bit_rate, 64000);
  EXPECT_EQ(conv.Templates().Codec(kVideoTemplate)->gop_size, 50);
  ASSERT_EQ(conv.StreamMapTable().size(), 2u);
  EXPECT_EQ(conv.StreamMapTable()[0].file_index, 0);
  EXPECT_EQ(conv.StreamMapTable()[0].stream_index, 1);
  EXPECT_EQ(conv.StreamMapTable()[0].sync_file_index, 0);
  EXPECT_EQ(conv.StreamMapTable()[0].sync_stream_index, 1);
  EXPECT_EQ(conv.StreamMapTable()[1].file_index, 1);
  EXPECT_EQ(conv.StreamMapTable()[1].stream_index, 0);
  EXPECT_TRUE(host.Errors().empty());
}

// ---- log routing ----

TEST_F(AVConverterTest, WorkerLinesUpToWarningsReachOnLog) {
  Events ev;  // outlives the converter and its handlers
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.iterations = 3;
  // Only pass 1 logs. Of the four levels, only the warning and the error are expected to reach
  // OnLog, with their format arguments filled in.
  conv.before_iteration = [](LoopConverter&, int i) {
    if (i != 1) return;
    av_log(nullptr, AV_LOG_INFO, "information %d", 1);
    av_log(nullptr, AV_LOG_VERBOSE, "verbose");
    av_log(nullptr, AV_LOG_WARNING, "a warning");
    av_log(nullptr, AV_LOG_ERROR, "an error in frame %d", 42);
  };
  // Lines logged on the main thread belong to no worker and are not delivered, even while the run
  // is active.
  conv.OnProgress = [&, inner = conv.OnProgress](TAVConverter& c) {
    inner(c);
    av_log(nullptr, AV_LOG_ERROR, "from the main thread");  // nobody's worker
  };
  conv.Convert();
  conv.WaitForCompletion();

  EXPECT_EQ(ev.logs, (std::vector<std::pair<int, std::string>>{{AV_LOG_WARNING, "a warning"},
                                                               {AV_LOG_ERROR, "an error in frame 42"}}));
  EXPECT_FALSE(ev.log_on_main);
  // LastErrorMessage keeps the last error-level line that came from the worker.
  EXPECT_EQ(conv.LastErrorMessage(), "an error in frame 42");

  // With no run at all, a line goes nowhere.
  av_log(nullptr, AV_LOG_ERROR, "after the run");
  // The line logged after the run is dropped and does not replace LastErrorMessage.
  EXPECT_EQ(ev.logs.size(), 2u);
  EXPECT_EQ(conv.LastErrorMessage(), "an error in frame 42");
}

TEST_F(AVConverterTest, LongLinesAreCutAt1024Characters) {
  Events ev;
  LoopConverter conv(&host);
  ev.Attach(conv, host);
  conv.iterations = 1;
  // 1500 characters, more than the 1024 that are kept; the delivered text is the first 1024 of
  // them.
  const std::string long_line(1500, 'x');
  conv.before_iteration = [&](LoopConverter&, int) {
    av_log(nullptr, AV_LOG_ERROR, "%s", long_line.c_str());
  };
  conv.Convert();
  conv.WaitForCompletion();
  ASSERT_EQ(ev.logs.size(), 1u);
  EXPECT_EQ(ev.logs[0].second, std::string(1024, 'x'));
}

TEST_F(AVConverterTest, ConcurrentRunsEachReceiveTheirOwnWorkersLines) {
  Events ea, eb;
  LoopConverter a(&host), b(&host);
  ea.Attach(a, host);
  eb.Attach(b, host);
  // Each worker spins on this counter until both have started, so the two runs log at the same
  // time and the routing has to keep their lines apart.
  std::atomic<int> started{0};
  const auto worker = [&started](const char* tag) {
    return [&started, tag](LoopConverter&, int i) {
      if (i == 0) {
        // Both loops are under way before either logs.
        ++started;
        while (started.load() < 2) std::this_thread::yield();
      }
      av_log(nullptr, AV_LOG_ERROR, "%s line %d", tag, i);
    };
  };
  a.before_iteration = worker("A");
  b.before_iteration = worker("B");
  a.Convert();
  b.Convert();
  // Serves the main thread until both converters have stopped running, so their events are
  // delivered before the checks.
  host.RunUntil([&] { return !a.Running() && !b.Running(); });

  // Twenty lines each, in order, with none of the other converter's lines mixed in.
  ASSERT_EQ(ea.logs.size(), 20u);
  ASSERT_EQ(eb.logs.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ea.logs[i].second, "A line " + std::to_string(i));
    EXPECT_EQ(eb.logs[i].second, "B line " + std::to_string(i));
  }
  EXPECT_EQ(a.LastErrorMessage(), "A line 19");
  EXPECT_EQ(b.LastErrorMessage(), "B line 19");
  EXPECT_EQ(ea.Count("complete"), 1);
  EXPECT_EQ(eb.Count("complete"), 1);
}

}  // namespace
