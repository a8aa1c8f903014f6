// DVD titles converted through "stream:" names, the way the wizard hands them to a conversion:
// a chapter range yields the length of those chapters and their own pictures and tone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DvdFixture.h"
#include "integration/Pictures.h"
#include "sources/AVProbe.h"
#include "sources/Dvd.h"
#include "support/MediaProbe.h"
#include "support/NumberedClip.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

namespace tidefin::test {
namespace {

class DvdChapterConversion : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DvdChapterConversion, HoldsThoseChaptersAndNoOther) {
  const RangeCase c = GetParam();
  TempDir dir;
  auto stream = std::make_shared<TDvdStream>(TheDvd().iso.string(), 1, 1, c.first, c.last);
  const std::string url = StreamUrl(RegisterStream(stream));
  const auto out = dir / "out.mkv";
  TestConversion run;
  run.Input(url).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().VideoOptions().SetVideoQscale(4);
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  // Only pictures and sound are looked at here; the first chapter's subtitle is left out.
  run.Options().SubtitleOptions().SetSubtitleDisable(true);
  ASSERT_TRUE(run.Run()) << run.Describe();
  ASSERT_TRUE(run.Errors().empty()) << run.Describe();

  double expected = 0;
  for (int i = c.first; i <= c.last; ++i) expected += kTitle1Chapters[static_cast<size_t>(i - 1)].seconds;
  // One frame per chapter edge in the range.
  const double tolerance = kDvdFrame * (c.last - c.first + 2) + 1e-6;
  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* video = info.First("video");
  ASSERT_NE(video, nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(video->nb_read_frames) / kDvdFps, expected, tolerance) << info.Summary();
  const AudioAnalysis whole = AnalyzeAudio(out);
  EXPECT_NEAR(whole.seconds, expected, tolerance + 0.04);  // plus one audio frame

  // Each chapter's tone where that chapter should be.
  double at = 0;
  for (int i = c.first; i <= c.last; ++i) {
    const DvdChapterSpec& ch = kTitle1Chapters[static_cast<size_t>(i - 1)];
    const AudioAnalysis a = AnalyzeAudio(out, at + 0.25, at + ch.seconds - 0.25);
    EXPECT_NEAR(a.frequency, ch.tone_hz, ch.tone_hz * 0.03) << "chapter " << i << " at " << at << " s";
    at += ch.seconds;
  }
  EXPECT_EQ(stream.use_count(), 1) << "the conversion kept the title stream";
}

INSTANTIATE_TEST_SUITE_P(Ranges, DvdChapterConversion,
                         ::testing::Values(RangeCase{1, 4}, RangeCase{2, 2}, RangeCase{2, 3}, RangeCase{3, 4},
                                           RangeCase{4, 4}),
                         [](const auto& info) {
                           return "Chapters" + std::to_string(info.param.first) + "To" + std::to_string(info.param.last);
                         });

// On a disc cut into chapters out of one program stream, the blocks of a chapter begin with
// sound from before its first picture. A chapter range starts with its first picture, shown once,
// and the sound starts with it; the output lasts as long as the tables say the chapters do.
class DvdCutChapterConversion : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DvdCutChapterConversion, StartsWithItsFirstPictureAndItsSound) {
  const RangeCase c = GetParam();
  TempDir dir;
  auto stream = std::make_shared<TDvdStream>(TheCutDisc().folder.string(), 1, 1, c.first, c.last);
  const std::string url = StreamUrl(RegisterStream(stream));
  const auto out = dir / "out.mkv";
  TestConversion run;
  run.Input(url).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().VideoOptions().SetVideoQscale(2);
  run.Options().AudioOptions().SetEncoderAudioCodecName("pcm_s16le");
  ASSERT_TRUE(run.Run()) << run.Describe();
  ASSERT_TRUE(run.Errors().empty()) << run.Describe();

  double start = 0, expected = 0;
  for (int i = 1; i < c.first; ++i) start += kCutChapters[static_cast<size_t>(i - 1)];
  for (int i = c.first; i <= c.last; ++i) expected += kCutChapters[static_cast<size_t>(i - 1)];
  ASSERT_NEAR(stream->PlayingSeconds(), expected, 0.001) << "the disc's tables";
  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* video = info.First("video");
  const StreamInfo* audio = info.First("audio");
  ASSERT_NE(video, nullptr) << info.Summary();
  ASSERT_NE(audio, nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(video->nb_read_frames) / kDvdFps, expected, kDvdFrame + 1e-6) << info.Summary();
  ASSERT_TRUE(info.duration);
  EXPECT_NEAR(*info.duration, expected, kDvdFrame + 1e-6) << info.Summary();
  ASSERT_TRUE(video->start_time && audio->start_time) << info.Summary();
  EXPECT_NEAR(*audio->start_time, *video->start_time, 0.02) << info.Summary();
  EXPECT_NEAR(AnalyzeAudio(out).frequency, 440, 440 * 0.03);

  // The first picture is the range's first, once; the second follows it.
  const auto number = [&](double at) {
    const Picture p = PictureAt(out, at);
    return PictureNumber(p.Y(p.width / 4, p.height / 2), p.Y(3 * p.width / 4, p.height / 2), false);
  };
  EXPECT_EQ(number(0), NumberAt(start));
  EXPECT_EQ(number(kDvdFrame), NumberAt(start) + 1);
  EXPECT_EQ(stream.use_count(), 1) << "the conversion kept the title stream";
}

INSTANTIATE_TEST_SUITE_P(Ranges, DvdCutChapterConversion,
                         ::testing::Values(RangeCase{2, 3}, RangeCase{1, 1}, RangeCase{1, 3}),
                         [](const auto& info) {
                           return "Chapters" + std::to_string(info.param.first) + "To" + std::to_string(info.param.last);
                         });

// The probe and the conversion open the same name one after the other; the object stays usable.
TEST(DvdStreamInput, ProbeThenConvertTheSameName) {
  TempDir dir;
  auto stream = std::make_shared<TDvdStream>(TheDvd().folder.string(), 2, 1, 1, 1);
  const std::string url = StreamUrl(RegisterStream(stream)) + ".vob";
  TAVProbe probe;
  probe.SetFileName(url);
  probe.SetActive(true);
  ASSERT_TRUE(probe.Active());
  EXPECT_TRUE(probe.HasVideo());
  EXPECT_EQ(probe.VideoCodec(), "mpeg2video");
  EXPECT_EQ(probe.Width(), 352);
  EXPECT_EQ(probe.Height(), 288);
  EXPECT_DOUBLE_EQ(probe.FrameRate(), 25.0);
  EXPECT_TRUE(probe.HasAudio());
  EXPECT_EQ(probe.AudioCodec(), "ac3");
  EXPECT_EQ(probe.SampleRate(), 48000);
  EXPECT_EQ(probe.Channels(), 2);
  probe.SetActive(false);

  const auto out = dir / "out.mkv";
  TestConversion run;
  run.Input(url).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  // Only pictures and sound are looked at here; the first chapter's subtitle is left out.
  run.Options().SubtitleOptions().SetSubtitleDisable(true);
  ASSERT_TRUE(run.Run()) << run.Describe();
  ASSERT_TRUE(run.Errors().empty()) << run.Describe();
  EXPECT_NEAR(AnalyzeAudio(out, 0.25, 1.3).frequency, kTitle2Chapter.tone_hz, kTitle2Chapter.tone_hz * 0.03);
}

// A name whose object is gone fails to open with a message that says so.
TEST(DvdStreamInput, ANameWithoutItsObjectFailsClearly) {
  TempDir dir;
  std::string url;
  {
    auto stream = std::make_shared<TDvdStream>(TheDvd().folder.string(), 2, 1, 1, 1);
    url = StreamUrl(RegisterStream(stream));
  }
  TAVProbe probe;
  probe.SetFileName(url);
  probe.SetActive(true);  // no such source: nothing happens
  EXPECT_FALSE(probe.Active());
  EXPECT_FALSE(probe.HasVideo());

  TestConversion run;
  run.Input(url).Output(dir / "out.mkv");
  ASSERT_TRUE(run.Run()) << run.Describe();
  const auto errors = run.Errors();
  ASSERT_EQ(errors.size(), 1u) << run.Describe();
  EXPECT_EQ(errors[0], "Could not open file:" + url + " error(-2)!: " + url +
                           " names no live stream object (No such file or directory)");
}

}  // namespace
}  // namespace tidefin::test
