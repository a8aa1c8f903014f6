// A disc title previewed through its "stream:" name, as the wizard does: it plays for the length
// the disc's tables give, seeks into a later chapter, and its bitmap subtitle is blended onto the
// pictures while it is due.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "DvdFixture.h"
#include "media/StreamRegistry.h"
#include "preview/FFPushSource.h"
#include "sources/Dvd.h"
#include "support/NumberedClip.h"
#include "support/PreviewPlayback.h"

namespace tidefin::test {
namespace {

// The subtitle's box: 200 x 30 at (40, 220) of the 352 x 288 pictures; its inside, a little in.
constexpr int kBoxX = 44, kBoxY = 224, kBoxW = 192, kBoxH = 22;

// Where each chapter of title 1 starts on the title's timeline, and where the title ends.
std::vector<double> ChapterStarts() {
  std::vector<double> starts{0};
  for (const DvdChapterSpec& c : kTitle1Chapters) starts.push_back(starts.back() + c.seconds);
  return starts;
}

// A picture reduced to the values of a 16 x 16 grid of its pixels, to compare pictures by.
struct PictureSummary {
  double start = 0, stop = 0;
  std::vector<int> grid;
};

PictureSummary Summarise(const TPreviewPicture& p) {
  PictureSummary s{p.start, p.stop, {}};
  for (int gy = 0; gy < 16; ++gy)
    for (int gx = 0; gx < 16; ++gx) s.grid.push_back(PixelValue(p, (2 * gx + 1) * p.width / 32, (2 * gy + 1) * p.height / 32));
  return s;
}

// The mean difference of two summaries, leaving out the points under the subtitle's box (whether
// a subtitle is drawn depends on how far the source had read ahead).
double GridDifference(const PictureSummary& a, const PictureSummary& b) {
  double sum = 0;
  int count = 0;
  for (size_t i = 0; i < a.grid.size(); ++i) {
    const int x = (2 * static_cast<int>(i % 16) + 1) * 352 / 32, y = (2 * static_cast<int>(i / 16) + 1) * 288 / 32;
    if (x >= kBoxX - 4 && x < kBoxX + kBoxW + 4 && y >= kBoxY - 4 && y < kBoxY + kBoxH + 4) continue;
    sum += std::abs(a.grid[i] - b.grid[i]);
    ++count;
  }
  return sum / count;
}

// The first channel of the sound taken, laid end to end from its first piece's time.
struct SoundTrack {
  double start = 0;
  int rate = 0;
  std::vector<int16_t> values;
};

void Append(SoundTrack& t, const TPreviewAudio& a) {
  if (t.rate == 0) {
    t.start = a.start;
    t.rate = a.sample_rate;
  }
  for (size_t i = 0; i < a.FrameCount(); ++i) t.values.push_back((*a.samples)[i * static_cast<size_t>(a.channels)]);
}

// The tone's frequency over [from, to) seconds of the timeline, from its zero crossings.
double ToneAt(const SoundTrack& t, double from, double to) {
  const auto first = static_cast<size_t>(std::max(0.0, (from - t.start) * t.rate));
  const auto last = std::min(t.values.size(), static_cast<size_t>(std::max(0.0, (to - t.start) * t.rate)));
  int crossings = 0;
  for (size_t i = first + 1; i < last; ++i) crossings += (t.values[i - 1] < 0) != (t.values[i] < 0);
  return last > first ? crossings / 2.0 / (static_cast<double>(last - first) / t.rate) : 0;
}

// Everything a source delivers from where it stands to its end: the pictures summarised.
struct PlayedThrough {
  std::vector<PictureSummary> pictures;
  std::vector<TPreviewAudio> audio;
};

PlayedThrough PlayThrough(PreviewPlayer& play) {
  PlayedThrough out;
  for (PreviewTaken t; !t.ended;) {
    t = play.Take(25);
    if (!t.ended && t.pictures.empty()) break;  // stalled: the callers find too few pictures
    for (const TPreviewPicture& p : t.pictures) out.pictures.push_back(Summarise(p));
    out.audio.insert(out.audio.end(), t.audio.begin(), t.audio.end());
  }
  return out;
}

// Waits until the source has filled its picture queue (or ended), as it does ahead of a player.
void ReadAhead(const TFFPushSource& s) {
  for (int wait = 0; wait < 1000 && s.QueuedPictures() < TFFPushSource::kMaxQueued && !s.AtEnd(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The mean colour (R, G, B) of a box of a BGRA picture.
std::array<double, 3> MeanRgb(const TPreviewPicture& p, int x, int y, int w, int h) {
  std::array<double, 3> sum{};
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      const uint8_t* px = p.planes[0] + static_cast<ptrdiff_t>(j) * p.strides[0] + i * 4;
      sum[0] += px[2];
      sum[1] += px[1];
      sum[2] += px[0];
    }
  for (double& v : sum) v /= static_cast<double>(w) * h;
  return sum;
}

struct RegisteredTitle {
  explicit RegisteredTitle(int first, int last)
      : stream(std::make_shared<TDvdStream>(TheDvd().folder.string(), 1, 1, first, last)),
        id(RegisterStream(stream)) {}
  ~RegisteredTitle() { UnregisterStream(id); }
  std::shared_ptr<TDvdStream> stream;
  int id;
};

TEST(DvdPreview, TitlePlaysForItsTableLengthSeeksAndShowsItsSubtitle) {
  RegisteredTitle title(1, 4);
  TFFPushSource s;
  PreviewPlayer play(s);
  s.SetRGBOutput(true);
  s.Load(StreamUrl(title.id));
  ASSERT_TRUE(s.HasVideo());
  ASSERT_TRUE(s.HasAudio());
  EXPECT_TRUE(s.HasSubtitle());
  double total = 0;
  for (const DvdChapterSpec& c : kTitle1Chapters) total += c.seconds;
  EXPECT_NEAR(s.Duration(), total, 0.5);

  // The first two seconds, taken the way a player takes them, with the source read ahead (the
  // subtitle packet lies in the stream after the first pictures it covers): the box is one flat
  // colour only while the subtitle is due.
  std::vector<TPreviewPicture> pictures;
  while (pictures.size() < 50) {
    ReadAhead(s);
    auto p = s.TakePicture();
    ASSERT_TRUE(p) << "no picture after " << pictures.size();
    pictures.push_back(*p);
  }
  int flat_inside = 0, flat_outside = 0;
  for (const TPreviewPicture& p : pictures) {
    ASSERT_EQ(p.width, 352);
    const bool flat = Spread(p, kBoxX, kBoxY, kBoxW, kBoxH) < 12;
    const bool due = p.start >= 0.5 + kDvdFrame && p.stop <= 1.5 - kDvdFrame;
    if (due) flat_inside += flat;
    else if (p.stop <= 0.5 || p.start >= 1.5) flat_outside += flat;
    if (due && flat) {
      // In the colour of the disc's table: the red of the subtitle's picture.
      const std::array<double, 3> rgb = MeanRgb(p, kBoxX, kBoxY, kBoxW, kBoxH);
      EXPECT_NEAR(rgb[0], 224, 12) << "at " << p.start;
      EXPECT_NEAR(rgb[1], 32, 12) << "at " << p.start;
      EXPECT_NEAR(rgb[2], 32, 12) << "at " << p.start;
    }
  }
  EXPECT_GE(flat_inside, 20) << "the subtitle is not drawn while it is due";
  EXPECT_EQ(flat_outside, 0) << "a subtitle is drawn outside its time";

  // Into the third chapter (5.0 s to 6.6 s).
  s.Seek(5.5);
  ASSERT_TRUE(play.WaitForPicture()) << s.LastError() << " at end " << s.AtEnd() << " queued " << s.QueuedPictures();
  const auto p = s.TakePicture();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->discontinuity);
  EXPECT_GE(p->start, 5.0 - kDvdFrame);
  EXPECT_LE(p->start, 5.5 + kDvdFrame);
  const PreviewTaken after = play.Take(10);
  ASSERT_EQ(after.pictures.size(), 10u);
  EXPECT_GT(after.pictures.back().start, p->start);
}

// Played through, the title is one timeline: the pictures rise without a step back, each chapter
// starts where the tables put it (its pattern changes there), each chapter's tone sounds in its
// own time, and the title ends after the tables' length.
TEST(DvdPreview, ChaptersFollowEachOtherOnOneTimeline) {
  RegisteredTitle title(1, 4);
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(StreamUrl(title.id));
  const PlayedThrough played = PlayThrough(play);
  const std::vector<PictureSummary>& pictures = played.pictures;
  ASSERT_GT(pictures.size(), 100u);
  SoundTrack sound;
  double sound_end = 0;
  for (const TPreviewAudio& a : played.audio) {
    EXPECT_NEAR(a.start, sound.rate ? sound_end : 0.0, 0.05) << "the sound jumps at " << a.start;
    Append(sound, a);
    sound_end = a.stop;
  }
  for (size_t i = 1; i < pictures.size(); ++i)
    ASSERT_GT(pictures[i].start, pictures[i - 1].start) << "picture " << i << " steps back";
  const std::vector<double> starts = ChapterStarts();
  EXPECT_NEAR(pictures.back().stop, starts.back(), 2 * kDvdFrame);
  EXPECT_NEAR(sound_end, starts.back(), 0.1);

  // The three largest changes between neighbouring pictures are the chapter changes.
  std::vector<std::pair<double, double>> changes;  // difference, time of the later picture
  for (size_t i = 1; i < pictures.size(); ++i)
    changes.emplace_back(GridDifference(pictures[i - 1], pictures[i]), pictures[i].start);
  std::sort(changes.rbegin(), changes.rend());
  std::vector<double> found;
  for (size_t i = 0; i < 3; ++i) found.push_back(changes[i].second);
  std::sort(found.begin(), found.end());
  for (size_t c = 1; c < 4; ++c) EXPECT_NEAR(found[c - 1], starts[c], 2 * kDvdFrame) << "chapter " << c + 1;

  for (size_t c = 0; c < kTitle1Chapters.size(); ++c) {
    const double middle = (starts[c] + starts[c + 1]) / 2;
    EXPECT_NEAR(ToneAt(sound, middle - 0.3, middle + 0.3), kTitle1Chapters[c].tone_hz, 15) << "chapter " << c + 1;
  }
}

// A seek into any chapter lands at the time asked for, shows that chapter's picture of that time
// (as played through) with its sound, and, in the first chapter, its subtitle.
TEST(DvdPreview, SeeksIntoEachChapter) {
  RegisteredTitle title(1, 4);
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(StreamUrl(title.id));
  // The pictures as played through from the start: what each seek must show again.
  const std::vector<PictureSummary> through = PlayThrough(play).pictures;
  ASSERT_FALSE(through.empty());
  const std::vector<double> starts = ChapterStarts();
  // Backwards and forwards, each chapter once (0.8 s lies under the subtitle).
  for (const double target : {starts[3] + 0.5, 0.8, starts[2] + 1.0, starts[1] + 0.1}) {
    SCOPED_TRACE(target);
    s.Seek(target);
    ReadAhead(s);
    const auto sound = s.PeekAudioTime();
    ASSERT_TRUE(sound) << s.LastError();
    EXPECT_NEAR(*sound, target, 0.05);
    const auto p = s.TakePicture();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->discontinuity);
    EXPECT_GT(p->start, target - kDvdFrame);
    EXPECT_LE(p->start, target + 0.001);
    const PictureSummary seen = Summarise(*p);
    const auto same = std::min_element(through.begin(), through.end(), [&](const auto& a, const auto& b) {
      return std::abs(a.start - p->start) < std::abs(b.start - p->start);
    });
    EXPECT_LT(GridDifference(seen, *same), 4) << "not the picture played through at " << same->start;
    if (target > 0.5 && target < 1.5) {
      EXPECT_LT(Spread(*p, kBoxX, kBoxY, kBoxW, kBoxH), 12) << "no subtitle";
    }
  }
}

// A disc cut into chapters out of one program stream (its pictures carry their numbers): a seek
// on either side of a chapter's start shows the picture due at its target with its sound, and
// playing on from there crosses into the next chapter in order.
TEST(DvdPreview, SeeksAroundChapterStartsShowThePictureDue) {
  auto stream = std::make_shared<TDvdStream>(TheCutDisc().folder.string(), 1, 1, 1, 3);
  const int id = RegisterStream(stream);
  TFFPushSource s;
  PreviewPlayer play(s);
  s.Load(StreamUrl(id));
  UnregisterStream(id);
  EXPECT_NEAR(s.Duration(), 12.0, kDvdFrame);
  for (const double to : {4.0, 7.92, 4.2, 3.6, 9.0, 8.0}) {
    SCOPED_TRACE(to);
    s.Seek(to);
    const PreviewTaken t = play.Take(12);
    ASSERT_EQ(t.pictures.size(), 12u) << s.LastError();
    EXPECT_TRUE(t.pictures[0].discontinuity);
    for (size_t i = 0; i < t.pictures.size(); ++i)
      ASSERT_EQ(PictureNumber(t.pictures[i]), NumberAt(to) + static_cast<int>(i)) << "picture " << i;
    // The disc's sound may come after the pictures it goes with.
    if (t.audio.empty()) ReadAhead(s);
    const auto sound = t.audio.empty() ? s.PeekAudioTime() : std::optional<double>(t.audio.front().start);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(*sound, to, 0.02);
  }
}

}  // namespace
}  // namespace tidefin::test
