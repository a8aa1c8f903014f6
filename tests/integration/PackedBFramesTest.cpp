// Video with B-pictures in AVI: MPEG-4 part 2 in the packed form that DivX and Xvid wrote and in
// the plain form of the ffmpeg tool, and H.264. An AVI shows chunk k's picture in slot k, with the
// sound from its first sample; every conversion keeps the pictures in their slots: as many as the
// source has, in step with the sound, none doubled at the start or added at the end.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "PackedBFrames.h"
#include "profiles/Catalogue.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = kDivXClipSeconds;
constexpr int kPictures = 150;  // at 25 a second

// The clips' pictures, losslessly and with plain times.
fs::path Pictures() {
  return MakeFixture(
      "divx-pictures.mkv",
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "ffv1"});
}

// What the ffmpeg tool's decoder says about a file's video (at the level it gives its advice on).
std::string DecoderWarnings(const fs::path& path) {
  const ProcessResult r =
      RunProcess({FfmpegTool(), "-hide_banner", "-nostdin", "-nostats", "-v", "info", "-i",
                  path.string(), "-map", "0:v", "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.err;
}

constexpr const char* kPackedWarning = "packed B-frames";

// The fixture is what DivX wrote: the ffmpeg tool knows it as packed and decodes every picture.
TEST(PackedBFrames, TheSourceIsPackedAndWhole) {
  EXPECT_NE(DecoderWarnings(PackedDivXClip()).find(kPackedWarning), std::string::npos);
  const MediaInfo info = Probe(PackedDivXClip(), kCountFrames | kCountPackets);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  EXPECT_EQ(v->nb_read_frames, kPictures) << info.Summary();
  EXPECT_EQ(v->nb_read_packets, kPictures) << info.Summary();
  ASSERT_NE(info.First("audio"), nullptr) << info.Summary();
  EXPECT_NEAR(AnalyzeAudio(PackedDivXClip()).seconds, kSeconds, 1e-3);
}

struct AviCase {
  const char* name;
  std::function<fs::path()> source;
  const char* profile;
  int threads;  // decoding threads: several hand each picture out later
  const char* sound = nullptr;  // a sound encoder instead of the profile's
};

void PrintTo(const AviCase& c, std::ostream* os) { *os << c.name; }

// Converts `source` with a catalogue profile into `out` and expects a clean run; `encoder_threads`
// 0 leaves the encoders the decoders' count.
void Convert(const fs::path& source, const AviCase& c, const fs::path& out,
             int encoder_threads = 0) {
  TAVProfile* profile = FindProfile(Catalogue(), c.profile);
  ASSERT_NE(profile, nullptr) << c.profile;
  TestConversion run;
  run.Input(source).Output(out);
  ASSERT_TRUE(profile->ApplyToConverter(run.Converter()));
  if (c.sound) run.Options().AudioOptions().SetEncoderAudioCodecName(c.sound);
  run.Options().SetThreadCount(c.threads);
  run.Options().SetEncoderThreadCount(encoder_threads);
  ASSERT_TRUE(run.Run()) << run.Describe();
  ExpectCleanRun(run);
}

class BFramesInAvi : public ::testing::TestWithParam<AviCase> {};

TEST_P(BFramesInAvi, KeepsEveryPictureInItsSlot) {
  const AviCase& c = GetParam();
  TempDir dir;
  const std::string extension = FindProfile(Catalogue(), c.profile)->Extension();
  const fs::path out = dir / ("out" + extension);
  ASSERT_NO_FATAL_FAILURE(Convert(c.source(), c, out));

  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* v = info.First("video");
  const StreamInfo* a = info.First("audio");
  ASSERT_NE(v, nullptr) << info.Summary();
  ASSERT_NE(a, nullptr) << info.Summary();
  const double fps = v->FrameRate();
  ASSERT_GT(fps, 0) << info.Summary();
  // As many pictures as 6 s hold at the output's rate: 150 at 25 a second.
  EXPECT_NEAR(static_cast<double>(v->nb_read_frames), kSeconds * fps, 0.5) << info.Summary();
  // Picture and sound start together, within less than a slot (Matroska counts the sound
  // encoder's 21 ms of delay into the sound), and last as long.
  ASSERT_TRUE(v->start_time && a->start_time) << info.Summary();
  EXPECT_NEAR(*v->start_time, *a->start_time, kFrame * 0.75) << info.Summary();
  const double video_seconds = v->duration.value_or(static_cast<double>(v->nb_read_frames) / fps);
  const double audio_seconds = AnalyzeAudio(out).seconds;
  EXPECT_NEAR(video_seconds, kSeconds, kFrame) << info.Summary();
  EXPECT_NEAR(audio_seconds, kSeconds, kFrame) << info.Summary();
  // Each picture is the one the profile makes of the same pictures from a source whose times are
  // plain: a picture doubled at the start puts every later one a slot late.
  const fs::path reference = dir / ("reference" + extension);
  ASSERT_NO_FATAL_FAILURE(Convert(Pictures(), c, reference));
  EXPECT_GT(VideoPsnr(out, reference), kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BFramesInAvi,
    ::testing::Values(AviCase{"PackedToIPhone", PackedDivXClip, "IPhone H264 Video", 1},
                      AviCase{"PackedToIPhoneTwoThreads", PackedDivXClip, "IPhone H264 Video", 2},
                      AviCase{"PackedToMpeg4", PackedDivXClip, "MPEG-4 Video (*.mp4)", 1},
                      AviCase{"PackedToMpeg4TwoThreads", PackedDivXClip, "MPEG-4 Video (*.mp4)", 2},
                      AviCase{"PackedToMatroska", PackedDivXClip, " Matroska Video (*.MKV)", 1},
                      AviCase{"PlainToIPhone", PlainDivXClip, "IPhone H264 Video", 1},
                      AviCase{"PlainToMpeg4TwoThreads", PlainDivXClip, "MPEG-4 Video (*.mp4)", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A black picture that turns white at 2 s, and silence that turns into the tone at 2 s, from AVI
// or into AVI: the white and the tone come out together, whatever the codec holds back for
// reordering or the sound encoder puts before the sound, with two decoding threads as on any
// machine of two cores or more.
struct FlashCase {
  const char* name;
  std::vector<std::string> video;  // the ffmpeg tool's video codec arguments
  bool packed;
  const char* container = "avi";   // of the source; its sound is PCM in AVI, else AAC
  const char* profile = "MPEG-4 Video (*.mp4)";
  const char* sound = nullptr;     // a sound encoder instead of the profile's
  // Slots the ffmpeg tool shows the output's pictures late by: in an AVI, as many as its decoder
  // holds pictures back for reordering (as with the AVI files it writes itself)
  int shown_late = 0;
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

constexpr double kFlashAt = 2.0;
constexpr double kFlashClipSeconds = 4.0;

fs::path FlashClip(const FlashCase& c) {
  std::vector<std::string> args = {
      "-f", "lavfi",
      "-i", "color=black:size=160x120:rate=25:duration=4,drawbox=c=white:t=fill:enable='gte(t,2)'",
      "-f", "lavfi",
      "-i", "sine=frequency=440:sample_rate=48000:duration=4,volume=enable='lt(t,2)':volume=0"};
  args.insert(args.end(), c.video.begin(), c.video.end());
  const bool avi = std::string(c.container) == "avi";
  args.insert(args.end(), {"-c:a", avi ? "pcm_s16le" : "aac"});
  const fs::path plain = MakeFixture(std::string("flash-") + c.name + "." + c.container, args);
  return c.packed ? PackedFixture(plain) : plain;
}

// Seconds at which the first bright picture of `path` is shown, or a negative number.
double FirstWhitePicture(const fs::path& path) {
  const ProcessResult r = RunProcess(
      {FfmpegTool(), "-hide_banner", "-nostdin", "-nostats", "-i", path.string(), "-an", "-vf",
       "signalstats,metadata=print:key=lavfi.signalstats.YAVG", "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  static const std::regex time(R"(pts_time:([0-9.]+))");
  static const std::regex level(R"(YAVG=([0-9.]+))");
  double at = -1;
  std::istringstream lines(r.err);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, time))
      at = std::stod(m[1]);
    else if (std::regex_search(line, m, level) && std::stod(m[1]) > 128)
      return at;
  }
  return -1;
}

// Seconds at which the sound of `path` stops being silent, or a negative number.
double FirstSound(const fs::path& path) {
  const ProcessResult r =
      RunProcess({FfmpegTool(), "-hide_banner", "-nostdin", "-nostats", "-i", path.string(), "-vn",
                  "-af", "silencedetect=n=-30dB:d=0.5", "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  static const std::regex end(R"(silence_end: ([0-9.]+))");
  std::smatch m;
  return std::regex_search(r.err, m, end) ? std::stod(m[1]) : -1;
}

class FlashInAvi : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FlashInAvi, PictureAndSoundStayTogether) {
  const FlashCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / ("out" + FindProfile(Catalogue(), c.profile)->Extension());
  ASSERT_NO_FATAL_FAILURE(Convert(FlashClip(c), AviCase{"", nullptr, c.profile, 2, c.sound}, out));
  const double white = FirstWhitePicture(out) - c.shown_late * kFrame;
  const double sound = FirstSound(out);
  EXPECT_NEAR(white, kFlashAt, kFrame / 2);
  EXPECT_NEAR(sound, kFlashAt, kFrame / 2);
  EXPECT_NEAR(white, sound, kFrame / 2);
  // Empty chunks before an AVI's first picture or sound would make the stream that much longer
  // (PCM in AVI is given no length of its own: its bytes are its time).
  const MediaInfo info = Probe(out);
  for (const char* type : {"video", "audio"}) {
    const StreamInfo* s = info.First(type);
    ASSERT_NE(s, nullptr) << info.Summary();
    if (s->duration) {
      EXPECT_NEAR(*s->duration, kFlashClipSeconds, kFrame) << type << ": " << info.Summary();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FlashInAvi,
    ::testing::Values(FlashCase{"Mpeg4", {"-c:v", "mpeg4", "-bf", "1"}, false},
                      FlashCase{"PackedMpeg4", {"-c:v", "mpeg4", "-bf", "1"}, true},
                      FlashCase{"H264ThreeBPictures", {"-c:v", "libx264", "-bf", "3"}, false},
                      // Into AVI with MP3 (every AVI profile's sound), AAC and PCM.
                      FlashCase{"Mp4ToDivX", {"-c:v", "libx264"}, false, "mp4", "DivX Video (*.avi)"},
                      FlashCase{"Mp4ToDivXWithAac", {"-c:v", "libx264"}, false, "mp4", "DivX Video (*.avi)", "aac"},
                      FlashCase{"Mp4ToDivXWithPcm", {"-c:v", "libx264"}, false, "mp4", "DivX Video (*.avi)", "pcm_s16le"},
                      FlashCase{"Mp4ToH264Avi", {"-c:v", "libx264"}, false, "mp4", "H.264 AVI (*.avi)", nullptr, 2},
                      FlashCase{"PackedMpeg4ToXviD", {"-c:v", "mpeg4", "-bf", "1"}, true, "avi", "XviD Video (*.avi)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two decoding threads hand each picture out a packet later than one; the pictures keep their
// times all the same, so that with the encoder on one thread either way the packets are equal.
TEST(PackedBFrames, DecodingThreadsChangeNoTime) {
  TempDir dir;
  std::vector<std::string> hashes[2];
  for (int threads = 1; threads <= 2; ++threads) {
    const fs::path out = dir / ("threads" + std::to_string(threads) + ".mp4");
    ASSERT_NO_FATAL_FAILURE(
        Convert(PackedDivXClip(), AviCase{"", nullptr, "IPhone H264 Video", threads}, out, 1));
    hashes[threads - 1] = HashesOf(PacketHashes(out), 'v');
  }
  EXPECT_FALSE(hashes[0].empty());
  EXPECT_EQ(hashes[0], hashes[1]);
}

// A copy into AVI takes the pictures out of their packs: one picture per chunk, as decoders and
// other containers expect, every picture and the whole sound kept.
TEST(PackedBFrames, CopiedIntoAviComeUnpacked) {
  TempDir dir;
  const fs::path out = dir / "copy.avi";
  TestConversion run;
  run.Input(PackedDivXClip()).Output(out);
  run.Options().SetOutputFormat("avi");
  run.Options().VideoOptions().SetVideoStreamCopy(true);
  run.Options().AudioOptions().SetAudioStreamCopy(true);
  ASSERT_TRUE(run.Run()) << run.Describe();
  ExpectCleanRun(run);
  EXPECT_EQ(DecoderWarnings(out).find(kPackedWarning), std::string::npos);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("pcm_s16le")}));
  EXPECT_EQ(info.First("video")->nb_read_frames, kPictures) << info.Summary();
  EXPECT_NEAR(AnalyzeAudio(out).seconds, kSeconds, 1e-3);
}

}  // namespace
}  // namespace tidefin::test
