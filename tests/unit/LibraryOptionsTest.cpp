// Library options by name on a converter's templates, and handing them to the contexts a run opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include "engine/AVConverter.h"
#include "host/RecordingHost.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

// Tests how a TAVConverter takes library options by name: SetLibraryOption finds the template that
// knows the name (video or audio codec context, or the format and scaler ones), sets the value
// there and records the name, returning 0, or -1 when the name is unknown or the value is bad, and
// throwing Error for names it refuses. ApplyTemplateOptions then copies the remembered options
// from a template onto a new codec context, keeping only those that match the media and direction
// flags. Encoder private options are held apart and given out per encoder by PrivateOptionsFor. A
// RecordingHost installed through ScopedHost collects the warnings and errors of each call.
struct CodecContextFree {
  // avcodec_free_context takes the pointer's address so it can null it; the local copy is the one
  // cleared, which is enough because the owning unique_ptr is being destroyed.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

struct DictFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
using DictPtr = std::unique_ptr<AVDictionary, DictFree>;

class LibraryOptionsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the host exists and is installed before the
  // converter is given it, and the converter is destroyed first.
  RecordingHost host;
  ScopedHost scoped{host};
  TAVConverter conv{&host};

  AVCodecContext* Template(int index) const { return conv.Templates().Codec(index); }
};

TEST_F(LibraryOptionsTest, VideoBitRateReachesTheVideoTemplateOnly) {
  // Read first so that the test shows b left the audio template's rate untouched, whatever that
  // default is.
  const int64_t audio_before = Template(kAudioTemplate)->bit_rate;
  EXPECT_EQ(conv.SetLibraryOption("b", "1150000"), 0);
  EXPECT_EQ(Template(kVideoTemplate)->bit_rate, 1150000);
  EXPECT_EQ(Template(kAudioTemplate)->bit_rate, audio_before);
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(LibraryOptionsTest, AudioBitRateNameReachesTheAudioTemplateOnly) {
  const int64_t video_before = Template(kVideoTemplate)->bit_rate;
  EXPECT_EQ(conv.SetLibraryOption("ab", "128000"), 0);
  EXPECT_EQ(Template(kAudioTemplate)->bit_rate, 128000);
  EXPECT_EQ(Template(kVideoTemplate)->bit_rate, video_before);

  // Handed over, it reaches an audio encoder and leaves a video encoder at the default.
  CodecContextPtr audio(avcodec_alloc_context3(nullptr));
  // The audio and encoding flags select which remembered options are copied; ab is one of them, so
  // the context gets 128000.
  conv.ApplyTemplateOptions(audio.get(), Template(kAudioTemplate), kOptAudio | kOptEncoding);
  EXPECT_EQ(audio->bit_rate, 128000);
  CodecContextPtr video(avcodec_alloc_context3(nullptr));
  conv.ApplyTemplateOptions(video.get(), Template(kVideoTemplate), kOptVideo | kOptEncoding);
  EXPECT_EQ(video->bit_rate, video_before);
}

TEST_F(LibraryOptionsTest, RememberedOptionsAreHandedToMatchingContexts) {
  ASSERT_EQ(conv.SetLibraryOption("g", "37"), 0);
  ASSERT_EQ(conv.SetLibraryOption("b", "900000"), 0);

  CodecContextPtr video(avcodec_alloc_context3(nullptr));
  // Checked first so that the later 37 can only have come from the hand-over.
  ASSERT_NE(video->gop_size, 37);
  conv.ApplyTemplateOptions(video.get(), Template(kVideoTemplate), kOptVideo | kOptEncoding);
  EXPECT_EQ(video->gop_size, 37);
  EXPECT_EQ(video->bit_rate, 900000);

  // A group size is a video encoding option: an audio hand-over does not carry it.
  CodecContextPtr audio(avcodec_alloc_context3(nullptr));
  const int gop_before = audio->gop_size;
  // The video template is handed over with audio flags: b is copied because it is an audio option
  // too, while g is left out.
  conv.ApplyTemplateOptions(audio.get(), Template(kVideoTemplate), kOptAudio | kOptEncoding);
  EXPECT_EQ(audio->gop_size, gop_before);
  EXPECT_EQ(audio->bit_rate, 900000);  // "b" is an audio option as well
}

TEST_F(LibraryOptionsTest, FormatAndScalerOptionsAreFoundOnTheirTemplates) {
  EXPECT_EQ(conv.SetLibraryOption("probesize", "5000000"), 0);
  EXPECT_EQ(conv.SetLibraryOption("sws_flags", "bilinear"), 0);
  // IndexOf returns -1 for a name that is absent, so these checks show both names were recorded.
  const TStringList& names = conv.Templates().OptNames();
  EXPECT_GE(names.IndexOf("probesize"), 0);
  EXPECT_GE(names.IndexOf("sws_flags"), 0);
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(LibraryOptionsTest, UnknownNamesAreIgnoredSilently) {
  for (const char* name : {"no_such_option_anywhere", "vno_such_option", "a", ""}) {
    EXPECT_EQ(conv.SetLibraryOption(name, "1"), -1) << name;
  }
  EXPECT_TRUE(host.Errors().empty());
  EXPECT_TRUE(conv.Templates().OptNames().Empty());
}

TEST_F(LibraryOptionsTest, BadValueForAKnownOptionIsAWarning) {
  const int gop_before = Template(kVideoTemplate)->gop_size;
  // A known name with a value that cannot be parsed returns -1 like an unknown one, but also
  // raises one warning, leaves the template as it was and is not recorded.
  EXPECT_EQ(conv.SetLibraryOption("g", "abc"), -1);
  EXPECT_EQ(host.Warnings(), std::vector<std::string>{"Invalid value for Option!"});
  EXPECT_TRUE(host.Errors().empty());
  EXPECT_EQ(Template(kVideoTemplate)->gop_size, gop_before);
  EXPECT_TRUE(conv.Templates().OptNames().Empty());
}

TEST_F(LibraryOptionsTest, EncoderPrivateOptionsAreKeptForThatEncoder) {
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  // libx264 is an optional part of a library build, so the test is skipped rather than failed
  // without it.
  if (!x264) GTEST_SKIP() << "libx264 encoder not available";
  EXPECT_EQ(conv.SetLibraryOption("preset", "veryfast"), 0);
  EXPECT_EQ(conv.SetLibraryOption("crf", "23"), 0);
  EXPECT_TRUE(host.Errors().empty());

  // DictPtr takes over the dictionary returned; preset and crf belong to libx264 alone, not to the
  // codec context.
  DictPtr opts(conv.Templates().PrivateOptionsFor(x264));
  ASSERT_NE(opts, nullptr);
  const AVDictionaryEntry* preset = av_dict_get(opts.get(), "preset", nullptr, 0);
  ASSERT_NE(preset, nullptr);
  EXPECT_STREQ(preset->value, "veryfast");
  EXPECT_NE(av_dict_get(opts.get(), "crf", nullptr, 0), nullptr);

  // An encoder without such options gets none of them.
  const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  ASSERT_NE(mpeg4, nullptr);
  // av_dict_get returns null on a null dictionary, so this check holds whether or not a dictionary
  // came back.
  DictPtr none(conv.Templates().PrivateOptionsFor(mpeg4));
  EXPECT_EQ(av_dict_get(none.get(), "preset", nullptr, 0), nullptr);
}

// Options that would load code, reach the network, widen the protocols or name files are refused
// by name, with the reason; nothing of them reaches a template.
struct RefusedCase {
  const char* name;
  const char* value;
  const char* reason;
};

// Each refused name throws Error instead of returning -1: what() names the option and Reason()
// gives the cause. X264-Params with CqmFile, the quoted 'stats' and no-stats are refused like
// their plain forms, so letter case, quotes and a no- prefix do not change the verdict.
TEST_F(LibraryOptionsTest, OptionsThatOpenThingsAreRefused) {
  const RefusedCase cases[] = {
      {"omx_libname", "/tmp/evil.so", "it loads a shared object"},
      {"protocol_whitelist", "file,http,tcp", "it changes which protocols may open files"},
      {"headers", "X-A: b", "it is meant for network connections"},
      {"protocol_opts", "protocol_whitelist=http", "it hands options to the files a muxer opens by itself"},
      {"passlogfile", "/tmp/elsewhere", "it names a file"},
      {"stats", "/tmp/elsewhere.log", "it names a file"},
      {"segment_list", "/tmp/list.m3u8", "it names a file"},
      {"x264-params", "keyint=50:stats=/tmp/x.log", "its parameter \"stats\" names a file"},
      {"x264opts", "dump_yuv=/tmp/raw.yuv", "its parameter \"dump_yuv\" names a file"},
      {"x265-params", "csv=/tmp/x.csv", "its parameter \"csv\" names a file"},
      {"X264-Params", "CqmFile=/tmp/m.cfg", "its parameter \"CqmFile\" names a file"},
      {"x264-params", "keyint=50:'stats'=/tmp/x.log", "its parameter \"stats\" names a file"},
      {"x264-params", "no-stats=1", "its parameter \"no-stats\" names a file"},
  };
  for (const RefusedCase& c : cases) {
    try {
      conv.SetLibraryOption(c.name, c.value);
      // Reached only when the call returned instead of throwing.
      ADD_FAILURE() << c.name << "=" << c.value << " was taken";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("The library option \"") + c.name + "\" is not taken");
      EXPECT_EQ(e.Reason(), c.reason) << c.name;
    }
  }
  EXPECT_TRUE(conv.Templates().OptNames().Empty());
  // av_dict_count gives 0 for a null dictionary as well, so this shows that no private option was
  // kept either.
  EXPECT_EQ(av_dict_count(DictPtr(conv.Templates().PrivateOptionsFor(avcodec_find_encoder_by_name("libx264"))).get()), 0);
}

TEST_F(LibraryOptionsTest, ParameterListsWithoutFilesAreTaken) {
  if (!avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "libx264 encoder not available";
  EXPECT_EQ(conv.SetLibraryOption("x264-params", "keyint=50:bframes=2:ref=3"), 0);
  EXPECT_EQ(conv.SetLibraryOption("x264opts", "no-fast-pskip"), 0);
  EXPECT_TRUE(host.Errors().empty());
}

}  // namespace
