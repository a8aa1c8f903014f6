// The profile model: custom audio and video profiles applied to a converter, the enumerations and
// their tables, frame sizes, the profile list, and the profile keys of the INI file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "host/RecordingHost.h"
#include "profiles/AVProfile.h"
#include "profiles/IniFile.h"
#include "support/TempDir.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

namespace fs = std::filesystem;

// Same set-up as the preset tests: a recording host and one converter whose options o reads and
// writes.
class ProfileModelTest : public ::testing::Test {
 protected:
  RecordingHost host;
  ScopedHost scoped{host};
  TAVConverter conv{&host};
  TAVConvertOptions& o = conv.ConvertOptions();

  // Fills every field of a custom video profile. Later checks rely on these values: 480x320, rate
  // choice r2997 (30000/1001), and 1000 kbps giving 1000000 bps.
  static void IPhoneLike(TAVCustomVideoProfile& p) {
    p.SetDescription("IPhone H264 Video");
    p.SetExtension(".mp4");
    p.SetCategory("IPhone");
    p.SetSampleRate(48000);
    p.SetAudioEncoder(TCustomAudioEncoder::AAC);
    p.SetAudioChannels(TCustomAudioChannels::stereo2);
    p.SetAudioBitrate(128);
    p.SetFormat(TCustomAVFormat::F_MP4);
    p.SetFrameWidth(480);
    p.SetFrameHeight(320);
    p.SetVideoEncoder(TCustomVideoEncoder::H264);
    p.SetFrameRate(TCustomFrameRate::r2997);
    p.SetVideoBitrate(1000);
    p.SetFrameAspectRatio(TAVAspectRatio::AR4_3);
  }
};

// An audio profile disables video and subtitles, maps AMR_NB to its engine encoder and F_3GP to
// "3gp", and turns 7.4 kbps into 7400 bps. It copies its option lines into the codec options.
TEST_F(ProfileModelTest, CustomAudioProfileFillsTheAudioOptions) {
  TAVCustomAudioProfile p;
  p.SetSampleRate(8000);
  p.SetAudioEncoder(TCustomAudioEncoder::AMR_NB);
  p.SetAudioChannels(TCustomAudioChannels::mono1);
  p.SetAudioBitrate(7.4);
  p.SetFormat(TCustomAVFormat::F_3GP);
  p.Options().Add("flags=bitexact");
  EXPECT_TRUE(p.ApplyToConverter(conv));
  EXPECT_TRUE(o.VideoOptions().VideoDisable());
  EXPECT_TRUE(o.SubtitleOptions().SubtitleDisable());
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "libopencore_amrnb");
  EXPECT_EQ(o.OutputFormat(), "3gp");
  EXPECT_EQ(o.AudioOptions().Bitrate(), 7400);
  EXPECT_EQ(o.AudioOptions().AudioSampleRate(), 8000);
  EXPECT_EQ(o.AudioOptions().AudioChannels(), 1);
  EXPECT_EQ(o.CodecOptions(), (TStringList{"flags=bitexact"}));
}

TEST_F(ProfileModelTest, AudioBitRatesBecomeBitsPerSecondRoundedHalfToEven) {
  struct Case {
    double kbps;
    int bps;
  };
  // kbps times 1000 is rounded with halves going to the even neighbour: 0.0005 is half a bit and
  // gives 0, while 0.0015 is one and a half bits and gives 2. Every case reuses conv, each one
  // overwriting the last bitrate.
  for (const Case c : {Case{12.2, 12200}, Case{7.4, 7400}, Case{128, 128000}, Case{0.0005, 0}, Case{0.0015, 2}}) {
    TAVCustomAudioProfile p;
    p.SetAudioBitrate(c.kbps);
    p.ApplyToConverter(conv);
    EXPECT_EQ(o.AudioOptions().Bitrate(), c.bps) << c.kbps;
  }
}

TEST_F(ProfileModelTest, StreamCopyOfAudioLeavesTheAudioSettingsAlone) {
  // Stream copy is switched on before the profile runs. Every audio value the profile asks for is
  // then ignored: encoder, bitrate and sample rate stay empty or zero, the AVI format does not
  // replace matroska, and the g=12 option line is dropped.
  o.AudioOptions().SetAudioStreamCopy(true);
  o.SetOutputFormat("matroska");
  TAVCustomAudioProfile audio;
  audio.SetAudioEncoder(TCustomAudioEncoder::MP3);
  audio.SetSampleRate(44100);
  audio.SetAudioBitrate(192);
  audio.SetFormat(TCustomAVFormat::F_AVI);
  audio.Options().Add("g=12");
  EXPECT_TRUE(audio.ApplyToConverter(conv));
  EXPECT_TRUE(o.VideoOptions().VideoDisable());
  EXPECT_TRUE(o.SubtitleOptions().SubtitleDisable());
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "");
  EXPECT_EQ(o.AudioOptions().Bitrate(), 0);
  EXPECT_EQ(o.AudioOptions().AudioSampleRate(), 0);
  EXPECT_EQ(o.OutputFormat(), "matroska");
  EXPECT_TRUE(o.CodecOptions().Empty());

  // A video profile still sets every video value.
  TAVCustomVideoProfile video;
  IPhoneLike(video);
  EXPECT_TRUE(video.ApplyToConverter(conv));
  EXPECT_FALSE(o.VideoOptions().VideoDisable());
  EXPECT_EQ(o.VideoOptions().EncoderVideoCodecName(), "libx264");
  EXPECT_EQ(o.VideoOptions().FrameWidth(), 480);
  EXPECT_EQ(o.VideoOptions().FrameHeight(), 320);
  EXPECT_EQ(o.VideoOptions().Bitrate(), 1000000);
  EXPECT_EQ(o.VideoOptions().FrameRate().num(), 30000);
  EXPECT_EQ(o.VideoOptions().FrameRate().den(), 1001);
  // After the video profile the audio encoder is still empty and the format still matroska, even
  // though IPhoneLike asks for AAC and MP4.
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "");
  EXPECT_EQ(o.OutputFormat(), "matroska");
}

TEST_F(ProfileModelTest, NoFormatKeepsTheOutputFormatSetBefore) {
  o.SetOutputFormat("avi");
  TAVCustomAudioProfile p;
  // F_NONE leaves the avi set before; F_MKV maps to the muxer name "matroska".
  p.SetFormat(TCustomAVFormat::F_NONE);
  p.ApplyToConverter(conv);
  EXPECT_EQ(o.OutputFormat(), "avi");
  p.SetFormat(TCustomAVFormat::F_MKV);
  p.ApplyToConverter(conv);
  EXPECT_EQ(o.OutputFormat(), "matroska");
}

TEST_F(ProfileModelTest, ZeroFrameSizeKeepsTheSizeAndAWidthAloneSetsTheWidth) {
  o.VideoOptions().SetFrameWidth(640);
  o.VideoOptions().SetFrameHeight(360);
  TAVCustomVideoProfile p;
  // A fresh profile has width and height 0, which leave 640x360 alone. A width by itself then
  // replaces only the width.
  p.ApplyToConverter(conv);
  EXPECT_EQ(o.VideoOptions().FrameWidth(), 640);
  EXPECT_EQ(o.VideoOptions().FrameHeight(), 360);
  p.SetFrameWidth(320);
  p.ApplyToConverter(conv);
  EXPECT_EQ(o.VideoOptions().FrameWidth(), 320);
  EXPECT_EQ(o.VideoOptions().FrameHeight(), 360);
}

TEST_F(ProfileModelTest, H264ProfileBringsTheBasicPresetAndItsOwnPass) {
  TAVCustomVideoProfile p;
  IPhoneLike(p);
  p.SetPass(2);
  ASSERT_TRUE(p.ApplyToConverter(conv));
  EXPECT_EQ(o.VideoOptions().EncoderVideoCodecName(), "libx264");
  EXPECT_EQ(o.VideoOptions().Pass(), 2);
  // The first 22 lines are the x264 basic preset's, in its order. The H.264 profile adds mbd=rd
  // and level=41 after them.
  EXPECT_EQ(o.CodecOptions(),
            (TStringList{"coder=1", "flags=+loop", "cmp=+chroma", "partitions=+parti8x8+parti4x4+partp8x8+partb8x8",
                         "me_method=hex", "subq=7", "me_range=16", "g=250", "keyint_min=25", "sc_threshold=40",
                         "i_qfactor=0.71", "b_strategy=1", "qcomp=0.6", "qmin=10", "qmax=51", "qdiff=4", "bf=3",
                         "refs=3", "directpred=1", "trellis=1", "flags2=+mixed_refs+wpred+dct8x8+fastpskip+mbtree",
                         "wpredp=2", "mbd=rd", "level=41"}));
  // AR4_3 is stored as the float 4/3.
  EXPECT_FLOAT_EQ(o.VideoOptions().FrameAspectRatio(), 4.0f / 3.0f);
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(ProfileModelTest, OptionLinesReplaceLinesOfTheSameName) {
  o.CodecOptions().Add("maxrate=500");
  TAVCustomVideoProfile p;
  p.SetVideoEncoder(TCustomVideoEncoder::MPEG4);
  // The maxrate=500 already present is gone and the profile's value stands in the list, so there
  // is one line per name.
  p.Options().SetCommaText("maxrate=1000000,qmin=3,qmax=5,bufsize=4096k,g=300");
  p.ApplyToConverter(conv);
  EXPECT_EQ(o.CodecOptions(), (TStringList{"maxrate=1000000", "qmin=3", "qmax=5", "bufsize=4096k", "g=300"}));
}

// The h263, wmv2, rv20 and flv rows expect the encoder thread count forced to 1; the others leave
// it at 0.
TEST_F(ProfileModelTest, EncodersMapToTheirEngineNamesAndSomeForceOneThread) {
  struct Case {
    TCustomVideoEncoder encoder;
    const char* codec;
    bool one_thread;
  };
  const Case cases[] = {
      {TCustomVideoEncoder::H263, "h263", true},          {TCustomVideoEncoder::H264, "libx264", false},
      {TCustomVideoEncoder::MPEG4, "mpeg4", false},       {TCustomVideoEncoder::WMV2, "wmv2", true},
      {TCustomVideoEncoder::MPEG2VIDEO, "mpeg2video", false}, {TCustomVideoEncoder::MSMPEGV3, "msmpeg4", false},
      {TCustomVideoEncoder::RV20, "rv20", true},          {TCustomVideoEncoder::XVID, "libxvid", false},
      {TCustomVideoEncoder::FLV, "flv", true},
  };
  for (const Case& c : cases) {
    TAVConverter fresh(&host);
    fresh.ConvertOptions().SetThreadCount(4);
    TAVCustomVideoProfile p;
    p.SetVideoEncoder(c.encoder);
    p.ApplyToConverter(fresh);
    EXPECT_EQ(fresh.ConvertOptions().VideoOptions().EncoderVideoCodecName(), c.codec);
    // Old encoders get one thread; decoding and the filters keep the four.
    EXPECT_EQ(fresh.ConvertOptions().EncoderThreadCount(), c.one_thread ? 1 : 0) << c.codec;
    EXPECT_EQ(fresh.ConvertOptions().ThreadCount(), 4) << c.codec;
  }
  // Indexed by enum value, 0 to 7, so audio[i] is the engine name of encoder i. Value 8 lies
  // outside and is tested later.
  const char* audio[] = {"libfaac", "wmav2", "ac3", "mp2", "libmp3lame", "pcm_s16le", "real_144", "libopencore_amrnb"};
  for (size_t i = 0; i < std::size(audio); ++i) {
    TAVCustomAudioProfile p;
    p.SetAudioEncoder(static_cast<TCustomAudioEncoder>(i));
    p.ApplyToConverter(conv);
    EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), audio[i]);
  }
}

TEST_F(ProfileModelTest, FrameRatesAndChannelsFollowTheirTables) {
  struct Case {
    TCustomFrameRate rate;
    int num;
    int den;
    double shown;
  };
  const Case cases[] = {{TCustomFrameRate::rOriginal, 7, 3, 0},   {TCustomFrameRate::r1499, 15000, 1001, 14.99},
                        {TCustomFrameRate::r20, 20, 1, 20},       {TCustomFrameRate::r2397, 24000, 1001, 23.97},
                        {TCustomFrameRate::r24, 24, 1, 24},       {TCustomFrameRate::r25, 25, 1, 25},
                        {TCustomFrameRate::r2997, 30000, 1001, 29.97}, {TCustomFrameRate::r30, 30, 1, 30}};
  for (const Case& c : cases) {
    // Priming 7/3 with the flag cleared before each row shows whether the profile wrote a rate.
    // For rOriginal the 7/3 remains, and GetFrameRateValue gives 0.
    o.VideoOptions().FrameRate().Setnum(7);
    o.VideoOptions().FrameRate().Setden(3);
    o.VideoOptions().SetFrameRateSet(false);
    TAVCustomVideoProfile p;
    p.SetFrameRate(c.rate);
    p.ApplyToConverter(conv);
    EXPECT_EQ(o.VideoOptions().FrameRate().num(), c.num);
    EXPECT_EQ(o.VideoOptions().FrameRate().den(), c.den);
    // A chosen rate is the output's; "Original" leaves the input's.
    EXPECT_EQ(o.VideoOptions().FrameRateSet(), c.rate != TCustomFrameRate::rOriginal);
    EXPECT_DOUBLE_EQ(p.GetFrameRateValue(), c.shown);
  }
  TAVCustomAudioProfile p;
  p.SetAudioChannels(TCustomAudioChannels::stereo2);
  p.ApplyToConverter(conv);
  EXPECT_EQ(o.AudioOptions().AudioChannels(), 2);
}

TEST_F(ProfileModelTest, DisplayTextsAndValueNames) {
  // FormatNames holds display texts and kFormatValueNames holds enum identifiers: index 17 is
  // "MKV" in the first and "F_MKV" in the second.
  EXPECT_EQ(FormatNames[0], std::string("NONE"));
  EXPECT_EQ(FormatNames[17], std::string("MKV"));
  EXPECT_EQ(kFormatValueNames[17], std::string("F_MKV"));
  EXPECT_EQ(kFrameRateValueNames[0], std::string("rOriginal"));
  EXPECT_EQ(FrameRateNames[0], std::string("Original"));
  EXPECT_EQ(AudioChannelsNames[0], std::string("mono"));
  TAVCustomVideoProfile p;
  p.SetVideoEncoder(TCustomVideoEncoder::MSMPEGV3);
  p.SetAudioEncoder(TCustomAudioEncoder::PCM_S16LE);
  EXPECT_EQ(p.GetVideoEncoderName(), "MSMPEGV3");
  EXPECT_EQ(p.GetAudioEncoderName(), "PCM_S16LE");

  // The published properties, in order, with the value names of their enumerations.
  std::vector<std::string> names;
  for (const PropInfo& info : p.Published()) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Description", "Extension", "Category", "SampleRate", "AudioEncoder",
                                             "AudioBitrate", "AudioChannels", "Format", "Options", "FrameWidth",
                                             "VideoEncoder", "FrameRate", "VideoBitrate", "FrameHeight", "Pass",
                                             "FrameAspectRatio"}));
  // Index 14 is Pass. Its published default is 1, while the value a new profile starts with is 0.
  EXPECT_EQ(p.Published()[14].declared_default, 1);
  EXPECT_EQ(p.Pass(), 0);
  // Index 4 is AudioEncoder, and its value name 7 matches the last entry of the audio table above.
  EXPECT_EQ(p.Published()[4].enum_names[7], std::string("AMR_NB"));
}

TEST_F(ProfileModelTest, FrameSizeIsTheFirstRowOfThatSize) {
  struct Case {
    int width;
    int height;
    TAVFrameSize size;
  };
  // Both sides must match a row, and the first matching row wins. So 852x480 gives fsWvga,
  // although fsHd480 has the same size. Sizes not in the table, or with a zero side, give
  // fsOriginal.
  const Case cases[] = {{852, 480, TAVFrameSize::fsWvga},     {100, 100, TAVFrameSize::fsOriginal},
                        {0, 0, TAVFrameSize::fsOriginal},      {1280, 720, TAVFrameSize::fsHd720},
                        {1440, 1080, TAVFrameSize::fsMceHd},   {320, 0, TAVFrameSize::fsOriginal},
                        {720, 480, TAVFrameSize::fsNtsc}};
  for (const Case& c : cases) {
    TAVCustomVideoProfile p;
    p.SetFrameWidth(c.width);
    p.SetFrameHeight(c.height);
    EXPECT_EQ(p.FrameSize(), c.size) << c.width << "x" << c.height;
  }
  EXPECT_EQ(FrameSizes.size(), 39u);
  // The table has 39 rows, indexed by TAVFrameSize value.
  EXPECT_STREQ(FrameSizes[static_cast<size_t>(TAVFrameSize::fsHd480)].Name, "hd480(852x480)");
}

TEST_F(ProfileModelTest, ValuesOutsideAnEnumerationAreAssertions) {
  TAVCustomVideoProfile p;
  // 9 is outside the video encoders. The AssertionError's message names the source file, not just
  // the bad value.
  p.SetVideoEncoder(static_cast<TCustomVideoEncoder>(9));
  try {
    p.ApplyToConverter(conv);
    FAIL() << "no assertion";
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("profiles/AVProfile"), std::string::npos) << e.what();
  }
  // What came before the bad value stays set.
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "libfaac");
  EXPECT_FALSE(o.VideoOptions().VideoDisable());

  TAVCustomAudioProfile a;
  // Format 18 lies beyond F_MKV at 17, and audio encoder 8 lies beyond the eight entries; both
  // throw.
  a.SetFormat(static_cast<TCustomAVFormat>(18));
  EXPECT_THROW(a.ApplyToConverter(conv), AssertionError);
  a.SetFormat(TCustomAVFormat::F_NONE);
  a.SetAudioEncoder(static_cast<TCustomAudioEncoder>(8));
  EXPECT_THROW(a.ApplyToConverter(conv), AssertionError);

  // A frame rate outside the table sets no rate.
  TAVCustomVideoProfile r;
  // An out-of-table rate is not an assertion: the rate keeps its primed numerator 12, and the
  // shown value is 0.
  r.SetFrameRate(static_cast<TCustomFrameRate>(8));
  o.VideoOptions().FrameRate().Setnum(12);
  r.ApplyToConverter(conv);
  EXPECT_EQ(o.VideoOptions().FrameRate().num(), 12);
  EXPECT_EQ(r.GetFrameRateValue(), 0);
}

TEST_F(ProfileModelTest, ProfileListKeepsOrderMovesAndFrees) {
  TAVProfileList list;
  std::vector<TAVProfile*> made;
  for (const char* name : {"a", "b", "c", "d"}) {
    auto p = std::make_unique<TAVCustomAudioProfile>();
    p->SetDescription(name);
    // AddProfile takes ownership and returns a reference to the stored profile; these addresses
    // stay valid through the reordering below.
    made.push_back(&list.AddProfile(std::move(p)));
  }
  auto order = [&] {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += list.Profiles(i).Description();
    return s;
  };
  EXPECT_EQ(order(), "abcd");
  EXPECT_EQ(made[2]->GetIndex(), 2);
  EXPECT_EQ(made[2]->ProfileList(), &list);
  made[3]->SetIndex(-5);  // clamped to the first place
  EXPECT_EQ(order(), "dabc");
  made[3]->SetIndex(99);  // and to the last
  EXPECT_EQ(order(), "abcd");
  // Moving "a" from place 0 to place 2 in "abcd" gives "bcad": removed it leaves "bcd", and it is
  // inserted before "d".
  list.SetChildOrder(*made[0], 2);
  EXPECT_EQ(order(), "bcad");

  // made[2] is "c". Removal hands ownership back and detaches it, leaving the list pointer null
  // and the index -1.
  std::unique_ptr<TAVProfile> taken = list.RemoveProfile(*made[2]);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->ProfileList(), nullptr);
  EXPECT_EQ(taken->GetIndex(), -1);
  EXPECT_EQ(order(), "bad");
  // A profile not in the list gives null.
  EXPECT_EQ(list.RemoveProfile(*taken), nullptr);
  taken->SetIndex(0);  // not in a list: nothing happens
  // Re-adding appends at the end: "bad" becomes "badc".
  list.AddProfile(std::move(taken));
  EXPECT_EQ(order(), "badc");
  // With four profiles, index 4 is one past the end and throws.
  EXPECT_THROW(list.Profiles(4), AssertionError);
}

TEST_F(ProfileModelTest, ClearCustomProfilesLeavesTargetsAndPicturesInOrder) {
  TAVProfileList list;
  auto add = [&](std::unique_ptr<TAVProfile> p, const char* name) {
    p->SetDescription(name);
    list.AddProfile(std::move(p));
  };
  add(std::make_unique<TAVCustomVideoProfile>(), "v1");
  add(std::make_unique<TAVVcdProfile>(), "t1");
  add(std::make_unique<TAVCustomAudioProfile>(), "a1");
  add(std::make_unique<TAVImageProfile>(), "i1");
  add(std::make_unique<TAVCustomVideoProfile>(), "v2");
  add(std::make_unique<TAVDv50Profile>(), "t2");
  add(std::make_unique<TAVCustomAudioProfile>(), "a2");
  // Only the custom audio and video profiles go. The disc and image profiles keep their relative
  // order t1, i1, t2.
  list.ClearCustomProfiles();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Profiles(0).Description(), "t1");
  EXPECT_EQ(list.Profiles(1).Description(), "i1");
  EXPECT_EQ(list.Profiles(2).Description(), "t2");
}

TEST_F(ProfileModelTest, RegisteredClassesCanBeMadeByName) {
  // Eight classes in this order, each made by name with a matching ClassName. The H.264 preset
  // profile is not registered, so asking for it by name gives null.
  EXPECT_EQ(RegisteredProfileClasses(),
            (std::vector<std::string_view>{"TAVVcdProfile", "TAVSVcdProfile", "TAVDvdProfile", "TAVDvProfile",
                                           "TAVDv50Profile", "TAVImageProfile", "TAVCustomAudioProfile",
                                           "TAVCustomVideoProfile"}));
  for (std::string_view name : RegisteredProfileClasses()) {
    auto p = CreateRegisteredProfile(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->ClassName(), name);
  }
  EXPECT_EQ(CreateRegisteredProfile("TAVX264Profile"), nullptr);
}

TEST_F(ProfileModelTest, VideoProfileWrittenAndReadAtIndexThree) {
  test::TempDir dir;
  TAVCustomVideoProfile p;
  IPhoneLike(p);
  // A non-ASCII description with embedded quotes and a trailing space, an extension with a leading
  // space, and a quoted option holding a space all must come back unchanged.
  p.SetDescription("手机 \"quoted\" ");
  p.SetExtension(" .mp4");
  p.SetAudioBitrate(12.2);
  p.SetPass(2);
  p.Options().SetCommaText("maxrate=1000000,\"x264opts=a b\",qmin=3");
  {
    TIniFile ini(dir / "p.ini");
    p.WriteToIni(ini, 3);
    // UpdateFile writes the file. The block then ends the writer's life before a second TIniFile
    // reads the same path.
    ini.UpdateFile();
  }
  const TIniFile ini(dir / "p.ini");
  EXPECT_TRUE(ini.ReadBool("Profile", "IsVideo3", false));
  // Every key takes the index as a suffix, e.g. FrameRate3. The rate is stored as its enum
  // ordinal: r2997 is sixth after rOriginal, so "6".
  EXPECT_EQ(ini.ReadString("Profile", "FrameRate3", ""), "6");
  // Pass and FrameAspectRatio are not written, so they read back as 0 and AR_NONE, whatever p
  // held.
  EXPECT_FALSE(ini.ValueExists("Profile", "Pass3"));
  EXPECT_FALSE(ini.ValueExists("Profile", "FrameAspectRatio3"));

  TAVCustomVideoProfile back;
  back.ReadFromIni(ini, 3);
  EXPECT_EQ(back.Description(), p.Description());
  EXPECT_EQ(back.Extension(), p.Extension());
  EXPECT_EQ(back.Category(), p.Category());
  EXPECT_EQ(back.SampleRate(), p.SampleRate());
  EXPECT_EQ(back.AudioEncoder(), p.AudioEncoder());
  EXPECT_EQ(back.AudioChannels(), p.AudioChannels());
  EXPECT_DOUBLE_EQ(back.AudioBitrate(), 12.2);
  EXPECT_EQ(back.Format(), p.Format());
  EXPECT_EQ(back.Options(), p.Options());
  EXPECT_EQ(back.FrameWidth(), p.FrameWidth());
  EXPECT_EQ(back.FrameHeight(), p.FrameHeight());
  EXPECT_EQ(back.VideoEncoder(), p.VideoEncoder());
  EXPECT_EQ(back.FrameRate(), p.FrameRate());
  EXPECT_EQ(back.VideoBitrate(), p.VideoBitrate());
  EXPECT_EQ(back.Pass(), 0);
  EXPECT_EQ(back.FrameAspectRatio(), TAVAspectRatio::AR_NONE);
}

TEST_F(ProfileModelTest, ReadingKeepsCurrentValuesForMissingKeysAndReplacesOutOfRangeOnes) {
  test::TempDir dir;
  {
    TIniFile ini(dir / "p.ini");
    // Values are written raw as strings, so the reader meets forms that WriteToIni never makes.
    ini.WriteString("Profile", "Description0", "odd");
    ini.WriteString("Profile", "AudioEncoder0", "8");
    ini.WriteString("Profile", "Format0", "-1");
    ini.WriteString("Profile", "AudioChannels0", "2");
    ini.WriteString("Profile", "VideoEncoder0", "200");
    ini.WriteString("Profile", "FrameRate0", "8");
    ini.WriteString("Profile", "AudioBitrate0", "12,2");
    ini.WriteString("Profile", "SampleRate0", "$AC44");
    ini.WriteString("Profile", "VideoBitrate0", "lots");
    ini.UpdateFile();
  }
  const TIniFile ini(dir / "p.ini");
  TAVCustomVideoProfile p;
  p.SetCategory("kept");
  p.SetVideoBitrate(768);
  p.SetAudioEncoder(TCustomAudioEncoder::MP3);
  // Missing keys keep the current values (Category, and VideoBitrate since "lots" does not parse).
  // Out-of-range ordinals take the enumeration's first member: encoder 8 becomes AAC, format -1
  // F_NONE, video encoder 200 H263, rate 8 rOriginal, and channels 2 mono1.
  p.ReadFromIni(ini, 0);
  EXPECT_EQ(p.Description(), "odd");
  EXPECT_EQ(p.Category(), "kept");
  EXPECT_EQ(p.AudioEncoder(), TCustomAudioEncoder::AAC);
  EXPECT_EQ(p.Format(), TCustomAVFormat::F_NONE);
  EXPECT_EQ(p.AudioChannels(), TCustomAudioChannels::mono1);
  EXPECT_EQ(p.VideoEncoder(), TCustomVideoEncoder::H263);
  EXPECT_EQ(p.FrameRate(), TCustomFrameRate::rOriginal);
  // "12,2" with a comma as decimal mark still reads as 12.2.
  EXPECT_DOUBLE_EQ(p.AudioBitrate(), 12.2);
  // "$AC44" is read as a hexadecimal number, 44100.
  EXPECT_EQ(p.SampleRate(), 44100);
  EXPECT_EQ(p.VideoBitrate(), 768);
}

}  // namespace
