#pragma once
// Output profiles: named presets ("MP3 Audio", "IPhone H264 Video", "VCD PAL (*.mpg)") that turn
// themselves into a converter's engine options with ApplyToConverter. A profile list holds them
// in order, with the category names the user interface groups them under.
//
//   TAVProfile (abstract)
//     TAVCustomAudioProfile        audio settings from editable properties
//       TAVCustomVideoProfile      ... and video settings
//     TAVTargetProfile             disc and tape targets by television norm
//       TAVVcdProfile, TAVSVcdProfile, TAVDvdProfile, TAVDvProfile, TAVDv50Profile
//     TAVImageProfile              picture sequences
//     TAVX264Profile               the H.264 encoder settings of one preset
//
// Custom audio and video profiles also write themselves to and read themselves from the profile
// file (WriteToIni/ReadFromIni, keys numbered with the profile's index).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/IniFile.h"
#include "util/Persistent.h"
#include "util/StringList.h"

namespace tidefin {

class TAVConverter;
class TAVProfileList;

// ---- enumerations, in published order ----

enum class TCustomAudioEncoder : uint8_t { AAC, WMAV2, AC3, MP2, MP3, PCM_S16LE, RA1, AMR_NB };
enum class TCustomVideoEncoder : uint8_t { H263, H264, MPEG4, WMV2, MPEG2VIDEO, MSMPEGV3, RV20, XVID, FLV };
enum class TCustomAVFormat : uint8_t {
  F_NONE, F_RM, F_MP4, F_ASF, F_AVI, F_3GP, F_3GP2, F_FLV, F_MOV,
  F_PSP, F_IPOD, F_SVCD, F_VCD, F_VOB, F_DVD, F_WEBM, F_AC3, F_MKV
};
enum class TCustomFrameRate : uint8_t { rOriginal, r1499, r20, r2397, r24, r25, r2997, r30 };
enum class TCustomAudioChannels : uint8_t { mono1, stereo2 };
enum class TAVAspectRatio : uint8_t { AR_NONE, AR4_3 };
enum class TAVFrameSize : uint8_t {
  fsOriginal, fsNtsc, fsPal, fsQntsc, fsIPaq, fsPsp, fsSpal, fsIPhoneWide, fsIPhone, fsSqcif,
  fsQcif, fsCif, fs4cif, fs16cif, fsQqvga, fsQvga, fsVga, fsSvga, fsXga, fsUxga,
  fsQxga, fsSxga, fsQsxga, fsHsxga, fsWvga, fsWxga, fsWsxga, fsWuxga, fsWoxga, fsWqsxga,
  fsWquxga, fsWhsxga, fsWhuxga, fsCga, fsEga, fsHd480, fsHd720, fsHd1080, fsMceHd
};
enum class TAVTarget : uint8_t { pal, ntsc, film };
enum class TAVImageType : uint8_t { bitmap, jpeg, png, gif, tiff };
enum class TPreset : uint8_t {
  basic, FastFirstPass, SlowFirstPass, Common, HighQuality, Best,
  LosslessFast, LosslessMedium, LosslessSlow, LosslessSlower, LosslessMax
};

// Value names (as published), display texts (wizard and profile editor) and engine values.
extern const std::array<const char*, 8> kAudioEncoderValueNames;
extern const std::array<const char*, 8> AudioEncoderNames;
extern const std::array<const char*, 8> kAudioEncoderCodecs;  // AudioOptions.EncoderAudioCodecName
extern const std::array<const char*, 9> kVideoEncoderValueNames;
extern const std::array<const char*, 9> VideoEncoderNames;
extern const std::array<const char*, 9> kVideoEncoderCodecs;  // VideoOptions.EncoderVideoCodecName
extern const std::array<const char*, 18> kFormatValueNames;
extern const std::array<const char*, 18> FormatNames;
extern const std::array<const char*, 18> kFormatEngineNames;  // OutputFormat ("" for F_NONE)
extern const std::array<const char*, 8> kFrameRateValueNames;
extern const std::array<const char*, 8> FrameRateNames;
struct TFrameRateValue {
  int num;
  int den;
};
extern const std::array<TFrameRateValue, 8> kFrameRates;  // {0, 0} for rOriginal
extern const std::array<const char*, 2> kAudioChannelsValueNames;
extern const std::array<const char*, 2> AudioChannelsNames;
extern const std::array<const char*, 2> kAspectRatioValueNames;
extern const std::array<const char*, 3> kTargetValueNames;
extern const std::array<TFrameRateValue, 3> TargetFrameRates;
extern const std::array<const char*, 5> kImageTypeValueNames;
extern const std::array<const char*, 11> kPresetValueNames;

struct TFrameSize {
  const char* Name;
  int Width;
  int Height;
};
extern const std::array<TFrameSize, 39> FrameSizes;

// An ordinal read from outside (the profile file) as an enumeration value: a number outside the
// enumeration gives its first value.
template <class E, size_t N>
E EnumFromOrdinal(int64_t ordinal, const std::array<const char*, N>&) {
  return ordinal >= 0 && ordinal < static_cast<int64_t>(N) ? static_cast<E>(ordinal) : static_cast<E>(0);
}

// ---- profiles ----

class TAVProfile : public TPersistent {
 public:
  ~TAVProfile() override;

  const PropList& Published() const override;

  const std::string& Description() const { return fDescription; }
  void SetDescription(const std::string& value) { fDescription = value; }
  std::string Extension() const { return GetExtension(); }
  const std::string& Category() const { return fCategory; }
  void SetCategory(const std::string& value) { fCategory = value; }

  // The list the profile is in, and its position there (-1 when in none). SetIndex clamps to the
  // list and moves the profile.
  TAVProfileList* ProfileList() const { return fProfileList; }
  int GetIndex() const;
  void SetIndex(int new_index);

  // The Extension property's accessors.
  virtual std::string GetExtension() const { return fExtension; }
  virtual void SetExtension(const std::string& value) { fExtension = value; }
  // Writes and reads the keys of the "Profile" section numbered with `index` ("Description3").
  virtual void WriteToIni(TIniFile& ini, int index) const;
  virtual void ReadFromIni(const TIniFile& ini, int index);
  // Fills the converter's ConvertOptions; only sets values, never clears earlier ones.
  virtual bool ApplyToConverter(TAVConverter& converter) = 0;

 protected:
  TAVProfile() = default;

 private:
  friend class TAVProfileList;
  std::string fDescription;
  std::string fExtension;
  std::string fCategory;
  TAVProfileList* fProfileList = nullptr;
};

class TAVCustomAudioProfile : public TAVProfile {
 public:
  TAVCustomAudioProfile() = default;
  std::string_view ClassName() const override { return "TAVCustomAudioProfile"; }
  const PropList& Published() const override;

  TF_PROPERTY(int, SampleRate, 0)
  TF_PROPERTY(TCustomAudioEncoder, AudioEncoder, TCustomAudioEncoder::AAC)
  TF_PROPERTY(double, AudioBitrate, 0.0)  // kbit/s
  TF_PROPERTY(TCustomAudioChannels, AudioChannels, TCustomAudioChannels::mono1)
  TF_PROPERTY(TCustomAVFormat, Format, TCustomAVFormat::F_NONE)
 public:
  // Extra library option lines name=value; assigning copies the lines.
  const TStringList& Options() const { return fOptions; }
  TStringList& Options() { return fOptions; }
  void SetOptions(const TStringList& value) { fOptions.Assign(value); }

  std::string GetAudioEncoderName() const;

  void WriteToIni(TIniFile& ini, int index) const override;
  void ReadFromIni(const TIniFile& ini, int index) override;
  bool ApplyToConverter(TAVConverter& converter) override;

 private:
  TStringList fOptions;
};

class TAVCustomVideoProfile : public TAVCustomAudioProfile {
 public:
  TAVCustomVideoProfile() = default;
  std::string_view ClassName() const override { return "TAVCustomVideoProfile"; }
  const PropList& Published() const override;

  TF_PROPERTY(int, FrameWidth, 0)  // 0 keeps the source's
  TF_PROPERTY(TCustomVideoEncoder, VideoEncoder, TCustomVideoEncoder::H263)
  TF_PROPERTY(TCustomFrameRate, FrameRate, TCustomFrameRate::rOriginal)
  TF_PROPERTY(int, VideoBitrate, 0)  // kbit/s
  TF_PROPERTY(int, FrameHeight, 0)
  TF_PROPERTY(int, Pass, 0)  // declared default 1, but a new profile has 0
  TF_PROPERTY(TAVAspectRatio, FrameAspectRatio, TAVAspectRatio::AR_NONE)
 public:
  // The first FrameSizes row of this width and height, fsOriginal when none has them.
  TAVFrameSize FrameSize() const;

  std::string GetVideoEncoderName() const;
  // 0 for rOriginal, else the display text as a number (29.97).
  double GetFrameRateValue() const;

  void WriteToIni(TIniFile& ini, int index) const override;
  void ReadFromIni(const TIniFile& ini, int index) override;
  bool ApplyToConverter(TAVConverter& converter) override;
};

// Runs the `basic` H.264 preset on the converter, then "mbd=rd" and "level=41".
void ApplyH264Defaults(TAVConverter& converter);

class TAVTargetProfile : public TAVProfile {
 public:
  const PropList& Published() const override;
  TF_PROPERTY(TAVTarget, Target, TAVTarget::pal)

 protected:
  TAVTargetProfile() = default;
  // Frame size and "g=" line of the norm (PAL or NTSC/film); nothing for another value.
  void ApplyNormSize(TAVConverter& converter, int pal_width, int pal_height, int ntsc_width,
                     int ntsc_height) const;
  void ApplyNormFrameRate(TAVConverter& converter) const;
};

class TAVVcdProfile : public TAVTargetProfile {
 public:
  TAVVcdProfile();
  std::string_view ClassName() const override { return "TAVVcdProfile"; }
  bool ApplyToConverter(TAVConverter& converter) override;
};

class TAVSVcdProfile : public TAVTargetProfile {
 public:
  TAVSVcdProfile();
  std::string_view ClassName() const override { return "TAVSVcdProfile"; }
  bool ApplyToConverter(TAVConverter& converter) override;
};

class TAVDvdProfile : public TAVTargetProfile {
 public:
  TAVDvdProfile();
  std::string_view ClassName() const override { return "TAVDvdProfile"; }
  bool ApplyToConverter(TAVConverter& converter) override;
};

class TAVDvProfile : public TAVTargetProfile {
 public:
  TAVDvProfile();
  std::string_view ClassName() const override { return "TAVDvProfile"; }
  bool ApplyToConverter(TAVConverter& converter) override;
};

class TAVDv50Profile : public TAVTargetProfile {
 public:
  TAVDv50Profile();
  std::string_view ClassName() const override { return "TAVDv50Profile"; }
  bool ApplyToConverter(TAVConverter& converter) override;
};

class TAVImageProfile : public TAVProfile {
 public:
  TAVImageProfile();
  std::string_view ClassName() const override { return "TAVImageProfile"; }
  const PropList& Published() const override;

  TAVImageType ImageType() const { return fImageType; }
  void SetImageType(TAVImageType value) {
    if (value != fImageType) fImageType = value;
  }
  bool ApplyToConverter(TAVConverter& converter) override;

 private:
  TAVImageType fImageType = TAVImageType::bitmap;
};

class TAVX264Profile : public TAVProfile {
 public:
  TAVX264Profile();
  std::string_view ClassName() const override { return "TAVX264Profile"; }
  const PropList& Published() const override;

  TF_PROPERTY(TPreset, preset, TPreset::basic)
 public:
  bool ApplyToConverter(TAVConverter& converter) override;
};

// The classes profile data can name (all but TAVX264Profile, which only code creates), in
// registration order; nullptr for another name.
std::unique_ptr<TAVProfile> CreateRegisteredProfile(std::string_view class_name);
const std::vector<std::string_view>& RegisteredProfileClasses();

// True for custom audio profiles and everything derived from them (custom video profiles).
bool IsCustomProfile(const TAVProfile& profile);

// ---- the list ----

class TAVProfileList {
 public:
  TAVProfileList() = default;
  // Frees the profiles still in the list, the last one first.
  ~TAVProfileList();
  TAVProfileList(const TAVProfileList&) = delete;
  TAVProfileList& operator=(const TAVProfileList&) = delete;

  // Appends a profile that is in no list; the list owns it from now on.
  TAVProfile& AddProfile(std::unique_ptr<TAVProfile> profile);
  // Takes the profile out of the list and hands it back (nullptr when it is not in the list).
  std::unique_ptr<TAVProfile> RemoveProfile(TAVProfile& profile);
  // Takes the profile out of the list and frees it.
  void DeleteProfile(TAVProfile& profile);
  // Removes and frees every custom audio and custom video profile, from the last to the first.
  void ClearCustomProfiles();

  int Count() const { return static_cast<int>(profiles_.size()); }
  TAVProfile& Profiles(int index) const;
  int IndexOf(const TAVProfile& profile) const;
  // Moves a profile of the list to `index` (its position in the list's order).
  void SetChildOrder(TAVProfile& child, int order);

  const TStringList& Categories() const { return categories_; }
  TStringList& Categories() { return categories_; }
  void SetCategories(const TStringList& value) { categories_.Assign(value); }

 private:
  friend class TAVProfile;
  void Move(TAVProfile& profile, int new_index);

  std::vector<std::unique_ptr<TAVProfile>> profiles_;
  TStringList categories_;
};

}  // namespace tidefin
