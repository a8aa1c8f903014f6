// Option lines of the older library generation reaching the current libraries, encoders chosen by
// name (old names, our own AMR-NB encoder), and the encoder fitting rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include "engine/AVConverter.h"
#include "engine/AmrNbEncoder.h"
#include "engine/EncoderFit.h"
#include "engine/EncoderNames.h"
#include "engine/ImageSequence.h"
#include "engine/LibraryOptions.h"
#include "host/RecordingHost.h"

using namespace tidefin;

namespace {

// One row gives an old option name and value and the current options expected, in order; an empty
// list means the line is dropped.
struct TranslationCase {
  const char* name;
  const char* value;
  std::vector<TranslatedOption> expected;
};

// Lets gtest print a row as name=value in failure output instead of raw bytes.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name << "=" << c.value; }

class Translation : public ::testing::TestWithParam<TranslationCase> {};

// The sizes are compared with ASSERT first, so the loop never indexes past the shorter list. Each
// entry is then compared by name, value and only_template.
TEST_P(Translation, GivesTheCurrentOptions) {
  const TranslationCase& c = GetParam();
  const std::vector<TranslatedOption> got = TranslateOption(c.name, c.value);
  ASSERT_EQ(got.size(), c.expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, c.expected[i].name) << i;
    EXPECT_EQ(got[i].value, c.expected[i].value) << i;
    EXPECT_EQ(got[i].only_template, c.expected[i].only_template) << i;
  }
}

// In these rows maxrate is limited to the video template. In "+loop-alt+naq+mv0", +loop stays in
// flags, naq and mv0 move to mpv_flags, and -alt becomes alternate_scan 0, in that order.
// Partition names lose their prefix and are joined by commas, and all minus gives "none". cqp -1,
// me_method phods and others left with no meaning yield nothing, while epzs yields two options.
// Threads are capped at 64, "auto" passes through, and " 65" shows a case-insensitive name and a
// trimmed value.
INSTANTIATE_TEST_SUITE_P(
    Lines, Translation,
    ::testing::Values(
        // Unchanged names, with the video-only rule of the bit-rate options.
        TranslationCase{"g", "15", {{"g", "15"}}},
        TranslationCase{"maxrate", "1150000", {{"maxrate", "1150000", kVideoTemplate}}},
        TranslationCase{"packetsize", "2324", {{"packetsize", "2324"}}},
        TranslationCase{"flags", "+loop", {{"flags", "+loop"}}},
        TranslationCase{"flags", "bitexact", {{"flags", "bitexact"}}},
        // Flags that moved to encoders.
        TranslationCase{"flags", "+scan_offset", {{"scan_offset", "1"}}},
        TranslationCase{"flags", "+loop-alt+naq+mv0", {{"flags", "+loop"}, {"mpv_flags", "+naq+mv0"}, {"alternate_scan", "0"}}},
        TranslationCase{"flags2",
                        "+mixed_refs+wpred+dct8x8+fastpskip+mbtree",
                        {{"mixed-refs", "1"}, {"weightb", "1"}, {"8x8dct", "1"}, {"fast-pskip", "1"}, {"mbtree", "1"}}},
        TranslationCase{"flags2",
                        "-bpyramid-wpred+fast",
                        {{"flags2", "+fast"}, {"b-pyramid", "none"}, {"weightb", "0"}}},
        // Renamed options and values in an old notation.
        TranslationCase{"directpred", "3", {{"direct-pred", "3"}}},
        TranslationCase{"cqp", "0", {{"qp", "0"}}},
        TranslationCase{"cqp", "-1", {}},
        TranslationCase{"partitions", "+parti8x8+parti4x4+partp8x8+partb8x8", {{"partitions", "i8x8,i4x4,p8x8,b8x8"}}},
        TranslationCase{"partitions", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", {{"partitions", "none"}}},
        TranslationCase{"partitions", "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", {{"partitions", "i4x4,p8x8"}}},
        TranslationCase{"partitions", "all", {{"partitions", "all"}}},
        TranslationCase{"me_method", "umh", {{"motion-est", "umh"}}},
        TranslationCase{"me_method", "epzs", {{"motion-est", "dia"}, {"motion_est", "epzs"}}},
        TranslationCase{"me_method", "phods", {}},
        TranslationCase{"nr", "200", {{"noise_reduction", "200"}}},
        // Codec threads stay within what an option set may ask for.
        TranslationCase{"threads", "8", {{"threads", "8"}}},
        TranslationCase{"threads", "auto", {{"threads", "auto"}}},
        TranslationCase{"threads", "99999", {{"threads", "64"}}},
        TranslationCase{"Threads", " 65", {{"threads", "64"}}}));

// The converter is bound to the recording host, so anything SetLibraryOption reports there can be
// checked.
class LibraryHomes : public ::testing::Test {
 protected:
  RecordingHost host;
  ScopedHost scoped{host};
  TAVConverter conv{&host};

  // Asks the converter's templates for the private options they would pass to one encoder, and
  // returns one option's value: "" if it is absent, or "(no encoder)" if this library build lacks
  // the encoder. The value is copied before av_dict_free, because the entry points into the
  // dictionary.
  std::string PrivateOf(const char* encoder, const char* option) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec) return "(no encoder)";
    AVDictionary* d = conv.Templates().PrivateOptionsFor(codec);
    const AVDictionaryEntry* e = av_dict_get(d, option, nullptr, 0);
    std::string value = e ? e->value : "";
    av_dict_free(&d);
    return value;
  }
};

TEST_F(LibraryHomes, MovedOptionsReachTheirEncodersAndMuxers) {
  // SetLibraryOption returns 0 for an accepted line, and the moved flag must land among
  // mpeg2video's private options.
  EXPECT_EQ(conv.SetLibraryOption("flags", "+scan_offset"), 0);
  EXPECT_EQ(PrivateOf("mpeg2video", "scan_offset"), "1");
  EXPECT_EQ(conv.SetLibraryOption("flags2", "+mixed_refs+wpred+dct8x8+fastpskip+mbtree"), 0);
  EXPECT_EQ(conv.SetLibraryOption("partitions", "+parti8x8+parti4x4+partp8x8+partb8x8"), 0);
  EXPECT_EQ(conv.SetLibraryOption("directpred", "1"), 0);
  EXPECT_EQ(conv.SetLibraryOption("cqp", "0"), 0);
  EXPECT_EQ(conv.SetLibraryOption("me_method", "hex"), 0);
  // The x264 checks run only when the linked library provides libx264.
  if (avcodec_find_encoder_by_name("libx264")) {
    EXPECT_EQ(PrivateOf("libx264", "mixed-refs"), "1");
    EXPECT_EQ(PrivateOf("libx264", "weightb"), "1");
    EXPECT_EQ(PrivateOf("libx264", "partitions"), "i8x8,i4x4,p8x8,b8x8");
    EXPECT_EQ(PrivateOf("libx264", "direct-pred"), "1");
    EXPECT_EQ(PrivateOf("libx264", "qp"), "0");
    EXPECT_EQ(PrivateOf("libx264", "motion-est"), "hex");
    // Options translated for libx264 must not leak into another encoder's private options.
    EXPECT_EQ(PrivateOf("mpeg2video", "weightb"), "");
  }
  // Codec and format options that kept their names.
  EXPECT_EQ(conv.SetLibraryOption("mbd", "rd"), 0);
  EXPECT_EQ(conv.SetLibraryOption("level", "41"), 0);
  // Options that kept their names are set directly on the video codec template and the format
  // template fields.
  EXPECT_EQ(conv.Templates().Codec(kVideoTemplate)->level, 41);
  EXPECT_EQ(conv.Templates().Codec(kVideoTemplate)->mb_decision, FF_MB_DECISION_RD);
  EXPECT_EQ(conv.SetLibraryOption("packetsize", "2324"), 0);
  EXPECT_EQ(conv.Templates().Format()->packet_size, 2324u);
  EXPECT_EQ(conv.SetLibraryOption("muxrate", "1411200"), 0);
  // muxrate is a muxer private option, so it is looked up in the private options for the vcd
  // output format.
  const AVOutputFormat* vcd = av_guess_format("vcd", nullptr, nullptr);
  AVDictionary* d = conv.Templates().PrivateOptionsFor(vcd);
  ASSERT_NE(av_dict_get(d, "muxrate", nullptr, 0), nullptr);
  EXPECT_STREQ(av_dict_get(d, "muxrate", nullptr, 0)->value, "1411200");
  av_dict_free(&d);
  EXPECT_TRUE(host.Errors().empty());
}

// Lines dropped by translation return 0 without an error. An unknown flag still reaches the
// library, which refuses it: the call returns -1 and the host gets exactly one warning and no
// error.
TEST_F(LibraryHomes, ALineWithNoMeaningLeftIsTakenQuietly) {
  EXPECT_EQ(conv.SetLibraryOption("cqp", "-1"), 0);
  EXPECT_EQ(conv.SetLibraryOption("me_method", "log"), 0);
  EXPECT_TRUE(host.Errors().empty());
  // A flag no table and no library knows is still the library's to refuse.
  EXPECT_EQ(conv.SetLibraryOption("flags", "+no_such_flag"), -1);
  EXPECT_EQ(host.Warnings(), std::vector<std::string>{"Invalid value for Option!"});
  EXPECT_TRUE(host.Errors().empty());
}

// libfaac stands for libfaac when it exists and for the native aac encoder otherwise.
// libopencore_amrnb falls back to the own AMR-NB encoder only when the library lacks it.
// MakeOwnEncoder gives nothing for MP3, and unknown or empty names give AV_CODEC_ID_NONE.
TEST(EncoderNames, OldAndOwnNamesStandForEncodersHere) {
  const EncoderChoice faac = ChooseEncoder("libfaac");
  ASSERT_NE(faac.codec, nullptr);
  EXPECT_STREQ(faac.codec->name, avcodec_find_encoder_by_name("libfaac") ? "libfaac" : "aac");
  EXPECT_EQ(faac.id, AV_CODEC_ID_AAC);
  EXPECT_FALSE(faac.own);

  const EncoderChoice amr = ChooseEncoder("libopencore_amrnb");
  EXPECT_EQ(amr.id, AV_CODEC_ID_AMR_NB);
  EXPECT_EQ(amr.type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(amr.own, avcodec_find_encoder_by_name("libopencore_amrnb") == nullptr);
  if (amr.own) {
    EXPECT_NE(MakeOwnEncoder(amr.id), nullptr);
  }

  const EncoderChoice mp3 = ChooseEncoder("libmp3lame");
  ASSERT_NE(mp3.codec, nullptr);
  EXPECT_EQ(mp3.id, AV_CODEC_ID_MP3);

  EXPECT_EQ(ChooseEncoder("no_such_encoder").id, AV_CODEC_ID_NONE);
  EXPECT_EQ(ChooseEncoder("").id, AV_CODEC_ID_NONE);
  EXPECT_EQ(MakeOwnEncoder(AV_CODEC_ID_MP3), nullptr);
}

// 12200 gives mode 7, 7400 gives 4, 0 and 64000 give the top mode 7, and 1000 gives 0. Rates
// between modes fall to a lower mode: 10000 gives 6 and 5525 gives 1.
TEST(AmrNb, ModesFollowTheRequestedBitRate) {
  struct Case {
    int64_t rate;
    int mode;
  };
  for (const Case c : {Case{12200, 7}, Case{7400, 4}, Case{0, 7}, Case{1000, 0}, Case{64000, 7}, Case{10000, 6},
                       Case{5525, 1}}) {
    EXPECT_EQ(AmrNbEncoder::ModeFor(c.rate), c.mode) << c.rate;
  }
  EXPECT_EQ(AmrNbEncoder::ModeBitRate(4), 7400);
}

// Open forces 8000 Hz, signed 16-bit mono and 160-sample frames whatever rate was asked for, and
// keeps the bit rate. Each frame becomes one packet of 32 bytes in mode 7 or 20 in mode 4.
TEST(AmrNb, FramesBecomeStorageFormatPackets) {
  struct Case {
    int64_t bit_rate;
    int bytes;  // header byte + speech bits of the mode
    int mode;
  };
  for (const Case c : {Case{12200, 32, 7}, Case{7400, 20, 4}}) {
    AmrNbEncoder enc;
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    ctx->sample_rate = 44100;
    ctx->bit_rate = c.bit_rate;
    ASSERT_EQ(enc.Open(ctx), 0);
    EXPECT_EQ(ctx->sample_rate, 8000);
    EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(ctx->ch_layout.nb_channels, 1);
    EXPECT_EQ(ctx->frame_size, 160);
    EXPECT_EQ(ctx->bit_rate, c.bit_rate);

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_S16;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&frame->ch_layout, &mono);
    frame->sample_rate = 8000;
    frame->nb_samples = 160;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    // A square wave switching sign every 10 samples, so the encoder gets non-silent input.
    for (int i = 0; i < 160; ++i) samples[i] = static_cast<int16_t>((i % 20 < 10) ? 8000 : -8000);
    AVPacket* pkt = av_packet_alloc();
    // Before any frame is sent there is no packet yet, so EAGAIN is returned rather than an error.
    EXPECT_EQ(enc.ReceivePacket(pkt), AVERROR(EAGAIN));
    for (int n = 0; n < 3; ++n) {
      frame->pts = n * 160;
      // The last frame has only 100 samples, yet still gives a full-size packet with duration 160.
      if (n == 2) frame->nb_samples = 100;  // a short last frame
      ASSERT_EQ(enc.SendFrame(frame), 0);
      ASSERT_EQ(enc.ReceivePacket(pkt), 0);
      EXPECT_EQ(pkt->size, c.bytes);
      // The mode is read back from bits 3 to 6 of the packet's first byte.
      EXPECT_EQ(pkt->data[0] >> 3 & 0x0F, c.mode);
      EXPECT_EQ(pkt->pts, n * 160);
      EXPECT_EQ(pkt->duration, 160);
      av_packet_unref(pkt);
    }
    // A null frame starts the flush; after it no packet remains and further frames are refused
    // with AVERROR_EOF.
    ASSERT_EQ(enc.SendFrame(nullptr), 0);
    EXPECT_EQ(enc.ReceivePacket(pkt), AVERROR_EOF);
    EXPECT_EQ(enc.SendFrame(frame), AVERROR_EOF);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
}

// Digits just before the extension become a printf pattern starting at their value, and leading
// zeros set the width: clip007.png gives clip%03d.png from 7. Other % signs are doubled, so
// 100%1.tif gives 100%%%d.tif. A name whose last character before the extension is not a digit is
// not rewritten, and digits in a directory do not count.
TEST(ImageSequenceNames, NumberBeforeTheExtensionCountsOn) {
  struct Case {
    const char* name;
    bool rewritten;
    const char* pattern;
    int first;
  };
  const Case cases[] = {{"/out/clip1.jpg", true, "/out/clip%d.jpg", 1},
                        {"clip007.png", true, "clip%03d.png", 7},
                        {"/a%b/100%1.tif", true, "/a%%b/100%%%d.tif", 1},
                        {"2.bmp", true, "%d.bmp", 2},
                        {"/out/clip%03d.jpg", false, "", 0},
                        {"/out/clip.jpg", false, "", 0},
                        {"/out9/clip.jpg", false, "", 0}};
  for (const Case& c : cases) {
    std::string pattern;
    int first = 0;
    EXPECT_EQ(ImageSequencePattern(c.name, pattern, first), c.rewritten) << c.name;
    if (!c.rewritten) continue;
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_EQ(first, c.first);
  }
}

// DV fits the frame size: 720x480 forces 30000/1001 and turns YUV420P into YUV411P, while 720x576
// forces 25/1. YUV422P is kept for both, and 640x480 matches neither size and is left alone. The
// time base must follow as the inverse of the new rate.
TEST(EncoderFitting, DvTakesTheSystemOfItsFrameSize) {
  struct Case {
    int width;
    int height;
    AVPixelFormat in;
    AVRational rate;
    AVPixelFormat out;
    AVRational out_rate;
  };
  const Case cases[] = {
      {720, 480, AV_PIX_FMT_YUV420P, {25, 1}, AV_PIX_FMT_YUV411P, {30000, 1001}},
      {720, 576, AV_PIX_FMT_YUV420P, {30000, 1001}, AV_PIX_FMT_YUV420P, {25, 1}},
      {720, 576, AV_PIX_FMT_YUV422P, {25, 1}, AV_PIX_FMT_YUV422P, {25, 1}},
      {720, 480, AV_PIX_FMT_YUV422P, {24000, 1001}, AV_PIX_FMT_YUV422P, {30000, 1001}},
      {640, 480, AV_PIX_FMT_YUV420P, {25, 1}, AV_PIX_FMT_YUV420P, {25, 1}},  // no DV system: left alone
  };
  const AVCodec* dv = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  ASSERT_NE(dv, nullptr);
  for (const Case& c : cases) {
    AVCodecContext* enc = avcodec_alloc_context3(nullptr);
    enc->width = c.width;
    enc->height = c.height;
    enc->pix_fmt = c.in;
    enc->framerate = c.rate;
    enc->time_base = av_inv_q(c.rate);
    FitVideoEncoder(enc, dv);
    EXPECT_EQ(enc->pix_fmt, c.out) << c.width << "x" << c.height;
    EXPECT_EQ(av_cmp_q(enc->framerate, c.out_rate), 0) << c.width << "x" << c.height;
    EXPECT_EQ(av_cmp_q(enc->time_base, av_inv_q(c.out_rate)), 0);
    avcodec_free_context(&enc);
  }
}

// MJPEG turns YUV422P into the full-range YUVJ422P, but leaves YUV420P alone when
// strict_std_compliance allows unofficial formats.
TEST(EncoderFitting, MjpegTakesFullRangeUnlessUnofficialFormatsAreAllowed) {
  const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  ASSERT_NE(mjpeg, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(nullptr);
  enc->pix_fmt = AV_PIX_FMT_YUV422P;
  FitVideoEncoder(enc, mjpeg);
  EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUVJ422P);
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  FitVideoEncoder(enc, mjpeg);
  EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
  avcodec_free_context(&enc);
}

// For the dv muxer, an audio stream gets 480-sample frames (10 ms at 48000 Hz) and the format gets
// audio_preload 100000 microseconds. A video stream in dv and audio in avi leave both at 0.
TEST(EncoderFitting, DvSoundGoesInSmallPacketsAheadOfThePictures) {
  struct Case {
    const char* muxer;
    AVMediaType type;
    int frame_size;
    int64_t preload;
  };
  const Case cases[] = {{"dv", AVMEDIA_TYPE_AUDIO, 480, 100000},
                        {"dv", AVMEDIA_TYPE_VIDEO, 0, 0},
                        {"avi", AVMEDIA_TYPE_AUDIO, 0, 0}};
  for (const Case& c : cases) {
    AVFormatContext* oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, c.muxer, nullptr), 0);
    AVCodecContext* enc = avcodec_alloc_context3(nullptr);
    enc->codec_type = c.type;
    enc->sample_rate = 48000;
    FitEncoderToMuxer(enc, oc);
    EXPECT_EQ(enc->frame_size, c.frame_size) << c.muxer;
    EXPECT_EQ(oc->audio_preload, c.preload) << c.muxer;
    avcodec_free_context(&enc);
    avformat_free_context(oc);
  }
}

}  // namespace
