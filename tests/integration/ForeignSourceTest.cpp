// Sources written by other tools, whose timestamps are not those of a clean encode: DVD-style
// MPEG program streams, raw H.264 from the x264 tool, and program streams with a damaged
// timestamp. Each converts whole, in step, and in about the time its length suggests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "profiles/Catalogue.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

constexpr double kDvdClipSeconds = 12.0;

// What the ffmpeg tool's DVD target writes: MPEG-2 video, AC-3 sound and navigation packets. Its
// AC-3 packing hands two frames the same timestamp at about 7.8 s.
fs::path DvdStyleClip() {
  return MakeFixture("pal-dvd-12s.mpg", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=12", "-f",
                                         "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-target",
                                         "pal-dvd", "-ac", "2"});
}

void ApplyProfile(TestConversion& run, const std::string& description) {
  static TAVProfileList catalogue;
  if (catalogue.Count() == 0) LoadCatalogue(catalogue);
  TAVProfile* profile = FindProfile(catalogue, description);
  ASSERT_NE(profile, nullptr) << description;
  ASSERT_TRUE(profile->ApplyToConverter(run.Converter()));
}

// Converts `source` with a profile of the catalogue into `dir`; the probe of a clean run's output.
MediaInfo ConvertWith(const fs::path& source, const std::string& profile, const TempDir& dir, fs::path& out) {
  out = dir / (profile.find("MKV") != std::string::npos ? "out.mkv" : "out.mp4");
  TestConversion run;
  run.Input(source).Output(out);
  ApplyProfile(run, profile);
  if (::testing::Test::HasFatalFailure()) return {};
  EXPECT_TRUE(run.Run());
  ExpectCleanRun(run);
  return Probe(out, kCountFrames);
}

class DvdStyleSource : public ::testing::TestWithParam<const char*> {};

TEST_P(DvdStyleSource, ConvertsToItsEndInStep) {
  TempDir dir;
  fs::path out;
  const MediaInfo info = ConvertWith(DvdStyleClip(), GetParam(), dir, out);
  ASSERT_EQ(info.Count("video"), 1) << info.Summary();
  ASSERT_EQ(info.Count("audio"), 1) << info.Summary();
  ExpectCovers(out, info, kDvdClipSeconds);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DvdStyleSource,
                         ::testing::Values("MPEG-4 Video (*.mp4)", "IPhone H264 Video", " Matroska Video (*.MKV)"));

// Copied packets keep the source's timestamps, the repeated one included: the writer moves it on
// instead of failing the run.
TEST(DvdStyleSource, CopiedIntoMp4KeepsEveryPacket) {
  TempDir dir;
  const fs::path out = dir / "copy.mp4";
  TestConversion run;
  run.Input(DvdStyleClip()).Output(out);
  run.Options().VideoOptions().SetVideoStreamCopy(true);
  run.Options().AudioOptions().SetAudioStreamCopy(true);
  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountPackets);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg2video", 720, 576), Audio("ac3")}));
  const MediaInfo source = Probe(DvdStyleClip(), kCountPackets);
  const StreamInfo* source_audio = source.First("audio");
  ASSERT_NE(source_audio, nullptr) << source.Summary();
  EXPECT_EQ(info.First("audio")->nb_read_packets, source_audio->nb_read_packets) << info.Summary();
  EXPECT_EQ(info.First("video")->nb_read_packets, kDvdClipSeconds * kClipFps) << info.Summary();
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_NEAR(*info.duration, kDvdClipSeconds, kFrame) << info.Summary();
}

// 6 s of the moving pattern as a raw H.264 elementary stream by the x264 tool (B-pyramid, so the
// decoder holds pictures back); no packet carries a timestamp.
fs::path RawH264Clip() {
  const fs::path y4m = MakeFixture("raw-h264-source.y4m", {"-f", "lavfi", "-i",
                                                           "testsrc2=size=320x240:rate=25:duration=6", "-pix_fmt",
                                                           "yuv420p"});
  const fs::path out = FixtureDir() / "x264-6s.264";
  if (fs::exists(out)) return out;
  const fs::path partial = out.string() + ".part" + std::to_string(getpid());
  const ProcessResult r = RunProcess({"x264", "--quiet", "--fps", "25", "-o", partial.string(), y4m.string()});
  if (!r.Ok()) throw std::runtime_error("x264 failed: " + r.err);
  fs::rename(partial, out);
  return out;
}

class RawH264Source : public ::testing::TestWithParam<const char*> {};

TEST_P(RawH264Source, KeepsEveryPictureFromTheFirst) {
  TempDir dir;
  fs::path out;
  const MediaInfo info = ConvertWith(RawH264Clip(), GetParam(), dir, out);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  EXPECT_EQ(v->nb_read_frames, 150) << info.Summary();
  // The pictures are the source's from its first on, not shifted by the two the decoder held.
  EXPECT_GT(VideoPsnr(out, RawH264Clip(), 0, 1.0), kMinPsnr);
}

// A window out of a raw stream at 30 pictures a second (its times add up from lengths of
// 33,333 µs each): the input cannot seek, so it is read from the start, and the window's first
// picture is the one due at the start time, not the one after it.
TEST(RawH264Window, StartsWithThePictureDueAtItsStart) {
  const std::vector<std::string> pattern = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3",
                                            "-pix_fmt", "yuv420p"};
  const fs::path pictures = MakeFixture("raw-h264-30fps.y4m", pattern);
  std::vector<std::string> raw = pattern;
  raw.insert(raw.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-f", "h264"});
  const fs::path source = MakeFixture("raw-h264-30fps.h264", raw);
  TempDir dir;
  const fs::path out = dir / "window.mp4";
  TestConversion run;
  run.Input(source).Output(out);
  ApplyProfile(run, "MPEG-4 Video (*.mp4)");
  run.Options().SetStartTime(1'000'000);
  run.Options().SetRecordingTime(1'000'000);
  ASSERT_TRUE(run.Run()) << run.Describe();
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  EXPECT_EQ(info.First("video")->nb_read_frames, 30) << info.Summary();
  EXPECT_GT(VideoPsnr(out, pictures, 1.0, 1.0), kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RawH264Source,
                         ::testing::Values("MPEG-4 Video (*.mp4)", " Matroska Video (*.MKV)"));

// A 4 s DVD-style program stream whose one video packet has the presentation timestamp flipped
// by `mask` in its top byte: bit 30 puts that picture 3.3 hours later, bit 22 46 seconds later.
struct DamageCase {
  const char* name;
  uint8_t byte;  // which of the five timestamp bytes
  uint8_t mask;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

fs::path DamagedTimestampClip(const fs::path& dir, const DamageCase& c) {
  const fs::path clean =
      MakeFixture("pal-dvd-4s.mpg", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=4", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-target", "pal-dvd",
                                     "-s", "352x288", "-ac", "2"});
  std::string bytes = ReadFile(clean);
  // The 40th video PES packet header that carries a timestamp, about half-way.
  const std::string start("\x00\x00\x01\xe0", 4);
  int seen = 0;
  for (size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at + 4)) {
    if (at + 14 > bytes.size()) break;
    const auto flags = static_cast<uint8_t>(bytes[at + 7]);
    if ((static_cast<uint8_t>(bytes[at + 6]) & 0xc0) != 0x80 || !(flags & 0x80)) continue;
    if (++seen < 40) continue;
    bytes[at + 9 + c.byte] = static_cast<char>(static_cast<uint8_t>(bytes[at + 9 + c.byte]) ^ c.mask);
    const fs::path damaged = dir / "damaged.mpg";
    WriteFile(damaged, bytes);
    return damaged;
  }
  throw std::runtime_error("no video packet to damage in " + clean.string());
}

class DamagedTimestamp : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTimestamp, IsABreakNotHoursOfCopies) {
  TempDir dir;
  fs::path out;
  const MediaInfo info = ConvertWith(DamagedTimestampClip(dir.Path(), GetParam()), "MPEG-4 Video (*.mp4)", dir, out);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4", 352, 288), Audio("aac")}));
  ExpectCovers(out, info, kClipSeconds);
}

INSTANTIATE_TEST_SUITE_P(Jumps, DamagedTimestamp,
                         ::testing::Values(DamageCase{"Hours", 0, 0x02}, DamageCase{"Seconds", 1, 0x01}),
                         [](const auto& info) { return std::string(info.param.name); });

// 50 numbered PNG pictures, read at the picture reader's 25 a second: 2 s at every profile's rate,
// 29.97 a second included.
class PictureSequence : public ::testing::TestWithParam<const char*> {};

TEST_P(PictureSequence, LastsTwoSeconds) {
  TempDir dir;
  const ProcessResult made = RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                         "-frames:v", "50", (dir / "pic%03d.png").string()});
  ASSERT_TRUE(made.Ok()) << made.err;
  fs::path out;
  const MediaInfo info = ConvertWith(dir / "pic%03d.png", GetParam(), dir, out);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  ASSERT_TRUE(v->duration) << info.Summary();
  EXPECT_NEAR(*v->duration, 2.0, 0.05) << info.Summary();
  EXPECT_NEAR(static_cast<double>(v->nb_read_frames), 2.0 * v->FrameRate(), 1.0) << info.Summary();
}

INSTANTIATE_TEST_SUITE_P(Profiles, PictureSequence, ::testing::Values("IPhone H264 Video", "MPEG-4 Video (*.mp4)"));

// A transport stream with two programs, as a broadcast carries them: program 1 the moving pattern
// at 320x240 with a 440 Hz tone, program 2 a red 640x480 picture with a 1 kHz tone.
fs::path TwoProgramClip() {
  return MakeFixture("two-programs.ts",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                      "color=c=red:size=640x480:rate=25:duration=4", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=4", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=48000:duration=4", "-map", "0:v", "-map", "2:a", "-map", "1:v",
                      "-map", "3:a", "-c:v", "mpeg2video", "-q:v", "2", "-c:a", "mp2", "-program",
                      "title=one:st=0:st=1", "-program", "title=two:st=2:st=3", "-f", "mpegts"});
}

// Picture and sound come from one program, the first: its size, its pattern and its tone.
TEST(TwoPrograms, PictureAndSoundComeFromTheFirst) {
  TempDir dir;
  fs::path out;
  const MediaInfo info = ConvertWith(TwoProgramClip(), "MPEG-4 Video (*.mp4)", dir, out);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4", 320, 240), Audio("aac")}));
  EXPECT_GT(VideoPsnr(out, VideoClip()), kMinPsnr);
  EXPECT_NEAR(AnalyzeAudio(out, 1.0, 3.0).frequency, kToneHz, kToneHz * 0.02);
}

}  // namespace
}  // namespace tidefin::test
