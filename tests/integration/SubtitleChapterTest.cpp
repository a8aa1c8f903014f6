// What travels beside the pictures and the sound: text subtitles, chapters, file and stream
// metadata.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// A cue's start and length are in seconds.
struct Cue {
  double start;
  double length;
  const char* text;
};
// Every case's subtitle stream is checked against these times and texts, in this order.
const Cue kCues[] = {{0.5, 1.0, "First line"}, {2.0, 1.0, "Second line"}, {3.2, 0.7, "Third line"}};

struct SubtitleCase {
  const char* name;
  fs::path (*source)();
  bool srt_input;  // the cues come as a second input file, a .srt the test writes
  // Map entries are passed through to SetStreamMaps unchanged. An empty list leaves stream
  // selection to the converter.
  TStringList stream_maps;
  // When copy is true, the cues keep their codec, so the expected stream is subrip rather than
  // ass.
  bool copy;
  std::vector<ExpectedStream> streams;
};

void PrintTo(const SubtitleCase& c, std::ostream* os) { *os << c.name; }

class TextSubtitles : public ::testing::TestWithParam<SubtitleCase> {};

TEST_P(TextSubtitles, ArriveInMatroskaWithTheirTextAndTimes) {
  const SubtitleCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "out.mkv";
  TestConversion run;
  run.Input(c.source());
  // The .srt is written into the test's own folder and added as the second input, after the clip.
  if (c.srt_input) {
    WriteFile(dir / "cues.srt", kSrtCues);
    run.Input(dir / "cues.srt");
  }
  run.Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  run.Options().SetStreamMaps(c.stream_maps);
  run.Options().SubtitleOptions().SetSubtitleStreamCopy(c.copy);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, c.streams));
  ExpectCovers(out, info, kClipSeconds);

  // Only subtitle packets are probed; there must be exactly one per cue.
  const auto packets = ProbePackets(out, "s");
  ASSERT_EQ(packets.size(), std::size(kCues));
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(kCues[i].text);
    ASSERT_TRUE(packets[i].pts && packets[i].duration);
    // Times may drift by up to one video frame, kFrame, in either direction.
    EXPECT_NEAR(*packets[i].pts, kCues[i].start, kFrame);
    EXPECT_NEAR(*packets[i].duration, kCues[i].length, kFrame);
  }
  // Each search starts where the last hit was, so a text found only earlier in the output counts
  // as out of order. Once one cue is missing, the position becomes npos, and every later search
  // also fails.
  const std::string text = SubtitleText(out);
  size_t at = 0;
  for (const Cue& cue : kCues) {
    at = text.find(cue.text, at);
    EXPECT_NE(at, std::string::npos) << cue.text << " missing or out of order in\n" << text;
  }
}

// MappedAndCopied has three map entries for its three expected streams. The two other cases rely
// on default selection.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TextSubtitles,
    ::testing::Values(
        // Without maps each output stream takes the input stream of its kind;
        // Matroska's own subtitle codec is ASS.
        SubtitleCase{"SecondInputEncoded",
                     [] { return VideoClip(); },
                     true,
                     {},
                     false,
                     {Video("mpeg4"), Subtitle("ass")}},
        SubtitleCase{"MappedAndCopied",
                     AvClip,
                     true,
                     {"0=0", "0=1", "1=0"},
                     true,
                     {Video("mpeg4"), Audio("aac"), Subtitle("subrip")}},
        SubtitleCase{
            "SameFileEncoded", SubtitledClip, false, {}, false, {Video("mpeg4"), Subtitle("ass")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- chapters ----

struct ChapterCase {
  const char* name;
  // The start and recording times are in microseconds: 1'000'000 is one second.
  int64_t start_time;
  int64_t recording_time;
  std::vector<ChapterInfo> chapters;
};

void PrintTo(const ChapterCase& c, std::ostream* os) { *os << c.name; }

class Chapters : public ::testing::TestWithParam<ChapterCase> {};

TEST_P(Chapters, AreCopiedIntoTheWindow) {
  const ChapterCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "out.mkv";
  TestConversion run;
  run.Input(ChapterClip()).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  // The start time is the window's start in the source; the recording time is its length.
  run.Options().SetStartTime(c.start_time);
  run.Options().SetRecordingTime(c.recording_time);

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out);
  ASSERT_EQ(info.chapters.size(), c.chapters.size()) << info.Summary();
  for (size_t i = 0; i < c.chapters.size(); ++i) {
    SCOPED_TRACE(c.chapters[i].title);
    // Chapter bounds are in seconds and must agree within a millisecond.
    EXPECT_NEAR(info.chapters[i].start, c.chapters[i].start, 0.001);
    EXPECT_NEAR(info.chapters[i].end, c.chapters[i].end, 0.001);
    EXPECT_EQ(info.chapters[i].title, c.chapters[i].title);
  }
}

// kInt64Max as the recording time means no end to the window. In the second case, with a window of
// 1 s to 3 s, Opening (0 to 1.5) becomes 0 to 0.5, Middle (1.5 to 2.5) becomes 0.5 to 1.5, and
// Closing (2.5 to 4.0) is cut to 1.5 to 2.0.
INSTANTIATE_TEST_SUITE_P(
    Windows, Chapters,
    ::testing::Values(
        ChapterCase{"WholeSource",
                    0,
                    kInt64Max,
                    {{0, 1.5, "Opening"}, {1.5, 2.5, "Middle"}, {2.5, 4.0, "Closing"}}},
        // From 1 s for 2 s: every chapter moves 1 s earlier and ends by the window's end.
        ChapterCase{"FromOneSecondForTwo",
                    1'000'000,
                    2'000'000,
                    {{0, 0.5, "Opening"}, {0.5, 1.5, "Middle"}, {1.5, 2.0, "Closing"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- metadata ----

TEST(Metadata, OptionLinesBecomeFileTagsAndLanguagesStreamTags) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  // Each metadata line has the form key=value, and the key becomes the file tag the probe reads
  // back.
  run.Options().MetaData().Add("title=Harbour at dawn");
  run.Options().MetaData().Add("comment=made by the integration tests");
  run.Options().VideoOptions().SetVideoLanguage("eng");
  run.Options().AudioOptions().SetAudioLanguage("jpn");

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out);
  EXPECT_EQ(info.Tag("title"), "Harbour at dawn");
  EXPECT_EQ(info.Tag("comment"), "made by the integration tests");
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  // ExpectStreams fixed the order as video then audio, so index 0 carries the video language.
  EXPECT_EQ(info.streams[0].Tag("language"), "eng");
  EXPECT_EQ(info.streams[1].Tag("language"), "jpn");
}

}  // namespace
}  // namespace tidefin::test
