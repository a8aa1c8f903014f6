#pragma once
// Library options by name. A converter keeps one template per media type (video, audio, data,
// subtitle, attachment), one for format contexts and one for the scaler; an option line is set on
// every template that knows it and its name is remembered, so that the same options can be handed
// to each codec, format and scaler context the run opens. Options of a particular encoder or
// muxer (its private options) are kept by media type and handed over when it is opened.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/StringList.h"

struct AVCodecContext;
struct AVFormatContext;
struct SwsContext;
struct AVDictionary;
struct AVCodec;
struct AVOutputFormat;

namespace tidefin {

// Template indexes, in the media libraries' media type order.
enum TemplateIndex { kVideoTemplate = 0, kAudioTemplate = 1, kDataTemplate = 2, kSubtitleTemplate = 3,
                     kAttachmentTemplate = 4, kTemplateCount = 5 };

// Flags for ApplyTemplateOptions (the libraries' option flags).
enum OptionFlags { kOptEncoding = 1, kOptDecoding = 2, kOptAudio = 8, kOptVideo = 16, kOptSubtitle = 32 };

struct TranslatedOption;

class LibraryOptionTemplates {
 public:
  // error_box shows "Invalid value for Option!" for a known option with a bad value.
  explicit LibraryOptionTemplates(int sws_flags);
  ~LibraryOptionTemplates();
  LibraryOptionTemplates(const LibraryOptionTemplates&) = delete;
  LibraryOptionTemplates& operator=(const LibraryOptionTemplates&) = delete;

  // 0 when some template took the option, -1 when none knows it or a known option refused the
  // value (the latter with the error box). Throws Error, naming the option and why, for options
  // that would load code, reach the network, widen the protocols the engine opens files with,
  // or name a file (an encoder's parameter list with such a parameter included).
  int SetLibraryOption(const std::string& name, const std::string& value);

  // Copies the remembered options from a template to a target object of the same kind (a codec,
  // format or scaler context): each option the template has and whose own flags hold all of
  // `flags`.
  void ApplyTemplateOptions(void* target, void* tmpl, int flags) const;

  // Private options of `codec` (or of `format`) set by name, as a dictionary for opening it.
  // The caller owns the result (av_dict_free).
  AVDictionary* PrivateOptionsFor(const AVCodec* codec) const;
  AVDictionary* PrivateOptionsFor(const AVOutputFormat* format) const;

  AVCodecContext* Codec(int index) const { return codec_[index]; }
  AVFormatContext* Format() const { return format_; }
  SwsContext* Scaler() const { return sws_; }
  const TStringList& OptNames() const { return opt_names_; }

 private:
  bool SetPrivate(const std::string& name, const std::string& value);
  int SetTranslated(const TranslatedOption& t);

  AVCodecContext* codec_[kTemplateCount] = {};
  AVFormatContext* format_ = nullptr;
  SwsContext* sws_ = nullptr;
  TStringList opt_names_;
  // Private options by name -> value, in setting order.
  std::vector<std::pair<std::string, std::string>> private_;
};

// Translation of option lines written for the library generation the stored profiles were made
// for into the options the linked libraries have, so that each line keeps its intent: renamed
// options take their new name ("directpred" -> "direct-pred", "cqp" -> "qp"); flags that became
// options of particular encoders leave the flag set ("flags=+scan_offset" -> "scan_offset=1",
// "flags2=+mixed_refs+wpred" -> "mixed-refs=1", "weightb=1"); values in an old notation are
// rewritten ("partitions=+parti8x8+partp8x8" -> "partitions=i8x8,p8x8"). One line gives any
// number of options, none when nothing of it has a meaning any more. `only_template` names the
// one media type's template an option must reach (else -1).
struct TranslatedOption {
  std::string name;
  std::string value;
  int only_template = -1;
  friend bool operator==(const TranslatedOption&, const TranslatedOption&) = default;
};
std::vector<TranslatedOption> TranslateOption(const std::string& name, const std::string& value);

}  // namespace tidefin
