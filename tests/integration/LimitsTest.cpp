// Limits that end a run early, and the figures a finished run leaves for the task list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "media/StreamRegistry.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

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

// A file's bytes served through the stream registry, counting what the converter reads.
class CountingSource : public TByteStream {
 public:
  // The stream owns its bytes: the string is taken by value and moved in, so the caller's copy can
  // be dropped at once.
  explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    // The count is clamped to what lies between the position and the end, never below zero. For
    // example, with Size 100, position 90 and a request for 32, it hands out 10 bytes; at or past
    // the end it hands out 0.
    const int64_t n = std::clamp<int64_t>(Size() - pos_, 0, count);
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    // `read` adds up every byte handed out and is never reset by a seek, so bytes read again after
    // seeking back count twice.
    read += n;
    return static_cast<int32_t>(n);
  }
  int64_t Seek(int64_t offset, Origin origin) override {
    // The base is 0 for soBeginning and the current position for soCurrent; any other origin
    // measures from the end.
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
    // A target before 0 or past the end returns -1 and leaves the position where it was. For
    // example, Size 100, origin at the end and offset 1 gives 101, which is refused.
    if (base + offset < 0 || base + offset > Size()) return -1;
    return pos_ = base + offset;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

  // This field is public so the test can compare it with Size after the run.
  std::atomic<int64_t> read{0};

 private:
  std::string bytes_;
  int64_t pos_ = 0;
};

// Two seconds of a twenty-second source cost about two seconds of reading and decoding: the run
// ends once video and audio have the whole window, although the audio encoder's last frame is
// never quite full.
TEST(Limits, ShortWindowEndsTheRunWithoutReadingTheRest) {
  // The whole long clip is held in memory. The test keeps its own shared pointer, so the counter
  // can still be read after the stream is unregistered.
  auto source = std::make_shared<CountingSource>(ReadFile(LongClip()));
  // The returned id is what StreamUrl turns into the input's name; the ".mp4" suffix is added to
  // that name below.
  const int id = RegisterStream(source);
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(StreamUrl(id) + ".mp4").Output(out);
  Mpeg4AndAac(run);
  // Times are in microseconds: 2000000 is the two-second window.
  run.Options().SetRecordingTime(2000000);

  ASSERT_TRUE(run.Run());
  // The stream is unregistered as soon as the run returns; `source` still keeps the object and its
  // count alive.
  UnregisterStream(id);
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4", 160, 120), Audio("aac")}));
  ExpectCovers(out, info, 2.0);
  // The window is a tenth of the source, and the bound is a quarter, which leaves room for
  // headers, the index and reading ahead.
  EXPECT_LT(source->read.load(), source->Size() / 4)
      << "read " << source->read.load() << " of " << source->Size()
      << " bytes for a tenth of the source";
}

// Times too large to count: a start that far lies past any source's end, an end that far is no
// end at all.
TEST(Limits, TimesTooLargeToCountOnTheCommandLine) {
  TempDir dir;
  // The command-line tool reads its settings from an empty folder inside the temporary directory
  // rather than from the user's configuration.
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
  auto convert = [](const fs::path& out, const char* option) {
    // Each call picks the two codecs with --set and passes the given option as 1e300 seconds, far
    // more than an int64 count of microseconds can hold.
    return RunProcess({TIDEFIN_CLI_PATH, "convert", AvClip().string(), out.string(), "--set",
                       "VideoOptions.EncoderVideoCodecName=mpeg4", "--set",
                       "AudioOptions.EncoderAudioCodecName=aac", option, "1e300"});
  };
  const fs::path late = dir / "late.mp4";
  const ProcessResult start = convert(late, "--start");
  EXPECT_FALSE(start.Ok());
  EXPECT_NE(start.err.find("the chosen range holds nothing to convert"), std::string::npos)
      << start.err;
  EXPECT_FALSE(fs::exists(late));

  const fs::path whole = dir / "whole.mp4";
  const ProcessResult end = convert(whole, "--end");
  ASSERT_TRUE(end.Ok()) << end.err;
  const MediaInfo info = Probe(whole, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ExpectCovers(whole, info, kClipSeconds);
}

// Values no window offers, as a hand-edited or damaged request can hold them: each run converts
// what it sensibly can or fails with its message, and never crashes, overflows a time or starts
// threads by the thousand. (The sanitizer build reports any overflow as a failure.)
struct HostileCase {
  // The name is shown by PrintTo and is used as the generated test name.
  const char* name;
  // This function edits the options after the codecs are chosen and before the run starts.
  void (*setup)(TAVConvertOptions&);
  // When set, this is a prefix that the single error must start with, and no output file may be
  // left behind.
  const char* failure;                 // nullptr: the whole clip is converted
  std::vector<std::string> boxes;      // the error boxes a converted run shows
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSetting : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileSetting, ConvertsOrFailsWithItsMessage) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  c.setup(run.Options());
  // The baseline is taken before the run; each progress callback then raises the highest thread
  // count seen during the run.
  const int threads_before = ProcessThreadCount();
  int most_threads = threads_before;
  run.on_progress = [&](TAVConverter&) { most_threads = std::max(most_threads, ProcessThreadCount()); };

  // Run reports success for the failing cases too: their failure shows up only in the events and
  // errors checked below.
  ASSERT_TRUE(run.Run());
  // Decoder, encoder and filter chain at 64 codec threads each at the very most.
  EXPECT_LT(most_threads - threads_before, 3 * 64 + 16);
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  if (c.failure) {
    const std::vector<std::string> errors = run.Errors();
    ASSERT_EQ(errors.size(), 1u) << run.Describe();
    // rfind with position 0 returns 0 only when the error starts with the expected text.
    EXPECT_EQ(errors[0].rfind(c.failure, 0), 0u) << errors[0];
    EXPECT_FALSE(fs::exists(out));
    return;
  }
  EXPECT_EQ(run.Errors(), c.boxes) << run.Describe();
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ExpectCovers(out, info, kClipSeconds);
  ExpectStartTogether(info);
  EXPECT_EQ(DecodeErrors(out), "");
}

// This builds a full 8x8 matrix, 64 entries, every one of them zero.
TStringList Zeros() {
  TStringList zeros;
  for (int i = 0; i < 64; ++i) zeros.Add("0");
  return zeros;
}

constexpr const char* kNothingInRange = "the chosen range holds nothing to convert";

INSTANTIATE_TEST_SUITE_P(
    Limits, HostileSetting,
    ::testing::Values(
        HostileCase{"StartAtTheEarliestTime", [](TAVConvertOptions& o) { o.SetStartTime(INT64_MIN); }, nullptr, {}},
        HostileCase{"StartBeforeTheBeginning", [](TAVConvertOptions& o) { o.SetStartTime(-1500000); }, nullptr, {}},
        HostileCase{"EarliestStartWithAWindow",
                    [](TAVConvertOptions& o) {
                      // A start at the lowest int64 together with a length just under the highest
                      // is expected to convert the whole clip, with no error box.
                      o.SetStartTime(INT64_MIN);
                      o.SetRecordingTime(INT64_MAX - 1);
                    },
                    nullptr,
                    {}},
        HostileCase{"LongestWindowThatStillEnds", [](TAVConvertOptions& o) { o.SetRecordingTime(INT64_MAX / 4); },
                    nullptr, {}},
        HostileCase{"StartAtTheLatestTime", [](TAVConvertOptions& o) { o.SetStartTime(INT64_MAX); }, kNothingInRange,
                    {}},
        HostileCase{"LengthAtTheEarliestTime", [](TAVConvertOptions& o) { o.SetRecordingTime(INT64_MIN); },
                    kNothingInRange, {}},
        HostileCase{"ZeroQuantiserMatrices",
                    [](TAVConvertOptions& o) {
                      // Both zero matrices are expected to produce one "Invalid matrix element"
                      // box each, and the clip is still converted whole.
                      o.VideoOptions().SetIntraMatrix(Zeros());
                      o.VideoOptions().SetInterMatrix(Zeros());
                    },
                    nullptr,
                    {"Invalid matrix element", "Invalid matrix element"}},
        HostileCase{"ThreadsByTheHundredThousand",
                    [](TAVConvertOptions& o) {
                      // A hundred thousand threads are asked for in three ways. The run must still
                      // convert, with no box, and the thread growth is held to the bound checked
                      // above.
                      o.SetThreadCount(100000);
                      o.SetEncoderThreadCount(100000);
                      o.CodecOptions().Add("threads=99999");
                    },
                    nullptr,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Limits, FileSizeLimitEndsTheRunWithACompleteFile) {
  TempDir dir;
  const fs::path full = dir / "full.mp4";
  {
    TestConversion run;
    run.Input(AvClip()).Output(full);
    Mpeg4AndAac(run);
    ASSERT_TRUE(run.Run());
  }
  // The limit is a third of an unlimited run's output, measured first because the size depends on
  // the codecs and the clip.
  const auto limit = static_cast<int64_t>(fs::file_size(full) / 3);

  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);
  run.Options().SetLimitFileSize(limit);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  // Only a lower bound is checked: the run stops after the limit is reached, and closing the file
  // adds more bytes.
  EXPECT_GE(static_cast<int64_t>(fs::file_size(out)), limit);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ASSERT_TRUE(info.duration) << info.Summary();
  // A third of the bytes should hold well under two thirds of the clip's time.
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
  // Starting at -1 makes a run that never calls the progress callback fail the check against 100.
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
  // The bit rate is in kbit/s: bytes times 8, divided by seconds, divided by 1000. For example,
  // 500000 bytes over 5 s gives 800, and a 5% tolerance allows 760 to 840.
  EXPECT_NEAR(c.Bitrate(), size * 8 / kClipSeconds / 1000, size * 8 / kClipSeconds / 1000 * 0.05);
}

}  // namespace
}  // namespace tidefin::test
