/*
 * Fills the name, codec, format, frame-rate and frame-size tables and implements the custom audio
 * and video profiles, the class registry and the owning profile list. Each table is indexed by the
 * ordinal of its enumeration, so value names, display texts and engine values of one entry share a
 * position. WriteToIni, ReadFromIni and ApplyToConverter of the video profile first run the audio
 * profile's version and then add to or override what it set. The list owns its profiles through
 * unique_ptr, and each profile keeps a back-pointer to its list that the list sets and clears, so
 * that SetIndex and GetIndex can reach it.
 */
#include "AVProfile.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "engine/AVConverter.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

// ---- tables ----

const std::array<const char*, 8> kAudioEncoderValueNames = {"AAC", "WMAV2",     "AC3", "MP2",
                                                            "MP3", "PCM_S16LE", "RA1", "AMR_NB"};
// The display texts of the audio encoders are the published value names themselves.
const std::array<const char*, 8> AudioEncoderNames = kAudioEncoderValueNames;
// Engine codec names in TCustomAudioEncoder order; ApplyToConverter indexes this table with the
// encoder's ordinal.
const std::array<const char*, 8> kAudioEncoderCodecs = {"libfaac",    "wmav2",    "ac3",      "mp2",
                                                        "libmp3lame", "pcm_s16le", "real_144", "libopencore_amrnb"};

// Video encoders: value names, display texts and engine codecs, all in TCustomVideoEncoder order.
const std::array<const char*, 9> kVideoEncoderValueNames = {"H263",       "H264",     "MPEG4", "WMV2", "MPEG2VIDEO",
                                                            "MSMPEGV3",   "RV20",     "XVID",  "FLV"};
const std::array<const char*, 9> VideoEncoderNames = kVideoEncoderValueNames;
const std::array<const char*, 9> kVideoEncoderCodecs = {"h263",    "libx264", "mpeg4",   "wmv2", "mpeg2video",
                                                        "msmpeg4", "rv20",    "libxvid", "flv"};

// Three tables indexed by TCustomAVFormat: value names, display texts and engine format names.
const std::array<const char*, 18> kFormatValueNames = {"F_NONE", "F_RM",  "F_MP4",  "F_ASF", "F_AVI", "F_3GP",
                                                       "F_3GP2", "F_FLV", "F_MOV",  "F_PSP", "F_IPOD", "F_SVCD",
                                                       "F_VCD",  "F_VOB", "F_DVD",  "F_WEBM", "F_AC3", "F_MKV"};
const std::array<const char*, 18> FormatNames = {"NONE", "RM",  "MP4", "ASF", "AVI",  "3GP",  "3GP2", "FLV", "MOV",
                                                 "PSP",  "IPOD", "SVCD", "VCD", "VOB", "DVD", "WEBM", "AC3", "MKV"};
// The engine name "" for F_NONE is never passed on, because ApplyToConverter sets no output format
// for F_NONE.
const std::array<const char*, 18> kFormatEngineNames = {"",    "rm",   "mp4",  "asf", "avi", "3gp",
                                                        "3g2", "flv",  "mov",  "psp", "ipod", "svcd",
                                                        "vcd", "vob",  "dvd",  "webm", "ac3", "matroska"};

const std::array<const char*, 8> kFrameRateValueNames = {"rOriginal", "r1499", "r20",   "r2397",
                                                         "r24",       "r25",   "r2997", "r30"};
// Display texts; GetFrameRateValue parses these as numbers, so each entry after "Original" must
// stay numeric.
const std::array<const char*, 8> FrameRateNames = {"Original", "14.99", "20", "23.97", "24", "25", "29.97", "30"};
// Rates as numerator and denominator, so 29.97 is exactly 30000/1001; {0, 0} stands for rOriginal,
// which ApplyToConverter skips.
const std::array<TFrameRateValue, 8> kFrameRates = {
    {{0, 0}, {15000, 1001}, {20, 1}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}}};

const std::array<const char*, 2> kAudioChannelsValueNames = {"mono1", "stereo2"};
const std::array<const char*, 2> AudioChannelsNames = {"mono", "stereo"};
const std::array<const char*, 2> kAspectRatioValueNames = {"AR_NONE", "AR4_3"};
const std::array<const char*, 3> kTargetValueNames = {"pal", "ntsc", "film"};
// Frame rates of the targets in TAVTarget order: pal 25, ntsc 30000/1001, film 24000/1001.
const std::array<TFrameRateValue, 3> TargetFrameRates = {{{25, 1}, {30000, 1001}, {24000, 1001}}};
const std::array<const char*, 5> kImageTypeValueNames = {"bitmap", "jpeg", "png", "gif", "tiff"};
const std::array<const char*, 11> kPresetValueNames = {
    "basic",        "FastFirstPass",  "SlowFirstPass", "Common",         "HighQuality", "Best",
    "LosslessFast", "LosslessMedium", "LosslessSlow",  "LosslessSlower", "LosslessMax"};

// Rows in TAVFrameSize order; FrameSize() returns the position of the first row that matches, so
// 852x480 yields fsWvga and never fsHd480.
const std::array<TFrameSize, 39> FrameSizes = {{
    {"Original", 0, 0},
    {"ntsc(720x480)", 720, 480},
    {"pal(720x576)", 720, 576},
    {"352x240", 352, 240},
    {"240x240", 240, 240},
    {"368x208", 368, 208},
    {"spal(768x576)", 768, 576},
    {"720x406", 720, 406},
    {"480x320", 480, 320},
    {"sqcif(128x96)", 128, 96},
    {"qcif(176x144)", 176, 144},
    {"cif(352x288)", 352, 288},
    {"4cif(704x576)", 704, 576},
    {"16cif(1408x1152)", 1408, 1152},
    {"qqvga(160x120)", 160, 120},
    {"qvga(320x240)", 320, 240},
    {"vga(640x480)", 640, 480},
    {"svga(800x600)", 800, 600},
    {"xga(1024x768)", 1024, 768},
    {"uxga(1600x1200)", 1600, 1200},
    {"qxga(2048x1536)", 2048, 1536},
    {"sxga(1280x1024)", 1280, 1024},
    {"qsxga(2560x2048)", 2560, 2048},
    {"hsxga(5120x4096)", 5120, 4096},
    {"wvga(852x480)", 852, 480},
    {"wxga(1366x768)", 1366, 768},
    {"wsxga(1600x1024)", 1600, 1024},
    {"wuxga(1920x1200)", 1920, 1200},
    {"woxga(2560x1600)", 2560, 1600},
    {"wqsxga(3200x2048)", 3200, 2048},
    {"wquxga(3840x2400)", 3840, 2400},
    {"whsxga(6400x4096)", 6400, 4096},
    {"whuxga(7680x4800)", 7680, 4800},
    {"cga(320x200)", 320, 200},
    {"ega(640x350)", 640, 350},
    {"hd480(852x480)", 852, 480},
    {"hd720(1280x720)", 1280, 720},
    {"hd1080(1920x1080)", 1920, 1080},
    {"1440x1080", 1440, 1080},
}};

namespace {

// Names the unit in assertion messages.
constexpr const char* kUnit = "profiles/AVProfile";
// The one ini section that all numbered profile keys go to.
constexpr const char* kSection = "Profile";

// The position of an enumeration value in its table; a value outside the enumeration is a
// programming error.
template <class E, size_t N>
size_t Checked(E value, const std::array<const char*, N>&, const char* what) {
  // An ordinal of N or more fails the assertion; with 9 video encoders, ordinal 9 fails and
  // ordinal 8 maps to "flv".
  const auto ordinal = static_cast<size_t>(value);
  if (ordinal >= N) FailAssertion(kUnit, fmt::format("{} {} out of range", what, ordinal));
  return ordinal;
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int ToInt(int64_t v) {
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// ("Description", 3) gives "Description3".
std::string Key(const char* name, int index) { return fmt::format("{}{}", name, index); }

// The stored value is the fallback when the key is missing.
int ReadInt(const TIniFile& ini, const char* name, int index, int current) {
  const int64_t v = ini.ReadInteger(kSection, Key(name, index), current);
  // A number outside int's range keeps the current value rather than being clamped.
  return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? current : static_cast<int>(v);
}

template <class E, size_t N>
E ReadEnum(const TIniFile& ini, const char* name, int index, E current, const std::array<const char*, N>& names) {
  // Unlike ReadInt, an out-of-range ordinal gives the enumeration's first value and not the
  // current one; a stored AudioEncoder of 12 reads back as AAC.
  return EnumFromOrdinal<E>(ini.ReadInteger(kSection, Key(name, index), static_cast<int64_t>(current)), names);
}

template <class E>
void WriteEnum(TIniFile& ini, const char* name, int index, E value) {
  // Stores the ordinal, so reordering an enumeration changes the meaning of saved files.
  ini.WriteInteger(kSection, Key(name, index), static_cast<int64_t>(value));
}

// The base properties come first, so a derived list starts with every property of its base.
PropList Extend(const PropList& base, std::initializer_list<PropInfo> more) {
  PropList all = base;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace

// ---- TAVProfile ----

TAVProfile::~TAVProfile() = default;

const PropList& TAVProfile::Published() const {
  using C = TAVProfile;
  // Built once on first use and shared by every instance.
  static const PropList props = {
      prop::String<C>("Description", &C::Description, &C::SetDescription),
      prop::String<C>("Extension", &C::Extension, &C::SetExtension),
      prop::String<C>("Category", &C::Category, &C::SetCategory),
  };
  return props;
}

// -1 when the profile is in no list.
int TAVProfile::GetIndex() const { return fProfileList ? fProfileList->IndexOf(*this) : -1; }

// Outside a list this does nothing; Move clamps new_index to the list.
void TAVProfile::SetIndex(int new_index) {
  if (fProfileList) fProfileList->Move(*this, new_index);
}

void TAVProfile::WriteToIni(TIniFile& ini, int index) const {
  ini.WriteString(kSection, Key("Description", index), Description());
  // Goes through the virtual GetExtension, so an override's extension is what gets stored.
  ini.WriteString(kSection, Key("Extension", index), GetExtension());
  ini.WriteString(kSection, Key("Category", index), Category());
}

void TAVProfile::ReadFromIni(const TIniFile& ini, int index) {
  // Each read falls back to the current value, so a missing key leaves that property unchanged.
  SetDescription(ini.ReadString(kSection, Key("Description", index), Description()));
  SetExtension(ini.ReadString(kSection, Key("Extension", index), GetExtension()));
  SetCategory(ini.ReadString(kSection, Key("Category", index), Category()));
}

// ---- TAVCustomAudioProfile ----

const PropList& TAVCustomAudioProfile::Published() const {
  using C = TAVCustomAudioProfile;
  // Built on first call from the base's published list plus these entries.
  static const PropList props = Extend(
      TAVProfile::Published(),
      {
          prop::Integer<C>("SampleRate", &C::SampleRate, &C::SetSampleRate),
          prop::Enumeration<C>("AudioEncoder", &C::AudioEncoder, &C::SetAudioEncoder, kAudioEncoderValueNames),
          prop::Float<C>(PropKind::Double, "AudioBitrate", &C::AudioBitrate, &C::SetAudioBitrate),
          prop::Enumeration<C>("AudioChannels", &C::AudioChannels, &C::SetAudioChannels, kAudioChannelsValueNames),
          prop::Enumeration<C>("Format", &C::Format, &C::SetFormat, kFormatValueNames),
          prop::Strings<C>("Options", static_cast<const TStringList& (C::*)() const>(&C::Options), &C::SetOptions),
      });
  return props;
}

std::string TAVCustomAudioProfile::GetAudioEncoderName() const {
  const auto i = static_cast<size_t>(AudioEncoder());
  // An ordinal outside the table gives "".
  return i < AudioEncoderNames.size() ? AudioEncoderNames[i] : "";
}

void TAVCustomAudioProfile::WriteToIni(TIniFile& ini, int index) const {
  TAVProfile::WriteToIni(ini, index);
  // The video profile writes this key again with true after calling this method.
  ini.WriteBool(kSection, Key("IsVideo", index), false);
  ini.WriteInteger(kSection, Key("SampleRate", index), SampleRate());
  WriteEnum(ini, "AudioEncoder", index, AudioEncoder());
  WriteEnum(ini, "AudioChannels", index, AudioChannels());
  ini.WriteFloat(kSection, Key("AudioBitrate", index), AudioBitrate());
  WriteEnum(ini, "Format", index, Format());
  // Options are saved as one comma-separated text.
  ini.WriteString(kSection, Key("Options", index), Options().CommaText());
}

void TAVCustomAudioProfile::ReadFromIni(const TIniFile& ini, int index) {
  TAVProfile::ReadFromIni(ini, index);
  SetSampleRate(ReadInt(ini, "SampleRate", index, SampleRate()));
  SetAudioEncoder(ReadEnum(ini, "AudioEncoder", index, AudioEncoder(), kAudioEncoderValueNames));
  SetAudioChannels(ReadEnum(ini, "AudioChannels", index, AudioChannels(), kAudioChannelsValueNames));
  SetAudioBitrate(ini.ReadFloat(kSection, Key("AudioBitrate", index), AudioBitrate()));
  SetFormat(ReadEnum(ini, "Format", index, Format(), kFormatValueNames));
  // Writes to fOptions directly, replacing the lines from the comma text.
  fOptions.SetCommaText(ini.ReadString(kSection, Key("Options", index), Options().CommaText()));
}

bool TAVCustomAudioProfile::ApplyToConverter(TAVConverter& converter) {
  TAVConvertOptions& o = converter.ConvertOptions();
  TAudioOptions& ao = o.AudioOptions();
  // Video and subtitles are turned off before the stream-copy check, so they stay off even when
  // copying audio.
  o.VideoOptions().SetVideoDisable(true);
  o.SubtitleOptions().SetSubtitleDisable(true);
  // With stream copy, codec, format, bitrate, sample rate, channels and option lines are left as
  // they were.
  if (ao.AudioStreamCopy()) return true;
  ao.SetEncoderAudioCodecName(kAudioEncoderCodecs[Checked(AudioEncoder(), kAudioEncoderCodecs, "AudioEncoder")]);
  if (Format() != TCustomAVFormat::F_NONE)
    o.SetOutputFormat(kFormatEngineNames[Checked(Format(), kFormatEngineNames, "Format")]);
  // The bitrate is in kbit/s and the engine takes bit/s: 96.5 becomes 96500.
  ao.SetBitrate(ToInt(RoundHalfEven(AudioBitrate() * 1000.0)));
  ao.SetAudioSampleRate(SampleRate());
  // Any value other than stereo2 gives one channel.
  ao.SetAudioChannels(AudioChannels() == TCustomAudioChannels::stereo2 ? 2 : 1);
  std::vector<std::pair<std::string, std::string>> lines;
  for (size_t i = 0; i < Options().Count(); ++i) {
    // A line such as "ar=44100" becomes the pair ("ar", "44100") taken from Name and
    // ValueFromIndex; a line without '=' is skipped.
    if (Options()[i].find('=') == std::string::npos) continue;  // not a name=value line
    lines.emplace_back(Options().Name(i), Options().ValueFromIndex(i));
  }
  o.SetAdvancedOptions(lines);
  return true;
}

// ---- TAVCustomVideoProfile ----

const PropList& TAVCustomVideoProfile::Published() const {
  using C = TAVCustomVideoProfile;
  // Starts with the custom audio profile's properties, the base profile's included.
  static const PropList props = Extend(
      TAVCustomAudioProfile::Published(),
      {
          prop::Integer<C>("FrameWidth", &C::FrameWidth, &C::SetFrameWidth),
          prop::Enumeration<C>("VideoEncoder", &C::VideoEncoder, &C::SetVideoEncoder, kVideoEncoderValueNames),
          prop::Enumeration<C>("FrameRate", &C::FrameRate, &C::SetFrameRate, kFrameRateValueNames),
          prop::Integer<C>("VideoBitrate", &C::VideoBitrate, &C::SetVideoBitrate),
          prop::Integer<C>("FrameHeight", &C::FrameHeight, &C::SetFrameHeight),
          prop::Integer<C>("Pass", &C::Pass, &C::SetPass, 1),
          prop::Enumeration<C>("FrameAspectRatio", &C::FrameAspectRatio, &C::SetFrameAspectRatio,
                               kAspectRatioValueNames),
      });
  return props;
}

TAVFrameSize TAVCustomVideoProfile::FrameSize() const {
  for (size_t i = 0; i < FrameSizes.size(); ++i)
    if (FrameSizes[i].Width == FrameWidth() && FrameSizes[i].Height == FrameHeight()) return static_cast<TAVFrameSize>(i);
  return TAVFrameSize::fsOriginal;
}

std::string TAVCustomVideoProfile::GetVideoEncoderName() const {
  const auto i = static_cast<size_t>(VideoEncoder());
  // An ordinal outside the table gives "".
  return i < VideoEncoderNames.size() ? VideoEncoderNames[i] : "";
}

double TAVCustomVideoProfile::GetFrameRateValue() const {
  const auto i = static_cast<size_t>(FrameRate());
  // rOriginal and any ordinal outside the table give 0.
  if (i == 0 || i >= FrameRateNames.size()) return 0;
  // r2397 parses "23.97" to 23.97, not to the exact rational 24000/1001.
  return std::stod(FrameRateNames[i]);
}

void TAVCustomVideoProfile::WriteToIni(TIniFile& ini, int index) const {
  TAVCustomAudioProfile::WriteToIni(ini, index);
  // Rewrites the key the audio base wrote as false.
  ini.WriteBool(kSection, Key("IsVideo", index), true);
  ini.WriteInteger(kSection, Key("FrameWidth", index), FrameWidth());
  ini.WriteInteger(kSection, Key("FrameHeight", index), FrameHeight());
  WriteEnum(ini, "VideoEncoder", index, VideoEncoder());
  WriteEnum(ini, "FrameRate", index, FrameRate());
  ini.WriteInteger(kSection, Key("VideoBitrate", index), VideoBitrate());
}

void TAVCustomVideoProfile::ReadFromIni(const TIniFile& ini, int index) {
  // The base reads description, extension, category and the audio keys first.
  TAVCustomAudioProfile::ReadFromIni(ini, index);
  SetFrameWidth(ReadInt(ini, "FrameWidth", index, FrameWidth()));
  SetFrameHeight(ReadInt(ini, "FrameHeight", index, FrameHeight()));
  SetVideoEncoder(ReadEnum(ini, "VideoEncoder", index, VideoEncoder(), kVideoEncoderValueNames));
  SetFrameRate(ReadEnum(ini, "FrameRate", index, FrameRate(), kFrameRateValueNames));
  // Pass and FrameAspectRatio are not read here.
  SetVideoBitrate(ReadInt(ini, "VideoBitrate", index, VideoBitrate()));
}

bool TAVCustomVideoProfile::ApplyToConverter(TAVConverter& converter) {
  // The audio base disables video and, without stream copy, sets the audio options; its result is
  // returned unchanged.
  const bool result = TAVCustomAudioProfile::ApplyToConverter(converter);
  TAVConvertOptions& o = converter.ConvertOptions();
  TVideoOptions& vo = o.VideoOptions();
  // Undoes the base's SetVideoDisable(true).
  vo.SetVideoDisable(false);
  vo.SetEncoderVideoCodecName(kVideoEncoderCodecs[Checked(VideoEncoder(), kVideoEncoderCodecs, "VideoEncoder")]);
  switch (VideoEncoder()) {
    case TCustomVideoEncoder::H263:
    case TCustomVideoEncoder::WMV2:
    case TCustomVideoEncoder::RV20:
    // Only the encoder's thread count is set to 1.
    case TCustomVideoEncoder::FLV: o.SetEncoderThreadCount(1); break;  // decoding and filters keep theirs
    // Runs after the codec name is set, so the H.264 preset's values are added to it.
    case TCustomVideoEncoder::H264: ApplyH264Defaults(converter); break;
    default: break;
  }
  // 0 keeps the source's width or height.
  if (FrameWidth() > 0) vo.SetFrameWidth(FrameWidth());
  if (FrameHeight() > 0) vo.SetFrameHeight(FrameHeight());
  // Widened to 64 bits before multiplying: 3,000,000 kbit/s gives 3,000,000,000 bit/s, which ToInt
  // clamps to the int maximum.
  vo.SetBitrate(ToInt(int64_t{VideoBitrate()} * 1000));
  // With AR_NONE no aspect ratio is set.
  if (FrameAspectRatio() == TAVAspectRatio::AR4_3) vo.SetFrameAspectRatio(4.0f / 3.0f);
  vo.SetPass(Pass());
  const auto rate = static_cast<size_t>(FrameRate());
  if (rate != 0 && rate < kFrameRates.size()) {  // a value outside the table sets nothing
    // r2997 passes 30000/1001.
    vo.ChooseFrameRate(kFrameRates[rate].num, kFrameRates[rate].den);
  }
  return result;
}

void ApplyH264Defaults(TAVConverter& converter) {
  // A temporary preset profile in no list, used only to apply its settings.
  TAVX264Profile preset;
  preset.Setpreset(TPreset::basic);
  preset.ApplyToConverter(converter);
  // These two options are set after the preset's own values.
  converter.ConvertOptions().SetAdvancedOption("mbd", "rd");
  converter.ConvertOptions().SetAdvancedOption("level", "41");
}

// ---- registration ----

namespace {

// One registry entry: the class name profile data uses and a factory for that class.
struct Registered {
  std::string_view name;
  std::unique_ptr<TAVProfile> (*make)();
};

template <class P>
std::unique_ptr<TAVProfile> Make() {
  return std::make_unique<P>();
}

// This order is the order RegisteredProfileClasses returns; TAVX264Profile is left out.
const Registered kRegistered[] = {
    {"TAVVcdProfile", Make<TAVVcdProfile>},
    {"TAVSVcdProfile", Make<TAVSVcdProfile>},
    {"TAVDvdProfile", Make<TAVDvdProfile>},
    {"TAVDvProfile", Make<TAVDvProfile>},
    {"TAVDv50Profile", Make<TAVDv50Profile>},
    {"TAVImageProfile", Make<TAVImageProfile>},
    {"TAVCustomAudioProfile", Make<TAVCustomAudioProfile>},
    {"TAVCustomVideoProfile", Make<TAVCustomVideoProfile>},
};

}  // namespace

std::unique_ptr<TAVProfile> CreateRegisteredProfile(std::string_view class_name) {
  // Names are matched with SameText; the first match is created.
  for (const Registered& r : kRegistered)
    if (SameText(r.name, class_name)) return r.make();
  return nullptr;
}

const std::vector<std::string_view>& RegisteredProfileClasses() {
  // Built once, on first call.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const Registered& r : kRegistered) v.push_back(r.name);
    return v;
  }();
  return names;
}

// dynamic_cast succeeds for TAVCustomVideoProfile too, since it derives from
// TAVCustomAudioProfile.
bool IsCustomProfile(const TAVProfile& profile) { return dynamic_cast<const TAVCustomAudioProfile*>(&profile) != nullptr; }

// ---- TAVProfileList ----

TAVProfileList::~TAVProfileList() {
  while (!profiles_.empty()) {
    // The back-pointer is cleared before `last` goes out of scope and frees the profile.
    std::unique_ptr<TAVProfile> last = std::move(profiles_.back());
    profiles_.pop_back();
    last->fProfileList = nullptr;
  }
}

TAVProfile& TAVProfileList::AddProfile(std::unique_ptr<TAVProfile> profile) {
  // A null profile or one already in a list fails the assertion.
  if (!profile) FailAssertion(kUnit, "no profile to add");
  if (profile->fProfileList) FailAssertion(kUnit, "the profile is in a list already");
  profile->fProfileList = this;
  profiles_.push_back(std::move(profile));
  // The list's own element is returned, since `profile` was moved from.
  return *profiles_.back();
}

std::unique_ptr<TAVProfile> TAVProfileList::RemoveProfile(TAVProfile& profile) {
  const int i = IndexOf(profile);
  if (i < 0) return nullptr;
  // The profile is moved out first, so erase removes only an empty slot.
  std::unique_ptr<TAVProfile> taken = std::move(profiles_[static_cast<size_t>(i)]);
  profiles_.erase(profiles_.begin() + i);
  taken->fProfileList = nullptr;
  return taken;
}

// The returned pointer is dropped, which frees the profile.
void TAVProfileList::DeleteProfile(TAVProfile& profile) { RemoveProfile(profile); }

void TAVProfileList::ClearCustomProfiles() {
  // Walks backwards so erasing an element does not shift the indices still to visit.
  for (int i = Count() - 1; i >= 0; --i)
    if (IsCustomProfile(*profiles_[static_cast<size_t>(i)])) DeleteProfile(*profiles_[static_cast<size_t>(i)]);
}

TAVProfile& TAVProfileList::Profiles(int index) const {
  // Indexes outside 0..Count()-1 fail the assertion instead of returning a profile.
  if (index < 0 || index >= Count()) FailAssertion(kUnit, fmt::format("profile index out of range ({})", index));
  return *profiles_[static_cast<size_t>(index)];
}

int TAVProfileList::IndexOf(const TAVProfile& profile) const {
  for (size_t i = 0; i < profiles_.size(); ++i)
    if (profiles_[i].get() == &profile) return static_cast<int>(i);
  return -1;
}

void TAVProfileList::SetChildOrder(TAVProfile& child, int order) {
  // A profile of another list, or of none, is ignored.
  if (IndexOf(child) >= 0) child.SetIndex(order);
}

void TAVProfileList::Move(TAVProfile& profile, int new_index) {
  const int current = IndexOf(profile);
  if (current < 0) return;
  // The index is clamped to the list: in a list of 5, moving to 10 moves to 4.
  new_index = Clamp(new_index, 0, Count() - 1);
  if (new_index == current) return;
  // new_index is the final position: moving B to 3 in [A,B,C,D,E] erases it to [A,C,D,E], then
  // inserts it to give [A,C,D,B,E].
  std::unique_ptr<TAVProfile> taken = std::move(profiles_[static_cast<size_t>(current)]);
  profiles_.erase(profiles_.begin() + current);
  profiles_.insert(profiles_.begin() + new_index, std::move(taken));
}

}  // namespace tidefin
