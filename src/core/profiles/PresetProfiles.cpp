// The fixed-recipe profiles: disc and tape targets by television norm, picture sequences, and the
// H.264 encoder presets. Their option lines carry the names and values of the library generation
// the recipes were written for; the engine's option translation hands each to its current home.
#include <fmt/format.h>

#include "engine/AVConverter.h"
#include "profiles/AVProfile.h"

namespace tidefin {

namespace {

// Pixel formats by the libraries' numbers.
constexpr int kYuv420p = 0;
// Only these three values are used, by the DV and DV50 profiles.
constexpr int kYuv422p = 4;
constexpr int kYuv411p = 7;

// These are the norm tests of the norm-dependent profiles. Film goes with NTSC, and any other
// target value falls into neither branch, so the norm-specific settings are then left as they are.
bool IsPal(TAVTarget t) { return t == TAVTarget::pal; }
bool IsNtscOrFilm(TAVTarget t) { return t == TAVTarget::ntsc || t == TAVTarget::film; }

// One row of H.264 settings; nullptr cells are not set.
struct X264Row {
  // Each field is the text value of the advanced option with the same name, set by
  // TAVX264Profile::ApplyToConverter. A row leaves a field null where its preset keeps the
  // converter's current value.
  const char* partitions;
  const char* me_method;
  const char* subq;
  const char* me_range;
  const char* b_strategy;
  const char* bf;
  const char* refs;
  const char* directpred;
  const char* trellis;
  // Only the lossless rows set this, all of them to 0; the other rows leave it unset.
  const char* cqp;
  const char* flags2;
  const char* wpredp;
};

// This partition set is shared by the basic, SlowFirstPass, Common and HighQuality rows.
constexpr const char* kAll = "+parti8x8+parti4x4+partp8x8+partb8x8";
// This is the partition set of the LosslessSlow, LosslessSlower and LosslessMax rows; it differs
// from the LosslessMedium row only in the sign of parti8x8.
constexpr const char* kLossless = "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8";

// Indexed by TPreset.
const X264Row kX264Rows[] = {
    /* basic */ {kAll, "hex", "7", "16", "1", "3", "3", "1", "1", nullptr,
                 "+mixed_refs+wpred+dct8x8+fastpskip+mbtree", "2"},
    /* FastFirstPass */ {"-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", "dia", "2", "16", "1", "3", "1", "3", "0",
                         nullptr, "-bpyramid-wpred-mixed_refs-dct8x8+fastpskip+mbtree", "2"},
    /* SlowFirstPass */ {kAll, "hex", "6", "16", "2", "3", "1", "3", "0", nullptr, "+wpred+dct8x8+fastpskip+mbtree", "2"},
    /* Common */ {kAll, "hex", "6", "16", "1", "3", "2", "3", "0", nullptr, "+wpred+dct8x8+fastpskip+mbtree", "2"},
    /* HighQuality */ {kAll, "umh", "8", "16", "2", "3", "4", "3", "1", nullptr,
                       "+wpred+mixed_refs+dct8x8+fastpskip+mbtree", "2"},
    /* Best */ {"+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8", "tesa", "10", "24", "2", "3", "16", "3", "2", nullptr,
                "+wpred+mixed_refs+dct8x8-fastpskip+mbtree", "2"},
    /* LosslessFast */ {"-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", "hex", "3", "16", "1", nullptr, nullptr, "1",
                        nullptr, "0", "+fastpskip+mbtree", "0"},
    /* LosslessMedium */ {"-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "hex", "5", "16", "1", nullptr, nullptr, "1",
                          nullptr, "0", "+fastpskip+mbtree", "2"},
    /* LosslessSlow */ {kLossless, "umh", "6", "16", "1", nullptr, "2", "1", nullptr, "0", "+dct8x8+fastpskip+mbtree", "2"},
    /* LosslessSlower */ {kLossless, "umh", "8", "16", "1", nullptr, "4", "1", nullptr, "0",
                          "+mixed_refs+dct8x8+fastpskip+mbtree", "2"},
    /* LosslessMax */ {kLossless, "esa", "8", "16", "1", nullptr, "16", "1", nullptr, "0",
                       "+mixed_refs+dct8x8+fastpskip+mbtree", "2"},
};
// Rows are found by the preset's numeric value, so their order must follow the preset names. This
// check catches a row added or removed on one side only, not two rows that are swapped.
static_assert(std::size(kX264Rows) == std::size(kPresetValueNames));

}  // namespace

// ---- TAVTargetProfile ----

const PropList& TAVTargetProfile::Published() const {
  using C = TAVTargetProfile;
  // The list is built once, on the first call, and shared by every object of the class: the base
  // properties, followed by Target.
  static const PropList props = [this] {
    PropList all = TAVProfile::Published();
    all.push_back(prop::Enumeration<C>("Target", &C::Target, &C::SetTarget, kTargetValueNames, 0));
    return all;
  }();
  return props;
}

// Picks the frame size for the norm and sets the codec option g to 15 for PAL, or to 18 for NTSC
// and film. Any other target gets neither a size nor g.
void TAVTargetProfile::ApplyNormSize(TAVConverter& converter, int pal_width, int pal_height, int ntsc_width,
                                     int ntsc_height) const {
  TAVConvertOptions& o = converter.ConvertOptions();
  if (IsPal(Target())) {
    o.VideoOptions().SetFrameWidth(pal_width);
    o.VideoOptions().SetFrameHeight(pal_height);
    o.CodecOptions().Add("g=15");
  } else if (IsNtscOrFilm(Target())) {
    o.VideoOptions().SetFrameWidth(ntsc_width);
    o.VideoOptions().SetFrameHeight(ntsc_height);
    o.CodecOptions().Add("g=18");
  }
}

void TAVTargetProfile::ApplyNormFrameRate(TAVConverter& converter) const {
  // The target's numeric value indexes TargetFrameRates directly, so the norms in the enumeration
  // must match that table's order; a value of 1, for example, takes the second entry's num/den.
  const auto norm = static_cast<size_t>(Target());
  if (norm >= TargetFrameRates.size()) return;  // not a norm: nothing to index
  converter.ConvertOptions().VideoOptions().ChooseFrameRate(TargetFrameRates[norm].num, TargetFrameRates[norm].den);
}

// ---- VCD ----

TAVVcdProfile::TAVVcdProfile() {
  // The description is the text that FindProfile matches against.
  SetDescription("VCD");
  SetExtension(".mpg");
}

// Sets the codec names and the container, then the norm size, then fixed rates. maxrate and
// minrate both equal the 1150000 set as the video bitrate. The norm's frame rate is set last.
bool TAVVcdProfile::ApplyToConverter(TAVConverter& converter) {
  TAVConvertOptions& o = converter.ConvertOptions();
  o.VideoOptions().SetEncoderVideoCodecName("mpeg1video");
  o.AudioOptions().SetEncoderAudioCodecName("mp2");
  o.SetOutputFormat("vcd");
  ApplyNormSize(converter, 352, 288, 352, 240);
  o.VideoOptions().SetBitrate(1150000);
  o.AudioOptions().SetBitrate(224000);
  o.SetAdvancedOption("maxrate", "1150000");
  o.SetAdvancedOption("minrate", "1150000");
  o.SetAdvancedOption("bufsize", "327680");
  o.SetAdvancedOption("packetsize", "2324");
  o.SetAdvancedOption("muxrate", "1411200");
  o.AudioOptions().SetAudioSampleRate(44100);
  o.AudioOptions().SetAudioChannels(2);
  o.MuxerOptions().SetMuxPreload(0.44f);
  ApplyNormFrameRate(converter);
  return true;
}

// ---- SVCD ----

TAVSVcdProfile::TAVSVcdProfile() {
  SetDescription("SVCD");
  SetExtension(".mpg");
}

// Unlike VCD, minrate here is 0 and maxrate, 2516000, lies above the 2040000 bitrate; the channel
// count and mux preload are not set here.
bool TAVSVcdProfile::ApplyToConverter(TAVConverter& converter) {
  TAVConvertOptions& o = converter.ConvertOptions();
  o.VideoOptions().SetEncoderVideoCodecName("mpeg2video");
  o.AudioOptions().SetEncoderAudioCodecName("mp2");
  o.SetOutputFormat("svcd");
  ApplyNormSize(converter, 480, 576, 480, 480);
  o.VideoOptions().SetBitrate(2040000);
  o.AudioOptions().SetBitrate(224000);
  o.SetAdvancedOption("maxrate", "2516000");
  o.SetAdvancedOption("minrate", "0");
  o.SetAdvancedOption("bufsize", "1835008");
  o.SetAdvancedOption("flags", "+scan_offset");
  o.SetAdvancedOption("packetsize", "2324");
  o.AudioOptions().SetAudioSampleRate(44100);
  ApplyNormFrameRate(converter);
  return true;
}

// ---- DVD ----

TAVDvdProfile::TAVDvdProfile() {
  SetDescription("DVD");
  SetExtension(".vob");
}

// These are the same steps as SVCD, with AC-3 audio at 48000 Hz, the DVD container, a 2048 packet
// size and a muxrate.
bool TAVDvdProfile::ApplyToConverter(TAVConverter& converter) {
  TAVConvertOptions& o = converter.ConvertOptions();
  o.VideoOptions().SetEncoderVideoCodecName("mpeg2video");
  o.AudioOptions().SetEncoderAudioCodecName("ac3");
  o.SetOutputFormat("dvd");
  ApplyNormSize(converter, 720, 576, 720, 480);
  o.VideoOptions().SetBitrate(6000000);
  o.AudioOptions().SetBitrate(448000);
  o.SetAdvancedOption("maxrate", "9000000");
  o.SetAdvancedOption("minrate", "0");
  o.SetAdvancedOption("bufsize", "1835008");
  o.SetAdvancedOption("packetsize", "2048");
  o.SetAdvancedOption("muxrate", "10080000");
  o.AudioOptions().SetAudioSampleRate(48000);
  ApplyNormFrameRate(converter);
  return true;
}

// ---- DV ----

TAVDvProfile::TAVDvProfile() {
  SetDescription("DV");
  SetExtension(".dv");
}

bool TAVDvProfile::ApplyToConverter(TAVConverter& converter) {
  // No codec names: the DV container's own video and audio codecs.
  TAVConvertOptions& o = converter.ConvertOptions();
  o.SetOutputFormat("dv");
  // DV keeps the width at 720 for both norms. Only the height and pixel format differ: 576 with
  // kYuv420p for PAL, and 480 with kYuv411p for NTSC and film.
  if (IsPal(Target())) {
    o.VideoOptions().SetFrameWidth(720);
    o.VideoOptions().SetFrameHeight(576);
    o.VideoOptions().SetFramePixFormat(kYuv420p);
  } else if (IsNtscOrFilm(Target())) {
    o.VideoOptions().SetFrameWidth(720);
    o.VideoOptions().SetFrameHeight(480);
    o.VideoOptions().SetFramePixFormat(kYuv411p);
  }
  o.AudioOptions().SetAudioSampleRate(48000);
  o.AudioOptions().SetAudioChannels(2);
  ApplyNormFrameRate(converter);
  return true;
}

TAVDv50Profile::TAVDv50Profile() {
  SetDescription("DV50");
  SetExtension(".dv");
}

// Sets only the pixel format and the norm's frame rate; the size, container and audio are not
// touched here.
bool TAVDv50Profile::ApplyToConverter(TAVConverter& converter) {
  converter.ConvertOptions().VideoOptions().SetFramePixFormat(kYuv422p);
  ApplyNormFrameRate(converter);
  return true;
}

// ---- pictures ----

TAVImageProfile::TAVImageProfile() { SetDescription("Image Sequence Profile"); }

const PropList& TAVImageProfile::Published() const {
  using C = TAVImageProfile;
  // As with the target profile, one list serves the whole class and is built on the first call.
  static const PropList props = [this] {
    PropList all = TAVProfile::Published();
    all.push_back(prop::Enumeration<C>("ImageType", &C::ImageType, &C::SetImageType, kImageTypeValueNames));
    return all;
  }();
  return props;
}

bool TAVImageProfile::ApplyToConverter(TAVConverter& converter) {
  // The container and the encoder follow the target's name ("clip1.jpg"); ImageType is kept with
  // the profile only.
  converter.ConvertOptions().SetEncoderThreadCount(1);
  return true;
}

// ---- H.264 presets ----

TAVX264Profile::TAVX264Profile() {
  SetDescription("H264 Profile");
  SetExtension(".mp4");
}

const PropList& TAVX264Profile::Published() const {
  using C = TAVX264Profile;
  static const PropList props = [this] {
    PropList all = TAVProfile::Published();
    all.push_back(prop::Enumeration<C>("preset", &C::preset, &C::Setpreset, kPresetValueNames));
    return all;
  }();
  return props;
}

// Sets eleven options that are the same for every preset, interleaved with the row's cells in the
// struct's order. A null cell skips its option: a lossless row never sets bf or trellis, and a
// lossy row never sets cqp.
bool TAVX264Profile::ApplyToConverter(TAVConverter& converter) {
  const auto index = static_cast<size_t>(preset());
  // A preset value past the end of the table sets nothing but still returns true.
  if (index >= std::size(kX264Rows)) return true;  // not a preset: nothing to set
  const X264Row& row = kX264Rows[index];
  TAVConvertOptions& o = converter.ConvertOptions();
  // Where the row's cell is null, an option already set on the converter keeps its value.
  auto set = [&o](const char* name, const char* value) {
    if (value) o.SetAdvancedOption(name, value);
  };
  set("coder", "1");
  set("flags", "+loop");
  set("cmp", "+chroma");
  set("partitions", row.partitions);
  set("me_method", row.me_method);
  set("subq", row.subq);
  set("me_range", row.me_range);
  set("g", "250");
  set("keyint_min", "25");
  set("sc_threshold", "40");
  set("i_qfactor", "0.71");
  set("b_strategy", row.b_strategy);
  set("qcomp", "0.6");
  set("qmin", "10");
  set("qmax", "51");
  set("qdiff", "4");
  set("bf", row.bf);
  set("refs", row.refs);
  set("directpred", row.directpred);
  set("trellis", row.trellis);
  set("cqp", row.cqp);
  set("flags2", row.flags2);
  set("wpredp", row.wpredp);
  return true;
}

}  // namespace tidefin
