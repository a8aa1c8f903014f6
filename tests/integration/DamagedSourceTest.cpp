// Sources damaged at byte level, as bad discs and broken downloads leave them: whatever their
// timestamps say, the output lasts no longer than the source, and what it holds is the source.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ByteDamage.h"
#include "Checks.h"
#include "Clips.h"
#include "preview/FFPushSource.h"
#include "profiles/Catalogue.h"
#include "sources/AVProbe.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// What a run may write beyond the source's length.
constexpr double kLengthMargin = 1.0;

void ApplyProfile(TestConversion& run, const std::string& description) {
  TAVProfile* profile = FindProfile(const_cast<TAVProfileList&>(Catalogue()), description);
  ASSERT_NE(profile, nullptr) << description;
  ASSERT_TRUE(profile->ApplyToConverter(run.Converter()));
}

// Converts `source` to MPEG-4 video in MP4 (with the serial engine or the threaded one); the
// probe of a clean run's output, frames counted.
MediaInfo ConvertToMp4(const fs::path& source, const fs::path& out, bool serial = false) {
  TestConversion run;
  run.Input(source).Output(out);
  ApplyProfile(run, "MPEG-4 Video (*.mp4)");
  run.Options().SetSerialEngine(serial);
  if (::testing::Test::HasFatalFailure()) return {};
  EXPECT_TRUE(run.Run()) << run.Describe();
  ExpectCleanRun(run);
  return Probe(out, kCountFrames);
}

// Every stream of the output ends within the margin after the source's length, and the picture
// covers most of it.
void ExpectWithinLength(const MediaInfo& info, double length) {
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  ASSERT_NE(info.First("audio"), nullptr) << info.Summary();
  for (const StreamInfo& s : info.streams) {
    ASSERT_TRUE(s.duration) << info.Summary();
    EXPECT_LE(s.start_time.value_or(0) + *s.duration, length + kLengthMargin) << info.Summary();
  }
  EXPECT_GE(*info.First("video")->duration, length - kLengthMargin) << info.Summary();
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_LE(*info.duration, length + kLengthMargin) << info.Summary();
}

// 5 s of DVD-style program stream: MPEG-2 video, MP2 sound, pack headers with the system clock.
fs::path ProgramStreamClip() {
  return MakeFixture("pal-dvd-5s.mpg", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=5", "-f",
                                        "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-target",
                                        "pal-dvd", "-s", "352x288", "-ac", "2"});
}

struct FlipCase {
  const char* name;
  uint64_t seed;
  int flips;
};

void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class FlippedTimestamps : public ::testing::TestWithParam<FlipCase> {};

// Bits flipped in the clock and timestamp fields throw single packets seconds to hours away, ahead
// and back; none of it stretches the output.
TEST_P(FlippedTimestamps, NeverOutlastTheSource) {
  TempDir dir;
  const fs::path source = dir / "damaged.mpg";
  WriteFile(source, DamageProgramStreamTimes(ReadFile(ProgramStreamClip()), GetParam().seed, GetParam().flips));
  const MediaInfo clean = Probe(ProgramStreamClip());
  ASSERT_TRUE(clean.duration) << clean.Summary();
  const MediaInfo info = ConvertToMp4(source, dir / "out.mp4");
  ExpectWithinLength(info, *clean.duration);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlippedTimestamps,
                         ::testing::Values(FlipCase{"PacketsAheadAndBack", 6, 20},
                                           FlipCase{"ClockAndTimes", 8, 20},
                                           FlipCase{"ManyPictureTimes", 9, 30},
                                           FlipCase{"PictureTimesAhead", 10, 30},
                                           FlipCase{"SoundHoursAway", 15, 30},
                                           // a damaged time split with its data into several frames
                                           FlipCase{"SoundFramesThrownAheadTogether", 24, 20},
                                           FlipCase{"PicturesAndSoundAheadTogether", 29, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// 6 s of MPEG-2 video and MP2 sound in a transport stream.
fs::path TransportStreamClip() {
  return MakeFixture("ts-6s.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi",
                                  "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "mpeg2video", "-bf",
                                  "0", "-c:a", "mp2", "-f", "mpegts"});
}

// The first picture's time moved ahead: that picture is not the start of a gap to fill, and the
// sound keeps its place. Moved ten minutes, it also made the library take the sound's times for
// ones that had wrapped round its clock (the sound came out 26 hours late).
class MovedFirstPicture : public ::testing::TestWithParam<double> {};

TEST_P(MovedFirstPicture, KeepsEveryPictureOnceAndTheSoundInPlace) {
  TempDir dir;
  const fs::path source = dir / "moved.ts";
  WriteFile(source, MoveFirstVideoTime(ReadFile(TransportStreamClip()), GetParam()));
  const MediaInfo info = ConvertToMp4(source, dir / "out.mp4");
  ExpectWithinLength(info, 6.0);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  ASSERT_NE(info.First("audio"), nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(info.First("video")->nb_read_frames), 150, 1) << info.Summary();
  EXPECT_LT(info.First("audio")->start_time.value_or(1e9), 0.5) << info.Summary();
  // What the wizard shows of it: its real length.
  TAVProbe probe;
  probe.SetFileName(source.string());
  probe.SetActive(true);
  ASSERT_TRUE(probe.Active());
  EXPECT_NEAR(static_cast<double>(probe.FormatContext()->duration) / AV_TIME_BASE, 6.0, 0.5);
  // And the preview's position bar.
  TFFPushSource preview;
  preview.Load(source.string());
  EXPECT_NEAR(preview.Duration(), 6.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Moves, MovedFirstPicture, ::testing::Values(11.76, 600.0),
                         [](const auto& info) { return info.param < 60 ? std::string("Seconds") : std::string("Minutes"); });

// A transport stream whose clock wraps round (its 33-bit counter passes its end) in the middle:
// converted whole, picture and sound together.
TEST(WrappingClock, ConvertsWhole) {
  TempDir dir;
  const fs::path source = MakeFixture(
      "ts-wrapping-8s.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "mpeg2video", "-c:a", "mp2",
                            "-output_ts_offset", "95440", "-f", "mpegts"});
  const MediaInfo info = ConvertToMp4(source, dir / "out.mp4");
  ExpectWithinLength(info, 8.0);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  ASSERT_NE(info.First("audio"), nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(info.First("video")->nb_read_frames), 200, 1) << info.Summary();
  EXPECT_NEAR(info.First("audio")->duration.value_or(0), 8.0, 0.2) << info.Summary();
}

// Two program streams one after the other, the second's timestamps starting again: the source's
// timestamps span 5 s, its pictures 10 s, and all of them are converted.
TEST(RestartingTimestamps, ConvertWhole) {
  TempDir dir;
  const fs::path source = dir / "twice.mpg";
  const std::string once = ReadFile(ProgramStreamClip());
  WriteFile(source, once + once);
  const fs::path out = dir / "out.mp4";
  const MediaInfo info = ConvertToMp4(source, out);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(info.First("video")->nb_read_frames), 250, 1) << info.Summary();
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_NEAR(*info.duration, 10.0, 0.1) << info.Summary();
}

// ---- the picture stopped early by damage, the sound going on ----

struct PictureDamageCase {
  const char* name;
  std::function<fs::path()> clean;
  std::function<std::string(std::string)> damage;
  double length;  // of the clean source
};

void PrintTo(const PictureDamageCase& c, std::ostream* os) { *os << c.name; }

class PictureStoppedByDamage : public ::testing::TestWithParam<PictureDamageCase> {};

// The picture's packets go on without pictures (or without pictures that have a place): the sound
// ends with the last picture, in both engines alike.
TEST_P(PictureStoppedByDamage, SoundEndsWithThePicture) {
  const PictureDamageCase& c = GetParam();
  TempDir dir;
  const fs::path source = dir / ("damaged" + c.clean().extension().string());
  WriteFile(source, c.damage(ReadFile(c.clean())));
  std::optional<double> sound[2];
  for (int serial = 0; serial < 2; ++serial) {
    SCOPED_TRACE(serial ? "serial engine" : "threaded engine");
    const MediaInfo info =
        ConvertToMp4(source, dir / (serial ? "serial.mp4" : "threaded.mp4"), serial == 1);
    const StreamInfo* v = info.First("video");
    const StreamInfo* a = info.First("audio");
    ASSERT_TRUE(v && a && v->duration && a->duration) << info.Summary();
    // The damage took the picture's end away (else the case proves nothing).
    EXPECT_LT(*v->duration, c.length - 1.0) << info.Summary();
    EXPECT_GT(*v->duration, 0.2) << info.Summary();
    EXPECT_NEAR(*a->duration, *v->duration, 0.5) << info.Summary();
    sound[serial] = a->duration;
  }
  ASSERT_TRUE(sound[0] && sound[1]);
  EXPECT_NEAR(*sound[0], *sound[1], 1e-3) << "the engines end the sound at different times";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PictureStoppedByDamage,
    ::testing::Values(
        PictureDamageCase{"ProgramStreamPicturesGarbled", ProgramStreamClip,
                          [](std::string b) { return GarblePicturesFrom(std::move(b), 0.3, 1); },
                          5.0},
        PictureDamageCase{"TransportStreamPicturesGarbled", TransportStreamClip,
                          [](std::string b) { return GarblePicturesFrom(std::move(b), 0.4, 2); },
                          6.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortPictureCase {
  const char* name;
  std::function<fs::path()> source;
  double picture;  // seconds
  double sound;
};

void PrintTo(const ShortPictureCase& c, std::ostream* os) { *os << c.name; }

class ShortPictureLongSound : public ::testing::TestWithParam<ShortPictureCase> {};

// A source made with less picture than sound keeps its sound whole.
TEST_P(ShortPictureLongSound, KeepsTheWholeSound) {
  const ShortPictureCase& c = GetParam();
  TempDir dir;
  const MediaInfo info = ConvertToMp4(c.source(), dir / "out.mp4");
  const StreamInfo* v = info.First("video");
  const StreamInfo* a = info.First("audio");
  ASSERT_TRUE(v && a && v->duration && a->duration) << info.Summary();
  EXPECT_NEAR(*v->duration, c.picture, 0.2) << info.Summary();
  EXPECT_NEAR(*a->duration, c.sound, 0.1) << info.Summary();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ShortPictureLongSound,
    ::testing::Values(ShortPictureCase{"ProgramStream",
                                       [] {
                                         return MakeFixture(
                                             "pal-dvd-2s-picture-5s-sound.mpg",
                                             {"-f", "lavfi", "-i",
                                              "testsrc2=size=352x288:rate=25:duration=2", "-f",
                                              "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=48000:duration=5",
                                              "-target", "pal-dvd", "-s", "352x288", "-ac", "2"});
                                       },
                                       2.0, 5.0},
                      ShortPictureCase{"OnePictureInMatroska",
                                       [] {
                                         return MakeFixture(
                                             "one-picture-4s-sound.mkv",
                                             {"-f", "lavfi", "-i",
                                              "testsrc2=size=320x240:rate=25:duration=0.04", "-f",
                                              "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=48000:duration=4",
                                              "-c:v", "mpeg4", "-c:a", "aac"});
                                       },
                                       0.04, 4.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tidefin::test
