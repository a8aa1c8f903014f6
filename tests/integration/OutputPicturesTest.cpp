// The pictures of an output as players and devices take them: turned the way the source's display
// matrix asks, at the frame rate the profile or the user chose, in a size and a pixel format the
// encoder and the device accept, interlaced where the source was and the output keeps fields, and
// in the colour of the source, high dynamic range tone-mapped where the output has 8 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Checks.h"
#include "Clips.h"
#include "Pictures.h"
#include "profiles/Catalogue.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using Adjust = std::function<void(TAVConvertOptions&)>;

// Converts `source` into `out` the way the wizard does: a catalogue profile ("" for none), then the
// user's own settings. The run must go through cleanly; returns its log.
std::vector<std::string> Convert(const fs::path& source, const fs::path& out, const std::string& profile,
                                 const Adjust& adjust = {}) {
  TestConversion run;
  run.Input(source).Output(out);
  if (!profile.empty()) {
    TAVProfile* p = FindProfile(Catalogue(), profile);
    if (p == nullptr) {
      ADD_FAILURE() << "no profile " << profile;
      return {};
    }
    p->ApplyToConverter(run.Converter());
  }
  if (adjust) adjust(run.Options());
  EXPECT_TRUE(run.Run());
  ExpectCleanRun(run);
  return run.Log();
}

// The first video stream of a file (codec_type "" when there is none).
StreamInfo VideoOf(const fs::path& path) {
  const MediaInfo info = Probe(path);
  const StreamInfo* v = info.First("video");
  return v ? *v : StreamInfo{};
}

Args Pattern(const std::string& size, int fps, double seconds) {
  return {"-f", "lavfi", "-i",
          "testsrc2=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds)};
}

// ---- turned sources ----

// 2 s of the moving pattern stored landscape, 320x180 H.264 with the tone.
fs::path Landscape() {
  Args args = Pattern("320x180", 25, 2);
  args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264",
                           "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  return MakeFixture("landscape.mp4", args);
}

// The same streams with a display matrix (the ffmpeg tool writes one for a "rotate" tag on a copy).
fs::path Turned(int rotate_tag) {
  return MakeFixture("turned" + std::to_string(rotate_tag) + ".mp4",
                     {"-i", Landscape().string(), "-c", "copy", "-metadata:s:v:0",
                      "rotate=" + std::to_string(rotate_tag)});
}

// What a player shows of Turned(): the pictures turned by a filter, kept losslessly.
fs::path Shown(const std::string& name, const std::string& filter) {
  return MakeFixture("shown-" + name + ".mkv", {"-i", Landscape().string(), "-vf", filter, "-c:v", "ffv1", "-an"});
}

struct TurnCase {
  const char* name;
  int rotate_tag;
  double matrix_rotation;  // what ffprobe reads from the source's matrix
  const char* shown_by;    // the filter that shows the source as players do
  const char* profile;
  int width;
  int height;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class TurnedSource : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnedSource, ComesOutTheWayPlayersShowIt) {
  const TurnCase& c = GetParam();
  const fs::path source = Turned(c.rotate_tag);
  const StreamInfo in = VideoOf(source);
  ASSERT_TRUE(in.rotation) << "the fixture has no display matrix";
  ASSERT_EQ(*in.rotation, c.matrix_rotation);

  TempDir dir;
  const fs::path out = dir / "out.mp4";
  Convert(source, out, c.profile);
  const MediaInfo info = Probe(out);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  EXPECT_EQ(v->width, c.width) << info.Summary();
  EXPECT_EQ(v->height, c.height) << info.Summary();
  EXPECT_FALSE(v->rotation) << "the output would be turned a second time";
  EXPECT_EQ(v->Tag("rotate"), "");
  EXPECT_GT(VideoPsnr(out, Shown(c.name, c.shown_by)), kMinPsnr) << "turned the wrong way";
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TurnedSource,
    ::testing::Values(
        TurnCase{"QuarterClockwise", 270, -90, "transpose=clock", "H.264/MPEG-4 AVC Video (*.mp4)", 180, 320},
        TurnCase{"QuarterAnticlockwise", 90, 90, "transpose=cclock", "H.264/MPEG-4 AVC Video (*.mp4)", 180, 320},
        TurnCase{"Half", 180, -180, "hflip,vflip", "H.264/MPEG-4 AVC Video (*.mp4)", 320, 180},
        // The profile's 768x576 screen takes the orientation of the turned pictures.
        TurnCase{"QuarterIntoAProfileSize", 270, -90, "transpose=clock", "iPod Touch(768x576) for TV(*.mp4)", 576, 768}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TurnedSourceCopy, KeepsItsDisplayMatrix) {
  TempDir dir;
  const fs::path out = dir / "copy.mp4";
  Convert(Turned(270), out, "", [](TAVConvertOptions& o) {
    o.VideoOptions().SetVideoStreamCopy(true);
    o.AudioOptions().SetAudioStreamCopy(true);
  });
  const StreamInfo v = VideoOf(out);
  ASSERT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 180);
  ASSERT_TRUE(v.rotation) << "copied pictures lost the matrix that turns them";
  EXPECT_EQ(*v.rotation, -90);
}

// A disc or DV target holds one picture size: a turned source keeps it, and the picture stands
// upright in the middle with black borders left and right.
struct DiscCase {
  const char* profile;
  const char* file;
  int width;
  int height;
};

void PrintTo(const DiscCase& c, std::ostream* os) { *os << c.profile; }

class TurnedIntoADisc : public ::testing::TestWithParam<DiscCase> {};

TEST_P(TurnedIntoADisc, KeepsTheSizeAndFitsThePictureInside) {
  const DiscCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.file;
  Convert(Turned(270), out, c.profile);
  const MediaInfo info = Probe(out);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  ASSERT_EQ(v->width, c.width) << info.Summary();
  ASSERT_EQ(v->height, c.height) << info.Summary();
  const Picture p = PictureAt(out, 1.0);
  ASSERT_EQ(p.width, c.width);
  const int border = c.width / 8;  // the upright 9:16 picture takes 42% of a 4:3 width
  EXPECT_EQ(p.CountAbove(40, 0, 0, border, p.height), 0) << "left border";
  EXPECT_EQ(p.CountAbove(40, p.width - border, 0, p.width, p.height), 0) << "right border";
  EXPECT_GT(p.CountAbove(40, p.width / 2 - border, 0, p.width / 2 + border, p.height), 0) << "no picture";
}

INSTANTIATE_TEST_SUITE_P(Targets, TurnedIntoADisc,
                         ::testing::Values(DiscCase{"VCD", "out.mpg", 352, 288}, DiscCase{"DVD", "out.vob", 720, 576}),
                         [](const auto& info) { return std::string(info.param.profile); });

// ---- frame rates ----

// The video lasts `seconds`, to within one of its own frames.
void ExpectLasts(const MediaInfo& info, double seconds) {
  const StreamInfo* v = info.First("video");
  ASSERT_TRUE(v && v->FrameRate() > 0) << info.Summary();
  EXPECT_NEAR(static_cast<double>(v->nb_read_frames), seconds * v->FrameRate(), 1.0) << info.Summary();
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_NEAR(*info.duration, seconds, 1.0 / v->FrameRate() + 0.001) << info.Summary();
}

struct RateCase {
  const char* name;
  int source_fps;
  const char* profile;
  const char* rate;  // r_frame_rate of the output
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class ProfileRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ProfileRate, ReachesTheOutput) {
  const RateCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / ("out" + fs::path(FindProfile(Catalogue(), c.profile)->Extension()).string());
  Convert(VideoClip(c.source_fps), out, c.profile);
  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  EXPECT_EQ(v->r_frame_rate, c.rate) << info.Summary();
  ExpectLasts(info, kClipSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ProfileRate,
    ::testing::Values(RateCase{"VcdPalFrom30", 30, "VCD PAL (*.mpg)", "25/1"},
                      RateCase{"VcdPalFrom15", 15, "VCD PAL (*.mpg)", "25/1"},
                      RateCase{"VcdNtscFrom25", 25, "VCD NTSC (*.mpg)", "30000/1001"},
                      RateCase{"DvdFrom30", 30, "DVD", "25/1"},
                      RateCase{"DeviceProfileFrom25", 25, "IPhone H264 Video", "30000/1001"},
                      // "Original": the source's own rate
                      RateCase{"OriginalFrom30", 30, "H.264/MPEG-4 AVC Video (*.mp4)", "30/1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The command-line tool runs with an application-data folder of the test's own.
class PictureCli : public ::testing::Test {
 protected:
  static ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args);
  }

  TempDir dir_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

TEST_F(PictureCli, SetFrameRateReachesTheOutput) {
  const fs::path out = dir_ / "ten.mp4";
  const ProcessResult r = Cli({"convert", VideoClip(25).string(), out.string(), "--profile",
                               "H.264/MPEG-4 AVC Video (*.mp4)", "--set", "VideoOptions.FrameRate.num=10", "--set",
                               "VideoOptions.FrameRate.den=1"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* v = info.First("video");
  ASSERT_NE(v, nullptr) << info.Summary();
  EXPECT_EQ(v->r_frame_rate, "10/1") << info.Summary();
  ExpectLasts(info, kClipSeconds);
}

// ---- sizes the encoder takes ----

TEST(OddSize, BecomesTheNearestSizeTheEncoderTakes) {
  // The pattern source only makes even sizes.
  Args args = Pattern("320x240", 25, 1);
  args.insert(args.end(), {"-vf", "scale=333:201,setsar=1", "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
  const fs::path source = MakeFixture("odd-size.mkv", args);
  TempDir dir;
  const fs::path out = dir / "out.mkv";
  const std::vector<std::string> log = Convert(source, out, " Matroska Video (*.MKV)");
  const StreamInfo v = VideoOf(out);
  ASSERT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.width, 332);
  EXPECT_EQ(v.height, 200);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("332x200") != l.npos; }))
      << "the log does not say the size changed";
  EXPECT_GT(VideoPsnr(out, source), kMinPsnr);
}

TEST_F(PictureCli, RotatedPictureGetsAnEvenSize) {
  Args args = Pattern("640x360", 25, 1);
  args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "3"});
  const fs::path source = MakeFixture("wide640.mp4", args);
  const fs::path out = dir_ / "rotated.mkv";
  // 640x360 turned by 45 degrees needs a 707x707 box.
  const ProcessResult r =
      Cli({"convert", source.string(), out.string(), "--profile", " Matroska Video (*.MKV)", "--rotate", "45"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const StreamInfo v = VideoOf(out);
  ASSERT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.width, 706);
  EXPECT_EQ(v.height, 706);
}

// ---- pixel formats ----

struct PixelCase {
  const char* name;
  const char* source_codec;
  const char* source_pix_fmt;
  int named_pix_fmt;  // the option set's FramePixFormat, -1 for none
  const char* pix_fmt;
  std::vector<std::string> profiles;  // the H.264 profiles that may come out
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class DevicePixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(DevicePixels, FollowTheProfileUnlessNamed) {
  const PixelCase& c = GetParam();
  Args args = Pattern("320x240", 25, 1);
  args.insert(args.end(), {"-c:v", c.source_codec, "-pix_fmt", c.source_pix_fmt});
  const fs::path source = MakeFixture(std::string("pixels-") + c.source_pix_fmt + ".mkv", args);
  ASSERT_EQ(VideoOf(source).pix_fmt, c.source_pix_fmt);
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  Convert(source, out, "IPhone H264 Video", [&c](TAVConvertOptions& o) {
    if (c.named_pix_fmt >= 0) o.VideoOptions().SetFramePixFormat(c.named_pix_fmt);
  });
  const StreamInfo v = VideoOf(out);
  ASSERT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.pix_fmt, c.pix_fmt);
  EXPECT_NE(std::find(c.profiles.begin(), c.profiles.end(), v.profile), c.profiles.end()) << v.profile;
}

const std::vector<std::string> kPlayable = {"Constrained Baseline", "Baseline", "Main", "High"};

INSTANTIATE_TEST_SUITE_P(
    Formats, DevicePixels,
    ::testing::Values(PixelCase{"Mjpeg422", "mjpeg", "yuvj422p", -1, "yuv420p", kPlayable},
                      PixelCase{"TenBitH264", "libx264", "yuv420p10le", -1, "yuv420p", kPlayable},
                      PixelCase{"NamedFormatWins", "mjpeg", "yuvj422p", AV_PIX_FMT_YUV422P, "yuv422p", {"High 4:2:2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- interlaced sources ----

// 2 s of 576-line pictures coded interlaced, top field first, as H.264 in MPEG-TS with MP2 sound.
fs::path Interlaced576() {
  Args args = Pattern("720x576", 25, 2);
  args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264",
                           "-preset", "veryfast", "-flags", "+ildct+ilme", "-top", "1", "-pix_fmt", "yuv420p", "-c:a",
                           "mp2"});
  return MakeFixture("interlaced576.ts", args);
}

struct FieldCase {
  const char* name;
  const char* profile;
  const char* output;
  bool deinterlace;
  const char* field_order;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class InterlacedSource : public ::testing::TestWithParam<FieldCase> {};

TEST_P(InterlacedSource, KeepsItsFieldOrderWhereTheOutputHasFields) {
  const FieldCase& c = GetParam();
  ASSERT_EQ(VideoOf(Interlaced576()).field_order, "tt");
  TempDir dir;
  const fs::path out = dir / c.output;
  Convert(Interlaced576(), out, c.profile, [&c](TAVConvertOptions& o) { o.VideoOptions().SetDeinterlace(c.deinterlace); });
  const StreamInfo v = VideoOf(out);
  ASSERT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.field_order, c.field_order);
  EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, InterlacedSource,
    ::testing::Values(FieldCase{"Dvd", "DVD", "out.vob", false, "tt"},
                      FieldCase{"H264InMatroska", " Matroska Video (*.MKV)", "out.mkv", false, "tt"},
                      FieldCase{"H264InMp4", "H.264/MPEG-4 AVC Video (*.mp4)", "out.mp4", false, "tt"},
                      FieldCase{"Deinterlaced", " Matroska Video (*.MKV)", "out.mkv", true, "progressive"},
                      // Scaled to fewer lines, the fields are gone.
                      FieldCase{"ScaledForADevice", "IPhone H264 Video", "out.mp4", false, "progressive"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- colour ----

// 2 s of colour bars as H.264 in MP4 with `tags` (ffmpeg options) on it. Still pictures: the
// profiles' frame rates repeat or drop pictures without changing what they show.
fs::path TaggedClip(const std::string& name, const Args& tags) {
  Args args = {"-f", "lavfi", "-i", "smptehdbars=size=320x240:rate=25:duration=2"};
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
  args.insert(args.end(), tags.begin(), tags.end());
  return MakeFixture("colour-" + name + ".mp4", args);
}

fs::path Pq() { return HdrClip("smpte2084"); }
fs::path Hlg() { return HdrClip("arib-std-b67"); }
fs::path Bt709() {
  return TaggedClip("bt709", {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                              "-color_range", "tv"});
}
fs::path Bt601() {
  return TaggedClip("bt601", {"-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-colorspace",
                              "smpte170m", "-color_range", "tv"});
}
fs::path FullRange() {
  return TaggedClip("full-range", {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                   "-color_range", "pc"});
}
fs::path Untagged() { return TaggedClip("untagged", {}); }

// What players show of them, as 8-bit BT.709 in limited range.
fs::path PqShown() { return ToneMappedByTool(Pq()); }
fs::path HlgShown() { return ToneMappedByTool(Hlg()); }
fs::path FullRangeShown() {
  return MakeFixture("colour-full-range-shown.mkv",
                     {"-i", FullRange().string(), "-vf", "scale=in_range=pc:out_range=tv", "-c:v", "ffv1"});
}

struct Colour {
  const char* primaries;
  const char* transfer;
  const char* matrix;
  const char* range;
};
constexpr Colour kBt709{"bt709", "bt709", "bt709", "tv"};
constexpr Colour kNone{"", "", "", ""};

struct ColourCase {
  const char* name;
  fs::path (*source)();
  const char* profile;
  const char* output;
  int named_pix_fmt;  // the option set's FramePixFormat, -1 for none
  const char* pix_fmt;
  Colour colour;            // the output's tags; "" for none
  fs::path (*shown)();      // the pictures it must show; nullptr: the source's
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// ffprobe says "unknown" or nothing for a colour that is not tagged.
std::string Tagged(const std::string& value) { return value == "unknown" ? "" : value; }

class SourceColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SourceColour, TagsTheOutputAndToneMapsHighDynamicRangeForEightBits) {
  const ColourCase& c = GetParam();
  const fs::path source = c.source();
  TempDir dir;
  const fs::path out = dir / c.output;
  Convert(source, out, c.profile, [&c](TAVConvertOptions& o) {
    if (c.named_pix_fmt >= 0) o.VideoOptions().SetFramePixFormat(c.named_pix_fmt);
  });
  const StreamInfo v = VideoOf(out);
  ASSERT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.pix_fmt, c.pix_fmt);
  EXPECT_EQ(Tagged(v.color_primaries), c.colour.primaries);
  EXPECT_EQ(Tagged(v.color_transfer), c.colour.transfer);
  EXPECT_EQ(Tagged(v.color_space), c.colour.matrix);
  EXPECT_EQ(Tagged(v.color_range), c.colour.range);
  // PQ or HLG samples taken for SDR ones come out grey and washed out: about 20 dB from the tool's
  // tone-mapping.
  EXPECT_GT(VideoPsnr(out, c.shown ? c.shown() : source), kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceColour,
    ::testing::Values(
        ColourCase{"PqToIPhone", Pq, "IPhone H264 Video", "out.mp4", -1, "yuv420p", kBt709, PqShown},
        ColourCase{"PqToMpeg2", Pq, "MPEG-2 Video (*.mpg)", "out.mpg", -1, "yuv420p", kBt709, PqShown},
        ColourCase{"HlgToMpeg4", Hlg, "MPEG-4 Video (*.mp4)", "out.mp4", -1, "yuv420p", kBt709, HlgShown},
        // Ten bits named by the user keep the high dynamic range and its tags.
        ColourCase{"PqInTenBits", Pq, "IPhone H264 Video", "out.mp4", AV_PIX_FMT_YUV420P10LE, "yuv420p10le",
                   {"bt2020", "smpte2084", "bt2020nc", "tv"}, nullptr},
        ColourCase{"Bt709", Bt709, "MPEG-2 Video (*.mpg)", "out.mpg", -1, "yuv420p", kBt709, nullptr},
        ColourCase{"Bt601", Bt601, "IPhone H264 Video", "out.mp4", -1, "yuv420p",
                   {"smpte170m", "smpte170m", "smpte170m", "tv"}, nullptr},
        // The chain brings full-range pictures to limited range, and says so.
        ColourCase{"FullRange", FullRange, "MPEG-4 Video (*.mp4)", "out.mp4", -1, "yuv420p", kBt709, FullRangeShown},
        ColourCase{"Untagged", Untagged, "IPhone H264 Video", "out.mp4", -1, "yuv420p", kNone, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tidefin::test
