/*
 * Option groups for a conversion. Each class lists its properties, with getter and setter, in a
 * static table for the generic persistence code. Each class copies another object of its own class
 * by calling every setter in turn, so each setter's checks also run on copied values. Video
 * quantiser matrices are parsed from 64-line string lists and checked before they are kept.
 * TAVConvertOptions nests the other groups as object properties and keeps codec options as
 * name=value lines, which SetAdvancedOptions edits in bulk.
 */
#include "ConvertOptions.h"

#include <charconv>
#include <deque>
#include <optional>
#include <unordered_map>

#include "host/Host.h"
#include "util/Text.h"

namespace tidefin {

// The names under which the AudioSampleFmt enumeration property is published.
const std::array<const char*, 6> kAudioSampleFormatNames = {"sfAuto", "sfU8", "sfS16",
                                                            "sfS32",  "sfFLT", "sfDBL"};

namespace {

// Returns the source viewed as T so that each Assign can read its getters; an object of any class
// derived from T passes. The const_cast exists only so that the base refusal can be called on a
// const self.
template <class T>
const T& SameClass(const TPersistent& self, const TPersistent& source) {
  const T* s = dynamic_cast<const T*>(&source);
  if (!s) const_cast<TPersistent&>(self).TPersistent::Assign(source);  // refuses with its message
  return *s;
}

// Converts a whole line to an integer: optional sign and decimal digits, or '$' and hex digits.
bool LineToInt(const std::string& line, int& out) {
  int64_t v = 0;
  if (!TextToInt64(line, v)) return false;
  // TextToInt64 may accept a value that int cannot hold, such as 2147483648; such a value is
  // refused here rather than cut down.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// ---- TRational ----

const PropList& TRational::Published() const {
  using C = TRational;
  // A function-local static, built on the first call and shared by every TRational. Each Published
  // table below works the same way and is returned by reference.
  static const PropList props = {
      prop::Integer<C>("num", &C::num, &C::Setnum, 25),
      prop::Integer<C>("den", &C::den, &C::Setden, 1),
  };
  return props;
}

void TRational::Assign(const TPersistent& source) {
  const auto& s = SameClass<TRational>(*this, source);
  // Both parts go through the setters, num before den, so any checks in those setters apply to the
  // copy.
  Setnum(s.num());
  Setden(s.den());
}

// ---- TAudioOptions ----

void TAudioOptions::SetAudioSampleFmt(TAVAudioSampleFormat value) {
  // sfAuto is ignored and the old format stays. So an Assign from a source that holds sfAuto
  // leaves this object's format as it was.
  if (value != sfAuto) fAudioSampleFmt = value;
}

const PropList& TAudioOptions::Published() const {
  using C = TAudioOptions;
  static const PropList props = {
      prop::Integer<C>("AudioChannels", &C::AudioChannels, &C::SetAudioChannels),
      prop::Integer<C>("AudioVolume", &C::AudioVolume, &C::SetAudioVolume),
      prop::Integer<C>("AudioSampleRate", &C::AudioSampleRate, &C::SetAudioSampleRate),
      prop::Integer<C>("AudioSyncMethod", &C::AudioSyncMethod, &C::SetAudioSyncMethod),
      prop::Boolean<C>("AudioDisable", &C::AudioDisable, &C::SetAudioDisable),
      prop::Enumeration<C>("AudioSampleFmt", &C::AudioSampleFmt, &C::SetAudioSampleFmt,
                           kAudioSampleFormatNames),
      prop::Boolean<C>("AudioStreamCopy", &C::AudioStreamCopy, &C::SetAudioStreamCopy),
      prop::String<C>("EncoderAudioCodecName", &C::EncoderAudioCodecName, &C::SetEncoderAudioCodecName),
      prop::Integer<C>("AudioCodecTag", &C::AudioCodecTag, &C::SetAudioCodecTag),
      prop::String<C>("AudioLanguage", &C::AudioLanguage, &C::SetAudioLanguage),
      prop::Float<C>(PropKind::Single, "AudioQScale", &C::AudioQScale, &C::SetAudioQScale),
      prop::Float<C>(PropKind::Single, "AudioDriftThreshold", &C::AudioDriftThreshold,
                     &C::SetAudioDriftThreshold),
      prop::Integer<C>("Bitrate", &C::Bitrate, &C::SetBitrate),
      prop::Integer<C>("MaxFrames", &C::MaxFrames, &C::SetMaxFrames, kIntMax),
      prop::String<C>("DecoderAudioCodecName", &C::DecoderAudioCodecName, &C::SetDecoderAudioCodecName),
  };
  return props;
}

void TAudioOptions::Assign(const TPersistent& source) {
  const auto& s = SameClass<TAudioOptions>(*this, source);
  // Each field goes through its own setter, so the sfAuto rule in SetAudioSampleFmt holds for
  // copies too.
  SetAudioChannels(s.AudioChannels());
  SetAudioVolume(s.AudioVolume());
  SetAudioSampleRate(s.AudioSampleRate());
  SetAudioSyncMethod(s.AudioSyncMethod());
  SetAudioDisable(s.AudioDisable());
  SetAudioSampleFmt(s.AudioSampleFmt());
  SetAudioStreamCopy(s.AudioStreamCopy());
  SetEncoderAudioCodecName(s.EncoderAudioCodecName());
  SetAudioCodecTag(s.AudioCodecTag());
  SetAudioLanguage(s.AudioLanguage());
  SetAudioQScale(s.AudioQScale());
  SetAudioDriftThreshold(s.AudioDriftThreshold());
  SetBitrate(s.Bitrate());
  SetMaxFrames(s.MaxFrames());
  SetDecoderAudioCodecName(s.DecoderAudioCodecName());
}

// ---- TSubtitleOptions ----

const PropList& TSubtitleOptions::Published() const {
  using C = TSubtitleOptions;
  static const PropList props = {
      prop::String<C>("SubtitleLanguage", &C::SubtitleLanguage, &C::SetSubtitleLanguage),
      prop::String<C>("SubtitleCodecName", &C::SubtitleCodecName, &C::SetSubtitleCodecName),
      prop::Boolean<C>("SubtitleDisable", &C::SubtitleDisable, &C::SetSubtitleDisable),
      prop::Boolean<C>("SubtitleStreamCopy", &C::SubtitleStreamCopy, &C::SetSubtitleStreamCopy),
      prop::Integer<C>("SubtitleCodecTag", &C::SubtitleCodecTag, &C::SetSubtitleCodecTag),
  };
  return props;
}

void TSubtitleOptions::Assign(const TPersistent& source) {
  const auto& s = SameClass<TSubtitleOptions>(*this, source);
  // The five subtitle fields are copied through their setters in the order they are published.
  SetSubtitleLanguage(s.SubtitleLanguage());
  SetSubtitleCodecName(s.SubtitleCodecName());
  SetSubtitleDisable(s.SubtitleDisable());
  SetSubtitleStreamCopy(s.SubtitleStreamCopy());
  SetSubtitleCodecTag(s.SubtitleCodecTag());
}

// ---- TVideoOptions ----

bool LoadMatrix(const TStringList& list, QuantMatrix& matrix) {
  // An empty list leaves the matrix untouched and counts as success, so the setter then stores the
  // empty list.
  if (list.Empty()) return true;
  // The count is checked before any element is parsed, so a list of the wrong size never writes
  // into the matrix.
  if (list.Count() != 64) {
    ShowErrorBox("matrix element count should be equal 64");
    return false;
  }
  // Each of the 64 lines must be a whole number from 1 to 255. Text with a '.', such as 8.0, is
  // refused before parsing, and so are 0 and 256.
  for (size_t i = 0; i < 64; ++i) {
    int v = 0;
    // The encoders divide by every element: 0 (or anything a byte cannot hold) is no quantiser.
    if (list[i].find('.') != std::string::npos || !LineToInt(list[i], v) || v < 1 || v > 255) {
      ShowErrorBox("Invalid matrix element");
      return false;
    }
    // Element i comes from line i, in list order.
    matrix[i] = static_cast<uint16_t>(v);
  }
  return true;
}

void TVideoOptions::SetIntraMatrix(const TStringList& value) {
  // The string list is stored only when LoadMatrix accepts it; on refusal the previous list stays.
  if (LoadMatrix(value, fIntra_Matrix)) fIntraMatrix.Assign(value);
}

void TVideoOptions::SetInterMatrix(const TStringList& value) {
  // The same rule applies to the inter matrix, which is kept in its own parsed array.
  if (LoadMatrix(value, fInter_Matrix)) fInterMatrix.Assign(value);
}

void TVideoOptions::SetPass(int value) {
  // Any other value, such as 3 or -1, shows the error and leaves the current pass unchanged.
  if (value < 0 || value > 2) {
    ShowErrorBox("pass number can be only 0, 1 or 2");
    return;
  }
  fPass = value;
}

const PropList& TVideoOptions::Published() const {
  using C = TVideoOptions;
  // Assign also copies VideoDiscard and FramePixFormat, but this table leaves both out, so neither
  // goes through the persistence code.
  static const PropList props = {
      prop::Integer<C>("FrameWidth", &C::FrameWidth, &C::SetFrameWidth),
      prop::Integer<C>("FrameHeight", &C::FrameHeight, &C::SetFrameHeight),
      prop::String<C>("EncoderVideoCodecName", &C::EncoderVideoCodecName, &C::SetEncoderVideoCodecName),
      prop::Boolean<C>("VideoDisable", &C::VideoDisable, &C::SetVideoDisable),
      prop::Integer<C>("VideoGlobalHeader", &C::VideoGlobalHeader, &C::SetVideoGlobalHeader),
      prop::Boolean<C>("VideoStreamCopy", &C::VideoStreamCopy, &C::SetVideoStreamCopy),
      prop::Integer<C>("VideoCodecTag", &C::VideoCodecTag, &C::SetVideoCodecTag),
      prop::Integer<C>("IntraDcPrecision", &C::IntraDcPrecision, &C::SetIntraDcPrecision, 8),
      prop::Boolean<C>("IntraOnly", &C::IntraOnly, &C::SetIntraOnly),
      prop::Boolean<C>("SameQuality", &C::SameQuality, &C::SetSameQuality),
      prop::String<C>("VideoRcOverrideString", &C::VideoRcOverrideString, &C::SetVideoRcOverrideString),
      prop::Float<C>(PropKind::Single, "VideoQscale", &C::VideoQscale, &C::SetVideoQscale),
      prop::Integer<C>("TopFieldFirst", &C::TopFieldFirst, &C::SetTopFieldFirst),
      prop::Integer<C>("VideoSyncMethod", &C::VideoSyncMethod, &C::SetVideoSyncMethod),
      prop::Boolean<C>("ForceFPS", &C::ForceFPS, &C::SetForceFPS),
      prop::Strings<C>("IntraMatrix", &C::IntraMatrix, &C::SetIntraMatrix),
      prop::Strings<C>("InterMatrix", &C::InterMatrix, &C::SetInterMatrix),
      prop::Float<C>(PropKind::Single, "FrameAspectRatio", &C::FrameAspectRatio, &C::SetFrameAspectRatio),
      prop::Integer<C>("MeThreshold", &C::MeThreshold, &C::SetMeThreshold),
      prop::Boolean<C>("Deinterlace", &C::Deinterlace, &C::SetDeinterlace),
      prop::Integer<C>("Pass", &C::Pass, &C::SetPass),
      prop::Integer<C>("MaxFrames", &C::MaxFrames, &C::SetMaxFrames),
      prop::Integer<C>("Bitrate", &C::Bitrate, &C::SetBitrate),
      prop::Object<C>("FrameRate", static_cast<const TRational& (C::*)() const>(&C::FrameRate)),
      // Stored only when set, so that requests that leave the rate to the input read as before.
      prop::Ordinal<C>(PropKind::Boolean, "FrameRateSet", &C::FrameRateSet, &C::SetFrameRateSet, 0),
      prop::String<C>("DecoderVideoCodecName", &C::DecoderVideoCodecName, &C::SetDecoderVideoCodecName),
      prop::String<C>("VideoLanguage", &C::VideoLanguage, &C::SetVideoLanguage),
      prop::Strings<C>("ForceKeyFrames", &C::ForceKeyFrames, &C::SetForceKeyFrames),
  };
  return props;
}

void TVideoOptions::Assign(const TPersistent& source) {
  const auto& s = SameClass<TVideoOptions>(*this, source);
  SetFrameWidth(s.FrameWidth());
  SetFrameHeight(s.FrameHeight());
  SetEncoderVideoCodecName(s.EncoderVideoCodecName());
  SetVideoDisable(s.VideoDisable());
  SetVideoGlobalHeader(s.VideoGlobalHeader());
  // VideoDiscard has no entry in the published table and is copied only here.
  SetVideoDiscard(s.VideoDiscard());
  SetVideoStreamCopy(s.VideoStreamCopy());
  SetVideoCodecTag(s.VideoCodecTag());
  SetIntraDcPrecision(s.IntraDcPrecision());
  SetIntraOnly(s.IntraOnly());
  SetSameQuality(s.SameQuality());
  SetVideoRcOverrideString(s.VideoRcOverrideString());
  SetVideoQscale(s.VideoQscale());
  SetTopFieldFirst(s.TopFieldFirst());
  SetVideoSyncMethod(s.VideoSyncMethod());
  SetForceFPS(s.ForceFPS());
  // The copied matrix lists are checked again by their setters, so a bad source list can show its
  // error box during Assign.
  SetIntraMatrix(s.IntraMatrix());
  SetInterMatrix(s.InterMatrix());
  SetFrameAspectRatio(s.FrameAspectRatio());
  SetFramePixFormat(s.FramePixFormat());
  SetMeThreshold(s.MeThreshold());
  SetDeinterlace(s.Deinterlace());
  SetPass(s.Pass());
  SetMaxFrames(s.MaxFrames());
  SetBitrate(s.Bitrate());
  SetFrameRate(s.FrameRate());
  // FrameRateSet is copied after FrameRate, so the source's flag is the one that stays, whatever
  // SetFrameRate does to it.
  SetFrameRateSet(s.FrameRateSet());
  SetDecoderVideoCodecName(s.DecoderVideoCodecName());
  SetVideoLanguage(s.VideoLanguage());
  SetForceKeyFrames(s.ForceKeyFrames());
}

// Writes the numerator and denominator through TRational's setters, for example 30000 and 1001,
// and then raises FrameRateSet directly.
void TVideoOptions::ChooseFrameRate(int num, int den) {
  fFrameRate.Setnum(num);
  fFrameRate.Setden(den);
  fFrameRateSet = true;
}

// ---- TMuxerOptions ----

const PropList& TMuxerOptions::Published() const {
  using C = TMuxerOptions;
  static const PropList props = {
      prop::Float<C>(PropKind::Single, "MuxMaxDelay", &C::MuxMaxDelay, &C::SetMuxMaxDelay),
      prop::Float<C>(PropKind::Single, "MuxPreload", &C::MuxPreload, &C::SetMuxPreload),
      prop::Strings<C>("AudioBitstreamFilters", &C::AudioBitstreamFilters, &C::SetAudioBitstreamFilters),
      prop::Strings<C>("SubtitleBitstreamFilters", &C::SubtitleBitstreamFilters,
                       &C::SetSubtitleBitstreamFilters),
      prop::Strings<C>("VideoBitstreamFilters", &C::VideoBitstreamFilters, &C::SetVideoBitstreamFilters),
  };
  return props;
}

// The two delays and the three bitstream-filter lists are copied through their setters.
void TMuxerOptions::Assign(const TPersistent& source) {
  const auto& s = SameClass<TMuxerOptions>(*this, source);
  SetMuxMaxDelay(s.MuxMaxDelay());
  SetMuxPreload(s.MuxPreload());
  SetAudioBitstreamFilters(s.AudioBitstreamFilters());
  SetSubtitleBitstreamFilters(s.SubtitleBitstreamFilters());
  SetVideoBitstreamFilters(s.VideoBitstreamFilters());
}

// ---- TGrabOptions ----

const PropList& TGrabOptions::Published() const {
  using C = TGrabOptions;
  static const PropList props = {
      prop::Integer<C>("VideoChannel", &C::VideoChannel, &C::SetVideoChannel),
      prop::String<C>("VideoStandard", &C::VideoStandard, &C::SetVideoStandard),
      prop::Boolean<C>("InputSync", &C::InputSync, &C::SetInputSync),
  };
  return props;
}

void TGrabOptions::Assign(const TPersistent& source) {
  // The three capture fields are copied through their setters.
  const auto& s = SameClass<TGrabOptions>(*this, source);
  SetVideoChannel(s.VideoChannel());
  SetVideoStandard(s.VideoStandard());
  SetInputSync(s.InputSync());
}

// ---- TFilterOptions ----

const PropList& TFilterOptions::Published() const {
  using C = TFilterOptions;
  static const PropList props = {
      prop::String<C>("VideoFilters", &C::VideoFilters, &C::SetVideoFilters),
  };
  return props;
}

void TFilterOptions::Assign(const TPersistent& source) {
  // The single field is read only after SameClass has accepted the source.
  SetVideoFilters(SameClass<TFilterOptions>(*this, source).VideoFilters());
}

// ---- TAVConvertOptions ----

const PropList& TAVConvertOptions::Published() const {
  using C = TAVConvertOptions;
  // The nested groups appear as object entries with a const getter only and no setter in the
  // entry; the two non-default trailing values go on ThreadCount and EncoderThreadCount.
  static const PropList props = {
      prop::Int64<C>("StartTime", &C::StartTime, &C::SetStartTime),
      prop::Integer<C>("ThreadCount", &C::ThreadCount, &C::SetThreadCount, 1),
      prop::Int64<C>("RecordingTime", &C::RecordingTime, &C::SetRecordingTime),
      prop::Object<C>("AudioOptions", static_cast<const TAudioOptions& (C::*)() const>(&C::AudioOptions)),
      prop::Object<C>("SubtitleOptions",
                      static_cast<const TSubtitleOptions& (C::*)() const>(&C::SubtitleOptions)),
      prop::Object<C>("VideoOptions", static_cast<const TVideoOptions& (C::*)() const>(&C::VideoOptions)),
      prop::Object<C>("MuxerOptions", static_cast<const TMuxerOptions& (C::*)() const>(&C::MuxerOptions)),
      prop::Object<C>("GrabOptions", static_cast<const TGrabOptions& (C::*)() const>(&C::GrabOptions)),
      prop::Strings<C>("MetaData", static_cast<const TStringList& (C::*)() const>(&C::MetaData),
                       &C::SetMetaData),
      prop::Strings<C>("CodecOptions", static_cast<const TStringList& (C::*)() const>(&C::CodecOptions),
                       &C::SetCodecOptions),
      prop::String<C>("OutputFormat", &C::OutputFormat, &C::SetOutputFormat),
      prop::String<C>("InputFormat", &C::InputFormat, &C::SetInputFormat),
      prop::Object<C>("FilterOptions", static_cast<const TFilterOptions& (C::*)() const>(&C::FilterOptions)),
      prop::Strings<C>("StreamMaps", static_cast<const TStringList& (C::*)() const>(&C::StreamMaps),
                       &C::SetStreamMaps),
      prop::Integer<C>("EncoderThreadCount", &C::EncoderThreadCount, &C::SetEncoderThreadCount, 0),
      prop::Ordinal<C>(PropKind::Boolean, "SerialEngine", &C::SerialEngine, &C::SetSerialEngine, 0),
  };
  return props;
}

void TAVConvertOptions::Assign(const TPersistent& source) {
  const auto& s = SameClass<TAVConvertOptions>(*this, source);
  SetStartTime(s.StartTime());
  SetThreadCount(s.ThreadCount());
  SetRecordingTime(s.RecordingTime());
  // Each nested group is handed whole to its group setter.
  SetAudioOptions(s.AudioOptions());
  SetSubtitleOptions(s.SubtitleOptions());
  SetVideoOptions(s.VideoOptions());
  SetMuxerOptions(s.MuxerOptions());
  SetGrabOptions(s.GrabOptions());
  SetMetaData(s.MetaData());
  SetCodecOptions(s.CodecOptions());
  SetOutputFormat(s.OutputFormat());
  SetInputFormat(s.InputFormat());
  SetFilterOptions(s.FilterOptions());
  SetStreamMaps(s.StreamMaps());
  SetEncoderThreadCount(s.EncoderThreadCount());
  SetSerialEngine(s.SerialEngine());
}

// Wraps one pair into the bulk form, so every rule of SetAdvancedOptions applies; for example, an
// empty value removes the first line with that name.
void TAVConvertOptions::SetAdvancedOption(const std::string& key, const std::string& value) {
  SetAdvancedOptions({{key, value}});
}

void TAVConvertOptions::SetAdvancedOptions(const std::vector<std::pair<std::string, std::string>>& options) {
  // The lines with an index from each name (in lower case) to its lines in list order, so that
  // a profile's thousands of lines are not each searched for in the whole list. A removed line
  // stays empty until the list is rebuilt at the end.
  std::vector<std::optional<std::string>> lines;
  // Maps each lower-cased name to the indices of its lines, oldest first; the front index is the
  // line the next option with that name acts on.
  std::unordered_map<std::string, std::deque<size_t>> named;
  auto add = [&](std::string line) {
    // The name is the text before the first '=', so 'Bf=3=x' is indexed under bf. Lines without
    // '=' are kept in place but never indexed, so no option can touch them.
    const size_t eq = line.find('=');
    // lines.size(), read before the emplace, is the index the new line is about to get.
    if (eq != std::string::npos) named[LowerCase(std::string_view(line).substr(0, eq))].push_back(lines.size());
    lines.emplace_back(std::move(line));
  };
  // Existing lines are indexed first so that options act on them. Lines appended below are indexed
  // too, so a later option with the same name in the same call finds its own addition.
  for (const std::string& line : fCodecOptions) add(line);
  for (const auto& [key, value] : options) {
    // A name never holds "=": a key that does is no line's name.
    const auto found = named.find(LowerCase(key));
    if (found == named.end() || found->second.empty()) {
      // A name with no line left is appended even when the value is empty, which gives a line such
      // as 'q='. This also happens after every line with that name has been removed.
      add(key + "=" + value);
    } else if (value.empty()) {
      // The first remaining line with the name is removed and its index popped, so a second empty
      // value removes the next one. With b=1 and B=2, two removals of b clear both lines.
      lines[found->second.front()].reset();
      found->second.pop_front();
    } else {
      // The first remaining line is replaced and stays at the front, so repeated values for one
      // name keep rewriting the same line. The new line takes the key's own case: setting B to 5
      // over b=1 gives B=5.
      lines[found->second.front()] = key + "=" + value;
    }
  }
  TStringList result;
  // Removed lines are skipped; the rest keep their order, with appended lines after the original
  // ones.
  for (std::optional<std::string>& line : lines)
    if (line) result.Add(std::move(*line));
  fCodecOptions = std::move(result);
}

}  // namespace tidefin
