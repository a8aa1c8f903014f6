// The fixed-recipe profiles: VCD, SVCD, DVD, DV and DV50 by norm, picture sequences, and the
// eleven H.264 presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine/AVConverter.h"
#include "host/RecordingHost.h"
#include "profiles/AVProfile.h"
#include "tasks/ObjectXml.h"

using namespace tidefin;

namespace {

// Members are initialised in declaration order: host exists before scoped and conv take it, and o
// binds into conv only after conv is built. Because o refers to conv's options, every read through
// it sees what a profile applied to conv wrote.
class PresetProfilesTest : public ::testing::Test {
 protected:
  RecordingHost host;
  ScopedHost scoped{host};
  TAVConverter conv{&host};
  TAVConvertOptions& o = conv.ConvertOptions();

  void ExpectSize(int width, int height) {
    EXPECT_EQ(o.VideoOptions().FrameWidth(), width);
    EXPECT_EQ(o.VideoOptions().FrameHeight(), height);
  }
  // Rates are kept as a fraction, e.g. NTSC is 30000/1001 rather than 29.97.
  void ExpectRate(int num, int den) {
    EXPECT_EQ(o.VideoOptions().FrameRate().num(), num);
    EXPECT_EQ(o.VideoOptions().FrameRate().den(), den);
  }
};

// Every preset constructor gives an empty category. The expected extensions differ: ".vob" for
// DVD, ".dv" for both DV profiles, and none for image sequences.
TEST_F(PresetProfilesTest, ConstructorsNameTheirProfiles) {
  struct Case {
    std::unique_ptr<TAVProfile> profile;
    const char* description;
    const char* extension;
  };
  Case cases[] = {{std::make_unique<TAVVcdProfile>(), "VCD", ".mpg"},
                  {std::make_unique<TAVSVcdProfile>(), "SVCD", ".mpg"},
                  {std::make_unique<TAVDvdProfile>(), "DVD", ".vob"},
                  {std::make_unique<TAVDvProfile>(), "DV", ".dv"},
                  {std::make_unique<TAVDv50Profile>(), "DV50", ".dv"},
                  {std::make_unique<TAVImageProfile>(), "Image Sequence Profile", ""},
                  {std::make_unique<TAVX264Profile>(), "H264 Profile", ".mp4"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.profile->Description(), c.description);
    EXPECT_EQ(c.profile->Extension(), c.extension);
    EXPECT_EQ(c.profile->Category(), "");
    // dynamic_cast yields null for profiles without a norm, so the PAL default is checked only on
    // those that have one.
    if (auto* t = dynamic_cast<TAVTargetProfile*>(c.profile.get())) {
      EXPECT_EQ(t->Target(), TAVTarget::pal);
    }
  }
}

// maxrate and minrate both equal the 1150000 video bitrate, which pins the VCD stream to a
// constant rate. Picture size, rate and group length follow the NTSC norm.
TEST_F(PresetProfilesTest, VcdNtscIsTheNtscVideoCd) {
  TAVVcdProfile vcd;
  vcd.SetTarget(TAVTarget::ntsc);
  EXPECT_TRUE(vcd.ApplyToConverter(conv));
  EXPECT_EQ(o.VideoOptions().EncoderVideoCodecName(), "mpeg1video");
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "mp2");
  EXPECT_EQ(o.OutputFormat(), "vcd");
  ExpectSize(352, 240);
  ExpectRate(30000, 1001);
  EXPECT_EQ(o.VideoOptions().Bitrate(), 1150000);
  EXPECT_EQ(o.AudioOptions().Bitrate(), 224000);
  EXPECT_EQ(o.AudioOptions().AudioSampleRate(), 44100);
  EXPECT_EQ(o.AudioOptions().AudioChannels(), 2);
  // The preload is a float, so it is compared within a few units in the last place.
  EXPECT_FLOAT_EQ(o.MuxerOptions().MuxPreload(), 0.44f);
  // The whole list is compared, so the order of the lines and their count matter as well as their
  // values.
  EXPECT_EQ(o.CodecOptions(), (TStringList{"g=18", "maxrate=1150000", "minrate=1150000", "bufsize=327680",
                                           "packetsize=2324", "muxrate=1411200"}));
}

// Each norm gets a fresh converter, because applying a disc profile again appends a second group
// line (see DvdAppliedTwice), which would move the line checked at index 0.
TEST_F(PresetProfilesTest, NormsChooseSizeGroupAndRate) {
  struct Case {
    TAVTarget target;
    int vcd_height;
    const char* gop;
    int num;
    int den;
  };
  const Case cases[] = {{TAVTarget::pal, 288, "g=15", 25, 1},
                        {TAVTarget::ntsc, 240, "g=18", 30000, 1001},
                        {TAVTarget::film, 240, "g=18", 24000, 1001}};
  for (const Case& c : cases) {
    TAVConverter fresh(&host);
    TAVVcdProfile vcd;
    vcd.SetTarget(c.target);
    vcd.ApplyToConverter(fresh);
    const TAVConvertOptions& f = fresh.ConvertOptions();
    EXPECT_EQ(f.VideoOptions().FrameHeight(), c.vcd_height);
    // The group-length line is always first in these profiles' lists.
    EXPECT_EQ(f.CodecOptions()[0], c.gop);
    EXPECT_EQ(f.VideoOptions().FrameRate().num(), c.num);
    EXPECT_EQ(f.VideoOptions().FrameRate().den(), c.den);
    EXPECT_TRUE(f.VideoOptions().FrameRateSet()) << "a disc's rate must win over the input's";
  }
  // Another value writes neither the size nor the group line, and no rate.
  TAVDvdProfile odd;
  odd.SetTarget(static_cast<TAVTarget>(3));
  // The numerator is primed to 7 so that a rate the profile never wrote can be told from the
  // default.
  o.VideoOptions().FrameRate().Setnum(7);
  odd.ApplyToConverter(conv);
  // The fixture's converter starts at 0x0, so zeros here mean the size was not written.
  ExpectSize(0, 0);
  // IndexOfName gives -1 when no line has that name.
  EXPECT_EQ(o.CodecOptions().IndexOfName("g"), -1);
  EXPECT_EQ(o.VideoOptions().FrameRate().num(), 7);
  EXPECT_FALSE(o.VideoOptions().FrameRateSet());
}

// Unlike VCD, which sets 2 channels and a 0.44 preload, SVCD leaves the values primed here
// untouched. At the default PAL norm its picture is 480x576.
TEST_F(PresetProfilesTest, SvcdLeavesChannelsAndPreloadAlone) {
  o.AudioOptions().SetAudioChannels(1);
  o.MuxerOptions().SetMuxPreload(0.9f);
  TAVSVcdProfile svcd;
  svcd.ApplyToConverter(conv);
  EXPECT_EQ(o.AudioOptions().AudioChannels(), 1);
  EXPECT_FLOAT_EQ(o.MuxerOptions().MuxPreload(), 0.9f);
  EXPECT_EQ(o.OutputFormat(), "svcd");
  EXPECT_EQ(o.VideoOptions().EncoderVideoCodecName(), "mpeg2video");
  ExpectSize(480, 576);
  EXPECT_EQ(o.VideoOptions().Bitrate(), 2040000);
  EXPECT_EQ(o.AudioOptions().AudioSampleRate(), 44100);
  // minrate=0 with maxrate=2516000 allows a variable rate up to that ceiling.
  EXPECT_EQ(o.CodecOptions(), (TStringList{"g=15", "maxrate=2516000", "minrate=0", "bufsize=1835008",
                                           "flags=+scan_offset", "packetsize=2324"}));
}

// After two applications the five other lines still appear once, while the group line is appended
// each time. So any lookup of "g" sees two lines.
TEST_F(PresetProfilesTest, DvdAppliedTwiceRepeatsTheGroupLineOnly) {
  TAVDvdProfile dvd;
  dvd.ApplyToConverter(conv);
  dvd.ApplyToConverter(conv);
  EXPECT_EQ(o.CodecOptions(), (TStringList{"g=15", "maxrate=9000000", "minrate=0", "bufsize=1835008",
                                           "packetsize=2048", "muxrate=10080000", "g=15"}));
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "ac3");
  EXPECT_EQ(o.AudioOptions().Bitrate(), 448000);
  EXPECT_EQ(o.AudioOptions().AudioSampleRate(), 48000);
  ExpectSize(720, 576);
}

// No encoder names and no codec lines are expected: the DV profile sets the "dv" format, size,
// pixel format, rate and audio only.
TEST_F(PresetProfilesTest, DvChoosesSizeAndPixelFormatByNorm) {
  struct Case {
    TAVTarget target;
    int height;
    const char* pix_fmt;
    int num;
    int den;
  };
  const Case cases[] = {{TAVTarget::pal, 576, "yuv420p", 25, 1},
                        {TAVTarget::ntsc, 480, "yuv411p", 30000, 1001},
                        {TAVTarget::film, 480, "yuv411p", 24000, 1001}};
  for (const Case& c : cases) {
    TAVConverter fresh(&host);
    TAVDvProfile dv;
    dv.SetTarget(c.target);
    dv.ApplyToConverter(fresh);
    const TAVConvertOptions& f = fresh.ConvertOptions();
    EXPECT_EQ(f.OutputFormat(), "dv");
    EXPECT_EQ(f.VideoOptions().FrameWidth(), 720);
    EXPECT_EQ(f.VideoOptions().FrameHeight(), c.height);
    // av_get_pix_fmt turns each table name into the enum value the options store.
    EXPECT_EQ(f.VideoOptions().FramePixFormat(), av_get_pix_fmt(c.pix_fmt));
    EXPECT_EQ(f.VideoOptions().FrameRate().num(), c.num);
    EXPECT_EQ(f.VideoOptions().FrameRate().den(), c.den);
    EXPECT_EQ(f.AudioOptions().AudioSampleRate(), 48000);
    EXPECT_EQ(f.AudioOptions().AudioChannels(), 2);
    EXPECT_EQ(f.VideoOptions().EncoderVideoCodecName(), "");
    EXPECT_EQ(f.AudioOptions().EncoderAudioCodecName(), "");
    EXPECT_TRUE(f.CodecOptions().Empty());
  }
}

TEST_F(PresetProfilesTest, Dv50SetsOnlyPixelFormatAndRate) {
  o.SetOutputFormat("avi");
  o.VideoOptions().SetFrameWidth(640);
  o.AudioOptions().SetAudioSampleRate(32000);
  // A snapshot of all the options as XML, taken after the values the profile must not touch have
  // been primed.
  const std::string before = WriteObjectXml(o);
  TAVDv50Profile dv50;
  dv50.SetTarget(TAVTarget::ntsc);
  dv50.ApplyToConverter(conv);
  EXPECT_EQ(o.VideoOptions().FramePixFormat(), av_get_pix_fmt("yuv422p"));
  ExpectRate(30000, 1001);
  EXPECT_TRUE(o.VideoOptions().FrameRateSet());
  // Restoring the four values DV50 wrote must give back the snapshot exactly. This proves that the
  // avi format, the 640 width and the 32000 sample rate stayed, and that nothing else changed.
  o.VideoOptions().SetFramePixFormat(-1);
  o.VideoOptions().FrameRate().Setnum(25);
  o.VideoOptions().FrameRate().Setden(1);
  o.VideoOptions().SetFrameRateSet(false);
  EXPECT_EQ(WriteObjectXml(o), before);
}

// The image encoders get one thread (stored with the request); decoding keeps the others.
TEST_F(PresetProfilesTest, ImageProfileSetsOnlyOneEncoderThread) {
  // The thread count of 4 must survive each image type, while only the encoder's count becomes 1.
  o.SetThreadCount(4);
  const std::string before = WriteObjectXml(o);
  for (TAVImageType type : {TAVImageType::bitmap, TAVImageType::jpeg, TAVImageType::tiff}) {
    TAVImageProfile image;
    image.SetImageType(type);
    EXPECT_TRUE(image.ApplyToConverter(conv));
    EXPECT_EQ(o.EncoderThreadCount(), 1);
    EXPECT_EQ(o.ThreadCount(), 4);
    EXPECT_NE(WriteObjectXml(o).find("<EncoderThreadCount>1</EncoderThreadCount>"), std::string::npos);
    // Resetting the encoder count to 0 must restore the snapshot. So 0 was the value before, and
    // each type changes that one field alone, which lets the next pass start from the same state.
    o.SetEncoderThreadCount(0);
    EXPECT_EQ(WriteObjectXml(o), before);
  }
}

// One row per preset: its enum value and the exact codec lines expected, in order.
struct PresetCase {
  TPreset preset;
  std::vector<std::string> lines;
};

class X264Presets : public ::testing::TestWithParam<PresetCase> {
 protected:
  RecordingHost host;
  ScopedHost scoped{host};
};

// Builds the sixteen lines every preset shares. Partitions, motion search, subq, range and
// b_strategy fill their slots, and the preset's own tail goes after them.
std::vector<std::string> Lines(const char* partitions, const char* me, const char* subq, const char* range,
                               const char* b_strategy, std::vector<std::string> tail) {
  std::vector<std::string> l = {"coder=1", "flags=+loop", "cmp=+chroma", std::string("partitions=") + partitions,
                                std::string("me_method=") + me, std::string("subq=") + subq,
                                std::string("me_range=") + range, "g=250", "keyint_min=25", "sc_threshold=40",
                                "i_qfactor=0.71", std::string("b_strategy=") + b_strategy, "qcomp=0.6", "qmin=10",
                                "qmax=51", "qdiff=4"};
  // For basic the tail has six lines, giving 22 in all.
  l.insert(l.end(), tail.begin(), tail.end());
  return l;
}

// Lines() is compared with the row's vector, so each preset's lines must come in exactly this
// column order.
TEST_P(X264Presets, SetTheirRowInColumnOrder) {
  TAVConverter conv(&host);
  TAVX264Profile p;
  p.Setpreset(GetParam().preset);
  EXPECT_TRUE(p.ApplyToConverter(conv));
  EXPECT_EQ(conv.ConvertOptions().CodecOptions().Lines(), GetParam().lines);
}

// kAll enables every partition except partp4x4. kLossless adds partp4x4 and turns partb8x8 off.
constexpr const char* kAll = "+parti8x8+parti4x4+partp8x8+partb8x8";
constexpr const char* kLossless = "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8";

INSTANTIATE_TEST_SUITE_P(
    All, X264Presets,
    ::testing::Values(
        PresetCase{TPreset::basic,
                   Lines(kAll, "hex", "7", "16", "1",
                         {"bf=3", "refs=3", "directpred=1", "trellis=1",
                          "flags2=+mixed_refs+wpred+dct8x8+fastpskip+mbtree", "wpredp=2"})},
        PresetCase{TPreset::FastFirstPass,
                   Lines("-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", "dia", "2", "16", "1",
                         {"bf=3", "refs=1", "directpred=3", "trellis=0",
                          "flags2=-bpyramid-wpred-mixed_refs-dct8x8+fastpskip+mbtree", "wpredp=2"})},
        PresetCase{TPreset::SlowFirstPass,
                   Lines(kAll, "hex", "6", "16", "2",
                         {"bf=3", "refs=1", "directpred=3", "trellis=0", "flags2=+wpred+dct8x8+fastpskip+mbtree",
                          "wpredp=2"})},
        PresetCase{TPreset::Common,
                   Lines(kAll, "hex", "6", "16", "1",
                         {"bf=3", "refs=2", "directpred=3", "trellis=0", "flags2=+wpred+dct8x8+fastpskip+mbtree",
                          "wpredp=2"})},
        PresetCase{TPreset::HighQuality,
                   Lines(kAll, "umh", "8", "16", "2",
                         {"bf=3", "refs=4", "directpred=3", "trellis=1",
                          "flags2=+wpred+mixed_refs+dct8x8+fastpskip+mbtree", "wpredp=2"})},
        PresetCase{TPreset::Best,
                   Lines("+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8", "tesa", "10", "24", "2",
                         {"bf=3", "refs=16", "directpred=3", "trellis=2",
                          "flags2=+wpred+mixed_refs+dct8x8-fastpskip+mbtree", "wpredp=2"})},
        PresetCase{TPreset::LosslessFast,
                   Lines("-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", "hex", "3", "16", "1",
                         {"directpred=1", "cqp=0", "flags2=+fastpskip+mbtree", "wpredp=0"})},
        PresetCase{TPreset::LosslessMedium,
                   Lines("-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "hex", "5", "16", "1",
                         {"directpred=1", "cqp=0", "flags2=+fastpskip+mbtree", "wpredp=2"})},
        PresetCase{TPreset::LosslessSlow,
                   Lines(kLossless, "umh", "6", "16", "1",
                         {"refs=2", "directpred=1", "cqp=0", "flags2=+dct8x8+fastpskip+mbtree", "wpredp=2"})},
        PresetCase{TPreset::LosslessSlower,
                   Lines(kLossless, "umh", "8", "16", "1",
                         {"refs=4", "directpred=1", "cqp=0", "flags2=+mixed_refs+dct8x8+fastpskip+mbtree",
                          "wpredp=2"})},
        PresetCase{TPreset::LosslessMax,
                   Lines(kLossless, "esa", "8", "16", "1",
                         {"refs=16", "directpred=1", "cqp=0", "flags2=+mixed_refs+dct8x8+fastpskip+mbtree",
                          "wpredp=2"})}),
    [](const ::testing::TestParamInfo<PresetCase>& info) {
      // Test names are read from kPresetValueNames by enum value, so the table's order must match
      // the enumeration.
      return std::string(kPresetValueNames[static_cast<size_t>(info.param.preset)]);
    });

TEST_F(PresetProfilesTest, LosslessPresetsUseAConstantQuantiserOfZero) {
  // By the rows above, only LosslessFast ends with wpredp=0.
  int ending_with_wpredp_zero = 0;
  for (size_t i = 0; i < kPresetValueNames.size(); ++i) {
    TAVConverter fresh(&host);
    TAVX264Profile p;
    p.Setpreset(static_cast<TPreset>(i));
    p.ApplyToConverter(fresh);
    const TStringList& lines = fresh.ConvertOptions().CodecOptions();
    const bool lossless = std::string(kPresetValueNames[i]).starts_with("Lossless");
    // Value gives an empty string when no line has the name, so non-lossless presets must have no
    // cqp line at all.
    EXPECT_EQ(lines.Value("cqp"), lossless ? "0" : "") << kPresetValueNames[i];
    if (lossless) {
      EXPECT_EQ(lines.IndexOfName("bf"), -1);
      EXPECT_EQ(lines.IndexOfName("trellis"), -1);
    }
    if (lines.Value("wpredp") == "0") ++ending_with_wpredp_zero;
  }
  EXPECT_EQ(ending_with_wpredp_zero, 1);

  // A preset outside the enumeration sets nothing.
  TAVX264Profile odd;
  // The enumeration has eleven presets, numbered 0 to 10, so 11 is one past the last.
  // ApplyToConverter still reports success but writes no line.
  odd.Setpreset(static_cast<TPreset>(11));
  EXPECT_TRUE(odd.ApplyToConverter(conv));
  EXPECT_TRUE(o.CodecOptions().Empty());
}

// Passes every line of every preset and disc profile to the libraries one by one. Each call must
// return 0, and the host must record no error.
TEST_F(PresetProfilesTest, EveryPresetLineReachesTheLibrariesWithoutComplaint) {
  for (size_t i = 0; i < kPresetValueNames.size(); ++i) {
    TAVConverter fresh(&host);
    TAVX264Profile p;
    p.Setpreset(static_cast<TPreset>(i));
    p.ApplyToConverter(fresh);
    for (const std::string& line : fresh.ConvertOptions().CodecOptions()) {
      // Every line here has the name=value form. Splitting at the first '=' keeps a value that
      // itself holds '=' whole.
      const size_t eq = line.find('=');
      EXPECT_EQ(fresh.SetLibraryOption(line.substr(0, eq), line.substr(eq + 1)), 0) << line;
    }
  }
  TAVSVcdProfile svcd;
  TAVVcdProfile vcd;
  TAVDvdProfile dvd;
  // DV and DV50 are left out; the DV test shows DV writes no codec lines.
  for (TAVProfile* p : std::initializer_list<TAVProfile*>{&svcd, &vcd, &dvd}) {
    TAVConverter fresh(&host);
    p->ApplyToConverter(fresh);
    for (const std::string& line : fresh.ConvertOptions().CodecOptions()) {
      const size_t eq = line.find('=');
      EXPECT_EQ(fresh.SetLibraryOption(line.substr(0, eq), line.substr(eq + 1)), 0) << line;
    }
  }
  // Checked once after all the profiles, so one complaint anywhere fails the test.
  EXPECT_TRUE(host.Errors().empty());
}

}  // namespace
