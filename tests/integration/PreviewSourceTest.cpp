// The preview source on generated files: what it offers, the timeline of loop passes, filter
// texts, seeking, subtitles, stream changes and the sound it delivers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Clips.h"
#include "Pictures.h"
#include "preview/FFPushSource.h"
#include "media/StreamRegistry.h"
#include "support/Fixtures.h"
#include "support/MemoryStream.h"
#include "support/NumberedClip.h"
#include "support/PreviewPlayback.h"
#include "support/TempDir.h"
#include "util/Error.h"

namespace tidefin::test {
namespace {

// 3 s of 160x120 pictures with two sound tracks: 440 Hz stereo at 48 kHz, 880 Hz mono at 22.05 kHz.
std::filesystem::path TwoTrackClip() {
  return MakeFixture("two-tracks.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
                      "sine=frequency=880:sample_rate=22050:duration=3", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                      "-c:v", "mpeg4", "-q:v", "3", "-c:a", "aac", "-ac:a:0", "2", "-ac:a:1", "1"});
}

// 2 s of AAC (decoded as planar float) with 440 Hz on the left and 1000 Hz on the right.
std::filesystem::path SplitToneClip() {
  return MakeFixture("split-tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2",
                                        "-filter_complex", "[0:a][1:a]join=inputs=2:channel_layout=stereo",
                                        "-c:a", "aac", "-b:a", "192k"});
}

void ExpectLoadFails(TFFPushSource& s, const std::string& name, const std::string& message) {
  try {
    s.Load(name);
    FAIL() << "the load succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(PreviewSource, AudioOnlyLoadsWithoutVideo) {
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(ToneWav().string());
  EXPECT_FALSE(s.HasVideo());
  EXPECT_TRUE(s.HasAudio());
  EXPECT_EQ(s.VideoStreamCount(), 0);
  EXPECT_EQ(s.VideoWidth(), 0);
  EXPECT_EQ(s.VideoHeight(), 0);
  const PreviewTaken t = play.Take();
  EXPECT_TRUE(t.ended);
  EXPECT_TRUE(t.pictures.empty());
  ASSERT_FALSE(t.audio.empty());
  EXPECT_EQ(t.audio.front().sample_rate, 48000);
  EXPECT_EQ(t.audio.front().channels, 2);
  EXPECT_NEAR(t.audio.back().stop, kClipSeconds, 0.05);
}

TEST(PreviewSource, DisabledAudioBeforeLoadGivesNoSound) {
  TFFPushSource s;
  PreviewPlayer play(s);
  s.SetDisableAudio(true);
  s.Load(AvClip().string());
  EXPECT_TRUE(s.HasVideo());
  EXPECT_FALSE(s.HasAudio());
  EXPECT_EQ(s.AudioStreamCount(), 0);
  EXPECT_EQ(s.AudioChannels(), 0);
  const PreviewTaken t = play.Take();
  EXPECT_TRUE(t.ended);
  EXPECT_TRUE(t.audio.empty());
  EXPECT_EQ(t.pictures.size(), static_cast<size_t>(kClipFrames));
}

TEST(PreviewSource, SecondLoopPassContinuesTheTimeline) {
  TFFPushSource s;
  PreviewPlayer play(s);
  EXPECT_THROW(
      {
        try {
          s.SetLoopCount(0);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Loop count must be larger than 0");
          throw;
        }
      },
      Error);
  s.SetLoopCount(2);
  s.Load(VideoClip().string());
  EXPECT_NEAR(s.Duration(), 2 * kClipSeconds, kFrame);
  const PreviewTaken t = play.Take();
  ASSERT_TRUE(t.ended);
  ASSERT_EQ(t.pictures.size(), static_cast<size_t>(2 * kClipFrames));
  for (size_t i = 0; i < t.pictures.size(); ++i)
    ASSERT_NEAR(t.pictures[i].start, static_cast<double>(i) * kFrame, 0.002) << "picture " << i;
  // Both passes show the same pictures.
  EXPECT_EQ(PixelValue(t.pictures[10], 50, 50), PixelValue(t.pictures[kClipFrames + 10], 50, 50));
}

struct FilterCase {
  const char* text;
  int width;   // 0: the load fails
  int height;
  const char* message;
};

class PreviewFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PreviewFilters, TextBuildsTheChainOrFailsTheLoad) {
  const FilterCase c = GetParam();
  TFFPushSource s;
  PreviewPlayer play(s);
  s.SetRGBOutput(true);
  s.SetVideoFilters(c.text);
  if (c.width == 0) {
    ExpectLoadFails(s, VideoClip().string(), c.message);
    return;
  }
  s.Load(VideoClip().string());
  EXPECT_EQ(s.VideoWidth(), c.width);
  EXPECT_EQ(s.VideoHeight(), c.height);
  const PreviewTaken t = play.Take(1);
  ASSERT_EQ(t.pictures.size(), 1u);
  EXPECT_EQ(t.pictures[0].format, TPreviewPicture::Format::Bgra);
  EXPECT_EQ(t.pictures[0].width, c.width);
  EXPECT_EQ(t.pictures[0].height, c.height);
  EXPECT_TRUE(t.pictures[0].discontinuity);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PreviewFilters,
    ::testing::Values(FilterCase{"", 320, 240, nullptr}, FilterCase{"  ", 320, 240, nullptr},
                      FilterCase{"scale=160:120,vflip", 160, 120, nullptr}, FilterCase{"rotate=90", 240, 320, nullptr},
                      FilterCase{"[in]nosuchfilter[out]", 0, 0, "Parse Graph Failed with Filter [in]nosuchfilter[out]"},
                      FilterCase{"scale=((", 0, 0, "Parse Graph Failed with Filter scale=(("}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A seek shows the picture due at its target and the sound starts with it: forwards and
// backwards, far (a seek of the input to the key picture before the target) and near (the target
// among the queued pictures, or a little ahead of them), in a file and in a raw H.264 stream
// whose key pictures are 10 s apart. From there the pictures follow each other in order.
struct ExactSeekCase {
  const char* name;
  std::filesystem::path (*file)();
  bool sound;
};

class PreviewExactSeek : public ::testing::TestWithParam<ExactSeekCase> {};

TEST_P(PreviewExactSeek, ShowsThePictureDueAtTheTarget) {
  const ExactSeekCase c = GetParam();
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(c.file().string());
  ASSERT_TRUE(play.WaitForPicture());
  ASSERT_GE(s.Duration(), 17.0);
  // In the first key interval, across the second key picture, back before it, back near the
  // start, a little ahead (queued), far ahead, back, ahead within the second interval.
  for (const double to : {3.0, 13.48, 7.2, 0.52, 0.6, 1.2, 16.0, 15.0, 9.96, 12.5}) {
    SCOPED_TRACE(to);
    s.Seek(to);
    EXPECT_DOUBLE_EQ(s.CurrentStart(), to);
    const PreviewTaken t = play.Take(12);
    ASSERT_EQ(t.pictures.size(), 12u) << s.LastError();
    EXPECT_TRUE(t.pictures[0].discontinuity);
    EXPECT_LE(t.pictures[0].start, to + 0.001);
    EXPECT_GT(t.pictures[0].stop, to + 0.001);
    for (size_t i = 0; i < t.pictures.size(); ++i)
      ASSERT_EQ(PictureNumber(t.pictures[i]), NumberAt(to) + static_cast<int>(i)) << "picture " << i;
    if (const auto r = s.LastSeekRange()) {
      EXPECT_LE(r->max, r->target);
    }
    if (!c.sound) continue;
    ASSERT_FALSE(t.audio.empty());
    EXPECT_TRUE(t.audio.front().discontinuity);
    EXPECT_NEAR(t.audio.front().start, to, 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, PreviewExactSeek,
                         ::testing::Values(ExactSeekCase{"Mp4", SparseKeyClip, true},
                                           ExactSeekCase{"RawH264", SparseKeyRawH264, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// High dynamic range pictures are shown tone-mapped, as the conversion writes them for 8 bits.
TEST(PreviewSource, HighDynamicRangeIsShownToneMapped) {
  const std::filesystem::path hdr = HdrClip("smpte2084");
  const Picture shown = PictureAt(ToneMappedByTool(hdr), 0);
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(hdr.string());
  const PreviewTaken t = play.Take(1);
  ASSERT_EQ(t.pictures.size(), 1u) << s.LastError();
  const TPreviewPicture& p = t.pictures[0];
  ASSERT_EQ(p.format, TPreviewPicture::Format::Yuv420p);
  ASSERT_EQ(p.width, shown.width);
  ASSERT_EQ(p.height, shown.height);
  double difference = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) difference += std::abs(PixelValue(p, x, y) - shown.Y(x, y));
  // Taken for SDR samples, the PQ ones differ by about 12 levels on average.
  EXPECT_LT(difference / (p.width * p.height), 2.0);
}

// Text subtitles are left to the conversion: the pictures are those of the file without them.
TEST(PreviewSource, TextSubtitlesDrawNothing) {
  const auto plain = MakeFixture("subtitled-plain.mkv", {"-i", SubtitledClip().string(), "-map", "0:v", "-c", "copy"});
  TFFPushSource with_text, without;
  PreviewPlayer a(with_text), b(without);
  with_text.Load(SubtitledClip().string());
  without.Load(plain.string());
  EXPECT_TRUE(with_text.HasSubtitle());
  EXPECT_EQ(with_text.SubtitleStreamCount(), 1);
  const PreviewTaken ta = a.Take(), tb = b.Take();
  ASSERT_EQ(ta.pictures.size(), tb.pictures.size());
  // 1.0 s lies inside the first cue.
  const TPreviewPicture& pa = ta.pictures[25];
  const TPreviewPicture& pb = tb.pictures[25];
  ASSERT_NEAR(pa.start, 1.0, 0.001);
  for (int y = 0; y < pa.height; ++y)
    ASSERT_EQ(0, std::memcmp(pa.planes[0] + y * pa.strides[0], pb.planes[0] + y * pb.strides[0],
                             static_cast<size_t>(pa.width)))
        << "row " << y;
}

// Switching the sound track and the filters while playing: the next samples come from the new
// track and through the new chain.
TEST(PreviewSource, StreamAndFilterChangesWhilePlaying) {
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(TwoTrackClip().string());
  ASSERT_EQ(s.AudioStreamCount(), 2);
  EXPECT_EQ(s.AudioStream(), 0);
  PreviewTaken first = play.Take(10);
  ASSERT_FALSE(first.audio.empty());
  EXPECT_EQ(first.audio.back().channels, 2);
  EXPECT_EQ(first.audio.back().sample_rate, 48000);

  // With pictures queued at the change (as while playing), they are dropped and decoded again.
  ASSERT_TRUE(play.WaitForPicture());
  s.SetAudioStream(1);
  s.SetVideoFilters("scale=80:60");
  EXPECT_EQ(s.AudioStream(), 1);
  EXPECT_EQ(s.AudioChannels(), 1);
  EXPECT_EQ(s.VideoWidth(), 80);
  const PreviewTaken rest = play.Take();
  EXPECT_TRUE(rest.ended);
  ASSERT_FALSE(rest.pictures.empty());
  ASSERT_FALSE(rest.audio.empty());
  EXPECT_TRUE(rest.pictures.front().discontinuity);
  // The pictures dropped at the change are shown again through the new chain.
  EXPECT_NEAR(rest.pictures.front().start, first.pictures.back().stop, kFrame + 0.001);
  for (const TPreviewPicture& p : rest.pictures) ASSERT_EQ(p.width, 80);
  for (const TPreviewAudio& a : rest.audio) {
    ASSERT_EQ(a.channels, 1);
    ASSERT_EQ(a.sample_rate, 22050);
  }
  EXPECT_TRUE(rest.audio.front().discontinuity);
  EXPECT_NEAR(rest.audio.back().stop, 3.0, 0.1);
}

// Planar float sound arrives as interleaved 16-bit with each channel its own.
TEST(PreviewSource, PlanarFloatStereoArrivesInterleaved) {
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(SplitToneClip().string());
  ASSERT_EQ(s.AudioChannels(), 2);
  const PreviewTaken t = play.Take();
  ASSERT_TRUE(t.ended);
  std::vector<int16_t> all;
  for (const TPreviewAudio& a : t.audio) all.insert(all.end(), a.Data(), a.Data() + a.samples->size());
  const size_t frames = all.size() / 2;
  ASSERT_GT(frames, 90000u);
  // Zero crossings over one second in the middle: two per period.
  for (int channel = 0; channel < 2; ++channel) {
    int crossings = 0;
    double energy = 0;
    for (size_t i = 24000; i < 72000; ++i) {
      const int16_t a = all[2 * i + channel], b = all[2 * (i + 1) + channel];
      if ((a < 0) != (b < 0)) ++crossings;
      energy += static_cast<double>(a) * a;
    }
    const double hz = channel == 0 ? 440 : 1000;
    EXPECT_NEAR(crossings / 2.0, hz, hz * 0.02) << "channel " << channel;
    EXPECT_GT(std::sqrt(energy / 48000), 2000) << "channel " << channel;  // the sine's full level (0.125)
  }
}

// Two program streams of 2 s back to back as one "stream:" object that knows its playing time:
// the second one's timestamps start again where the first one's did, as a disc's chapters do.
// Played, they are one timeline of 4 s; a seek (by bytes: no chapters are known) puts the
// timeline where it was asked to go.
TEST(PreviewSource, RestartingTimestampsMakeOneTimeline) {
  auto part = [](const char* pattern, int hz) {
    return ReadFile(MakeFixture(std::string("restart-") + pattern + ".mpg",
                                {"-f", "lavfi", "-i", std::string(pattern) + "=size=160x120:rate=25:duration=2", "-f",
                                 "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=2"}));
  };
  auto stream = std::make_shared<MemoryStream>(part("testsrc2", 440) + part("testsrc", 880), 4.0);
  const int id = RegisterStream(stream);
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(StreamUrl(id));
  UnregisterStream(id);
  EXPECT_DOUBLE_EQ(s.Duration(), 4.0);
  const PreviewTaken all = play.Take();
  ASSERT_TRUE(all.ended);
  ASSERT_GT(all.pictures.size(), 90u);
  for (size_t i = 1; i < all.pictures.size(); ++i) ASSERT_GT(all.pictures[i].start, all.pictures[i - 1].start) << i;
  EXPECT_NEAR(all.pictures.back().stop, 4.0, 2 * kFrame);
  ASSERT_FALSE(all.audio.empty());
  EXPECT_NEAR(all.audio.back().stop, 4.0, 0.1);

  // The byte position is only near that time: the timeline starts at the target with the first
  // key picture found there, and goes on from it.
  s.Seek(3.0);
  const PreviewTaken after = play.Take();
  ASSERT_GT(after.pictures.size(), 5u) << s.LastError();
  EXPECT_TRUE(after.pictures.front().discontinuity);
  EXPECT_NEAR(after.pictures.front().start, 3.0, 0.001);
  for (size_t i = 1; i < after.pictures.size(); ++i)
    ASSERT_NEAR(after.pictures[i].start, after.pictures[i - 1].stop, 0.001) << i;
  ASSERT_FALSE(after.audio.empty());
  EXPECT_GE(after.audio.front().stop, 3.0);
  EXPECT_LT(after.audio.front().start, after.pictures[5].start);
}

}  // namespace
}  // namespace tidefin::test
