#pragma once
// The engine's option set: everything one conversion needs to know, in groups for audio, video,
// subtitles, muxing, capture and filters, plus free-form library options, metadata and stream
// maps. Profiles fill it, a conversion request stores its published properties, a converter reads
// its own copy. Assign copies values, never references.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "util/Persistent.h"
#include "util/StringList.h"

namespace tidefin {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int kIntMax = std::numeric_limits<int>::max();

enum TAVAudioSampleFormat : uint8_t { sfAuto, sfU8, sfS16, sfS32, sfFLT, sfDBL };
extern const std::array<const char*, 6> kAudioSampleFormatNames;

class TRational : public TPersistent {
 public:
  TRational() = default;
  TRational(int n, int d) : fnum(n), fden(d) {}
  std::string_view ClassName() const override { return "TRational"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(int, num, 25)
  TF_PROPERTY(int, den, 1)
};

class TAudioOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TAudioOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(int, AudioChannels, 0)
  TF_PROPERTY(int, AudioVolume, 256)
  TF_PROPERTY(int, AudioSampleRate, 0)
  TF_PROPERTY(int, AudioSyncMethod, 0)
  TF_PROPERTY(bool, AudioDisable, false)
 public:
  TAVAudioSampleFormat AudioSampleFmt() const { return fAudioSampleFmt; }
  // sfAuto leaves the current value unchanged.
  void SetAudioSampleFmt(TAVAudioSampleFormat value);
  TF_PROPERTY(bool, AudioStreamCopy, false)
  TF_PROPERTY(std::string, EncoderAudioCodecName, )
  TF_PROPERTY(int, AudioCodecTag, 0)
  TF_PROPERTY(std::string, AudioLanguage, )
  TF_PROPERTY(float, AudioQScale, -99999.0f)
  TF_PROPERTY(float, AudioDriftThreshold, 0.1f)
  TF_PROPERTY(int, Bitrate, 0)
  TF_PROPERTY(int, MaxFrames, kIntMax)
  TF_PROPERTY(std::string, DecoderAudioCodecName, )

 private:
  TAVAudioSampleFormat fAudioSampleFmt = sfAuto;
};

class TSubtitleOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TSubtitleOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(std::string, SubtitleLanguage, )
  TF_PROPERTY(std::string, SubtitleCodecName, )
  TF_PROPERTY(bool, SubtitleDisable, false)
  TF_PROPERTY(bool, SubtitleStreamCopy, false)
  TF_PROPERTY(int, SubtitleCodecTag, 0)
};

using QuantMatrix = std::array<uint16_t, 64>;

class TVideoOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TVideoOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  int FrameWidth() const { return fFrameWidth; }
  void SetFrameWidth(int value) {
    if (value != fFrameWidth) fFrameWidth = value;
  }
  int FrameHeight() const { return fFrameHeight; }
  void SetFrameHeight(int value) {
    if (value != fFrameHeight) fFrameHeight = value;
  }
  TF_PROPERTY(std::string, EncoderVideoCodecName, )
  TF_PROPERTY(bool, VideoDisable, false)
  TF_PROPERTY(int, VideoGlobalHeader, 0)
  TF_PROPERTY(int, VideoDiscard, 0)
  TF_PROPERTY(bool, VideoStreamCopy, false)
  TF_PROPERTY(int, VideoCodecTag, 0)
  TF_PROPERTY(int, IntraDcPrecision, 8)
  TF_PROPERTY(bool, IntraOnly, false)
  TF_PROPERTY(bool, SameQuality, false)
  TF_PROPERTY(std::string, VideoRcOverrideString, )
  TF_PROPERTY(float, VideoQscale, 0.0f)
  TF_PROPERTY(int, TopFieldFirst, -1)
  TF_PROPERTY(int, VideoSyncMethod, -1)
  TF_PROPERTY(bool, ForceFPS, false)
 public:
  // 64 integers; a list that does not hold 64 valid integers is refused with an error box.
  const TStringList& IntraMatrix() const { return fIntraMatrix; }
  void SetIntraMatrix(const TStringList& value);
  const TStringList& InterMatrix() const { return fInterMatrix; }
  void SetInterMatrix(const TStringList& value);
  TF_PROPERTY(float, FrameAspectRatio, 0.0f)
  TF_PROPERTY(int, FramePixFormat, -1)
  TF_PROPERTY(int, MeThreshold, 0)
  TF_PROPERTY(bool, Deinterlace, false)
 public:
  int Pass() const { return fPass; }
  // 0, 1 or 2; anything else shows "pass number can be only 0, 1 or 2" and keeps the old value.
  void SetPass(int value);
  TF_PROPERTY(int, MaxFrames, kIntMax)
  TF_PROPERTY(int, Bitrate, 0)
 public:
  // The output's frame rate when FrameRateSet; otherwise opening an input replaces it with the
  // input's own rate, and the value given here only opens inputs that have no rate of their own.
  const TRational& FrameRate() const { return fFrameRate; }
  TRational& FrameRate() { return fFrameRate; }
  void SetFrameRate(const TRational& value) { fFrameRate.Assign(value); }
  // True once a profile or the user chose FrameRate.
  TF_PROPERTY(bool, FrameRateSet, false)
 public:
  // Sets FrameRate and marks it chosen.
  void ChooseFrameRate(int num, int den);
  TF_PROPERTY(std::string, DecoderVideoCodecName, )
  TF_PROPERTY(std::string, VideoLanguage, )
  TF_PROPERTY(TStringList, ForceKeyFrames, )
 public:
  const QuantMatrix& Inter_Matrix() const { return fInter_Matrix; }
  const QuantMatrix& Intra_Matrix() const { return fIntra_Matrix; }

 private:
  int fFrameWidth = 0;
  int fFrameHeight = 0;
  TStringList fIntraMatrix;
  TStringList fInterMatrix;
  int fPass = 0;
  TRational fFrameRate;
  QuantMatrix fInter_Matrix{};
  QuantMatrix fIntra_Matrix{};
};

// Validates a quantiser matrix list and fills `matrix` from it. Returns true when the list is
// accepted (empty, or 64 integer lines); otherwise shows the error box and returns false.
bool LoadMatrix(const TStringList& list, QuantMatrix& matrix);

class TMuxerOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TMuxerOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(float, MuxMaxDelay, 0.7f)
  TF_PROPERTY(float, MuxPreload, 0.5f)
  TF_PROPERTY(TStringList, AudioBitstreamFilters, )
  TF_PROPERTY(TStringList, SubtitleBitstreamFilters, )
  TF_PROPERTY(TStringList, VideoBitstreamFilters, )
};

class TGrabOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TGrabOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(int, VideoChannel, 0)
  TF_PROPERTY(std::string, VideoStandard, )
  TF_PROPERTY(bool, InputSync, false)
};

class TFilterOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TFilterOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(std::string, VideoFilters, )
};

// Timestamp scale of one input stream (input file 0-99, stream 0-19).
struct TInputTSScale {
  int file_index = 0;
  int stream_index = 0;
  double scale = 0.0;
};

class TAVConvertOptions : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TAVConvertOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(int, ProgramID, 0)
  TF_PROPERTY(bool, LoopInput, false)
  TF_PROPERTY(int64_t, StartTime, 0)
  // Codec threads: 0 lets the libraries choose, more than kMaxCodecThreads is never asked for (a
  // count from a settings text or a profile is brought into 0..kMaxCodecThreads).
  static constexpr int kMaxCodecThreads = 64;
  int ThreadCount() const { return fThreadCount; }
  void SetThreadCount(int value) { fThreadCount = std::clamp(value, 0, kMaxCodecThreads); }
  // Threads of the encoders: 0 as ThreadCount; fewer when some encoder needs fewer than the
  // decoders and the filter chain may use; kEncoderChoosesThreads lets each encoder library choose
  // for the machine (the configured count is automatic: an encoder that works on several frames at
  // once keeps the processors busier with more threads than there are processors). Stored only
  // when set.
  static constexpr int kEncoderChoosesThreads = -1;
  int EncoderThreadCount() const { return fEncoderThreadCount; }
  void SetEncoderThreadCount(int value) {
    fEncoderThreadCount = std::clamp(value, kEncoderChoosesThreads, kMaxCodecThreads);
  }
  // Runs decoding, filtering, encoding and writing one after the other on the run's one thread,
  // instead of giving each video encoder a thread of its own. Stored only when set.
  TF_PROPERTY(bool, SerialEngine, false)

 private:
  int fThreadCount = 1;
  int fEncoderThreadCount = 0;

 public:
  TF_PROPERTY(bool, RateEmu, false)
  TF_PROPERTY(bool, DoPSNR, false)
  TF_PROPERTY(int, LoopOutput, -1)
  TF_PROPERTY(float, DtsDeltaThreshold, 50.0f)
  TF_PROPERTY(int64_t, RecordingTime, kInt64Max)
  TF_PROPERTY(int64_t, AudioSize, 0)
  TF_PROPERTY(int, SwsFlags, 4)
  TF_PROPERTY(int, VideoSize, 0)
  TF_PROPERTY(int64_t, RecTimestamp, 0)
  TF_PROPERTY(int64_t, LimitFileSize, 0)
  TF_PROPERTY(bool, ShortTest, false)
 public:
  // Groups and lists: the setters copy the given object into the owned one.
  const TAudioOptions& AudioOptions() const { return fAudioOptions; }
  TAudioOptions& AudioOptions() { return fAudioOptions; }
  void SetAudioOptions(const TAudioOptions& v) { fAudioOptions.Assign(v); }
  const TSubtitleOptions& SubtitleOptions() const { return fSubtitleOptions; }
  TSubtitleOptions& SubtitleOptions() { return fSubtitleOptions; }
  void SetSubtitleOptions(const TSubtitleOptions& v) { fSubtitleOptions.Assign(v); }
  const TVideoOptions& VideoOptions() const { return fVideoOptions; }
  TVideoOptions& VideoOptions() { return fVideoOptions; }
  void SetVideoOptions(const TVideoOptions& v) { fVideoOptions.Assign(v); }
  const TMuxerOptions& MuxerOptions() const { return fMuxerOptions; }
  TMuxerOptions& MuxerOptions() { return fMuxerOptions; }
  void SetMuxerOptions(const TMuxerOptions& v) { fMuxerOptions.Assign(v); }
  const TGrabOptions& GrabOptions() const { return fGrabOptions; }
  TGrabOptions& GrabOptions() { return fGrabOptions; }
  void SetGrabOptions(const TGrabOptions& v) { fGrabOptions.Assign(v); }
  TF_PROPERTY(int, MaxDataFrames, kIntMax)
 public:
  const TStringList& MetaData() const { return fMetaData; }
  TStringList& MetaData() { return fMetaData; }
  void SetMetaData(const TStringList& v) { fMetaData.Assign(v); }
  TF_PROPERTY(bool, CopyInitialNonkeyframes, false)
 public:
  const TStringList& CodecOptions() const { return fCodecOptions; }
  TStringList& CodecOptions() { return fCodecOptions; }
  void SetCodecOptions(const TStringList& v) { fCodecOptions.Assign(v); }
  TF_PROPERTY(int64_t, InputTSOffset, 0)
  TF_PROPERTY(bool, CopyTS, false)
 public:
  const std::vector<TInputTSScale>& InputTSScale() const { return fInputTSScale; }
  std::vector<TInputTSScale>& InputTSScale() { return fInputTSScale; }
  TF_PROPERTY(std::string, OutputFormat, )
  TF_PROPERTY(std::string, InputFormat, )
 public:
  const TFilterOptions& FilterOptions() const { return fFilterOptions; }
  TFilterOptions& FilterOptions() { return fFilterOptions; }
  void SetFilterOptions(const TFilterOptions& v) { fFilterOptions.Assign(v); }
  const TStringList& StreamMaps() const { return fStreamMaps; }
  TStringList& StreamMaps() { return fStreamMaps; }
  void SetStreamMaps(const TStringList& v) { fStreamMaps.Assign(v); }

  // Sets the library option line `key` of CodecOptions: appends "key=value" when there is no
  // line of that name (case-insensitive), otherwise replaces its value; an empty value removes it.
  void SetAdvancedOption(const std::string& key, const std::string& value);
  // Sets each (key, value) in order as SetAdvancedOption does, in time linear in the lines.
  void SetAdvancedOptions(const std::vector<std::pair<std::string, std::string>>& options);

 private:
  TAudioOptions fAudioOptions;
  TSubtitleOptions fSubtitleOptions;
  TVideoOptions fVideoOptions;
  TMuxerOptions fMuxerOptions;
  TGrabOptions fGrabOptions;
  TStringList fMetaData;
  TStringList fCodecOptions;
  std::vector<TInputTSScale> fInputTSScale;
  TFilterOptions fFilterOptions;
  TStringList fStreamMaps;
};

}  // namespace tidefin
