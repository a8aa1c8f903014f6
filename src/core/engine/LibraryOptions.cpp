#include "LibraryOptions.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "engine/ConvertOptions.h"
#include "host/Host.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

const int kTypeFlags[kTemplateCount] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                        AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Options that in the generation the stored profiles were written for applied to video only,
// while the current libraries share them between audio and video: an audio bit rate is set with
// "ab", so "b" must not reach the audio template.
const char* const kVideoOnly[] = {"b", "bt", "maxrate", "minrate"};

bool AnyPrivateClassHas(const std::string& name, bool& is_codec) {
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (c->priv_class &&
        av_opt_find2(const_cast<AVClass**>(&c->priv_class), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ,
                     nullptr)) {
      is_codec = true;
      return true;
    }
  }
  it = nullptr;
  while (const AVOutputFormat* f = av_muxer_iterate(&it)) {
    if (f->priv_class &&
        av_opt_find2(const_cast<AVClass**>(&f->priv_class), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ,
                     nullptr)) {
      is_codec = false;
      return true;
    }
  }
  return false;
}

AVDictionary* PrivateFor(const AVClass* cls, const std::vector<std::pair<std::string, std::string>>& opts) {
  AVDictionary* dict = nullptr;
  if (!cls) return dict;
  for (const auto& [name, value] : opts)
    if (av_opt_find2(const_cast<AVClass**>(&cls), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr))
      av_dict_set(&dict, name.c_str(), value.c_str(), 0);
  return dict;
}

}  // namespace

namespace {

// Flags of the old "flags" and "flags2" options that became options of particular encoders
// (MPEG-1/2/4 and H.263 encoders, libx264), or constants of the MPEG encoders' "mpv_flags".
enum class Moved { Switch, MpvFlag, Pyramid };
struct MovedFlag {
  const char* option;
  const char* flag;
  const char* to;
  Moved kind;
};
const MovedFlag kMovedFlags[] = {
    {"flags", "scan_offset", "scan_offset", Moved::Switch},
    {"flags", "alt", "alternate_scan", Moved::Switch},
    {"flags", "umv", "umv", Moved::Switch},
    {"flags", "aiv", "aiv", Moved::Switch},
    {"flags", "slice", "structured_slice", Moved::Switch},
    {"flags", "obmc", "obmc", Moved::Switch},
    {"flags", "part", "data_partitioning", Moved::Switch},
    {"flags", "naq", "naq", Moved::MpvFlag},
    {"flags", "mv0", "mv0", Moved::MpvFlag},
    {"flags", "qprd", "qp_rd", Moved::MpvFlag},
    {"flags", "cbp", "cbp_rd", Moved::MpvFlag},
    {"flags2", "skiprd", "skip_rd", Moved::MpvFlag},
    {"flags2", "strict_gop", "strict_gop", Moved::MpvFlag},
    {"flags2", "ivlc", "intra_vlc", Moved::Switch},
    {"flags2", "non_linear_q", "non_linear_quant", Moved::Switch},
    {"flags2", "drop_frame_timecode", "drop_frame_timecode", Moved::Switch},
    {"flags2", "bpyramid", "b-pyramid", Moved::Pyramid},
    {"flags2", "wpred", "weightb", Moved::Switch},
    {"flags2", "mixed_refs", "mixed-refs", Moved::Switch},
    {"flags2", "dct8x8", "8x8dct", Moved::Switch},
    {"flags2", "fastpskip", "fast-pskip", Moved::Switch},
    {"flags2", "mbtree", "mbtree", Moved::Switch},
    {"flags2", "aud", "aud", Moved::Switch},
    {"flags2", "psy", "psy", Moved::Switch},
    {"flags2", "ssim", "ssim", Moved::Switch},
    {"flags2", "intra_refresh", "intra-refresh", Moved::Switch},
};

// Options that only changed their name.
struct Renamed {
  const char* old_name;
  const char* name;
};
const Renamed kRenamed[] = {
    {"directpred", "direct-pred"},  // libx264; the same numbers (0 none, 1 spatial, 2 temporal, 3 auto)
    {"nr", "noise_reduction"},
    {"aq_mode", "aq-mode"},
    {"aq_strength", "aq-strength"},
    {"rc_lookahead", "rc-lookahead"},
    {"bframebias", "b-bias"},
};

// The old partition flags of H.264 encoding and libx264's names for them.
struct Partition {
  const char* flag;
  const char* name;
};
const Partition kPartitions[] = {
    {"parti4x4", "i4x4"}, {"parti8x8", "i8x8"}, {"partp4x4", "p4x4"}, {"partp8x8", "p8x8"}, {"partb8x8", "b8x8"},
};

// Motion search methods: libx264's "motion-est" and the MPEG encoders' "motion_est" each take
// some of the old "me_method" values (none: the method is gone).
struct MotionSearch {
  const char* value;
  const char* x264;
  const char* mpeg;
};
const MotionSearch kMotionSearch[] = {
    {"dia", "dia", nullptr},  {"hex", "hex", nullptr},     {"umh", "umh", nullptr},   {"esa", "esa", nullptr},
    {"tesa", "tesa", nullptr}, {"full", "esa", nullptr},    {"epzs", "dia", "epzs"},   {"zero", nullptr, "zero"},
    {"x1", nullptr, "xone"},   {"xone", nullptr, "xone"},   {"log", nullptr, nullptr}, {"phods", nullptr, nullptr},
    {"iter", nullptr, nullptr},
};

// "+a-b+c" (or "a+b": the first without a sign) as signed names.
struct FlagToken {
  char sign = 0;  // '+', '-', or 0 for a leading name without one
  std::string name;
};
std::vector<FlagToken> SplitFlags(const std::string& value) {
  std::vector<FlagToken> tokens;
  FlagToken current;
  auto flush = [&] {
    if (!current.name.empty()) tokens.push_back(current);
    current = FlagToken{};
  };
  for (char c : value) {
    if (c == '+' || c == '-') {
      flush();
      current.sign = c;
    } else if (c != ' ') {
      current.name += c;
    }
  }
  flush();
  return tokens;
}

std::string JoinFlags(const std::vector<FlagToken>& tokens) {
  std::string out;
  for (const FlagToken& t : tokens) {
    if (t.sign) out += t.sign;
    out += t.name;
  }
  return out;
}

const MovedFlag* FindMoved(const std::string& option, const std::string& flag) {
  for (const MovedFlag& m : kMovedFlags)
    if (SameText(option, m.option) && SameText(flag, m.flag)) return &m;
  return nullptr;
}

void TranslateFlags(const std::string& option, const std::string& value, std::vector<TranslatedOption>& out) {
  const std::vector<FlagToken> tokens = SplitFlags(value);
  bool any_moved = false;
  for (const FlagToken& t : tokens) any_moved |= FindMoved(option, t.name) != nullptr;
  if (!any_moved) {
    out.push_back({option, value});
    return;
  }
  std::vector<FlagToken> kept;
  std::string mpv;
  std::vector<TranslatedOption> moved;
  for (const FlagToken& t : tokens) {
    const MovedFlag* m = FindMoved(option, t.name);
    if (!m) {
      kept.push_back(t);
      continue;
    }
    const bool on = t.sign != '-';
    switch (m->kind) {
      case Moved::Switch: moved.push_back({m->to, on ? "1" : "0"}); break;
      case Moved::Pyramid: moved.push_back({m->to, on ? "normal" : "none"}); break;
      case Moved::MpvFlag:
        mpv += on ? '+' : '-';
        mpv += m->to;
        break;
    }
  }
  if (!kept.empty()) out.push_back({option, JoinFlags(kept)});
  if (!mpv.empty()) out.push_back({"mpv_flags", mpv});
  out.insert(out.end(), moved.begin(), moved.end());
}

// "+parti8x8+partp8x8-partb8x8" -> "i8x8,p8x8" (the partitions switched on; "none" for none).
// Values in libx264's own notation pass unchanged.
std::string TranslatePartitions(const std::string& value) {
  if (value.find("part") == std::string::npos) return value;
  std::string list;
  for (const FlagToken& t : SplitFlags(value)) {
    const Partition* found = nullptr;
    for (const Partition& p : kPartitions)
      if (SameText(t.name, p.flag)) found = &p;
    if (!found) return value;
    if (t.sign == '-') continue;
    if (!list.empty()) list += ',';
    list += found->name;
  }
  return list.empty() ? "none" : list;
}

// Options the engine does not take from a profile or a settings file: what a conversion loads,
// reaches and opens is the engine's choice alone.
struct RefusedOption {
  const char* name;
  const char* why;
};
constexpr const char* kLoadsCode = "it loads a shared object";
constexpr const char* kNetwork = "it is meant for network connections";
constexpr const char* kProtocols = "it changes which protocols may open files";
constexpr const char* kNested = "it hands options to the files a muxer opens by itself";
constexpr const char* kNamesFile = "it names a file";
const RefusedOption kRefusedOptions[] = {
    {"omx_libname", kLoadsCode},
    {"omx_libprefix", kLoadsCode},
    {"load_plugins", kLoadsCode},
    {"protocol_whitelist", kProtocols},
    {"protocol_blacklist", kProtocols},
    {"headers", kNetwork},
    {"http_opts", kNetwork},
    {"http_user_agent", kNetwork},
    {"user_agent", kNetwork},
    {"method", kNetwork},
    {"utc_timing_url", kNetwork},
    {"protocol_opts", kNested},
    {"format_options", kNested},
    {"format_opts", kNested},
    {"fifo_options", kNested},
    {"hls_segment_options", kNested},
    {"hls_ts_options", kNested},
    {"hls_vtt_options", kNested},
    {"segment_format_options", kNested},
    {"mpegts_muxer_options", kNested},
    {"rtp_muxer_options", kNested},
    {"passlogfile", kNamesFile},
    {"stats", kNamesFile},
    {"hls_key_info_file", kNamesFile},
    {"hls_segment_filename", kNamesFile},
    {"hls_fmp4_init_filename", kNamesFile},
    {"hls_subtitle_path", kNamesFile},
    {"master_pl_name", kNamesFile},
    {"hls_master_name", kNamesFile},
    {"segment_list", kNamesFile},
    {"segment_header_filename", kNamesFile},
    {"header", kNamesFile},
    {"init_seg_name", kNamesFile},
    {"media_seg_name", kNamesFile},
    {"single_file_name", kNamesFile},
};

// The encoders' own parameter lists ("x264-params=key=value:key=value") and the keys in them
// that name files (the encoders also accept '_' for '-').
const char* const kParameterLists[] = {"x264-params",   "x264opts",     "x265-params",   "aom-params",
                                       "svtav1-params", "rav1e-params", "kvazaar-params"};
const char* const kFileParameters[] = {
    "stats",         "dump-yuv",      "cqmfile",           "opencl-clbin",        "csv",
    "analysis-save", "analysis-load", "analysis-reuse-file", "qpfile",            "lambda-file",
    "scaling-list",  "zonefile",      "dolby-vision-rpu",  "dhdr10-info",         "recon",
    "film-grain-table", "vmaf-model-path", "partition-info-path", "fgs-table",
};

// Throws for an option the engine does not take, naming it and saying why.
void CheckOptionAllowed(const TranslatedOption& t) {
  const auto refuse = [&t](const std::string& why) {
    throw Error(fmt::format("The library option \"{}\" is not taken", t.name), why);
  };
  for (const RefusedOption& r : kRefusedOptions)
    if (SameText(t.name, r.name)) refuse(r.why);
  if (std::none_of(std::begin(kParameterLists), std::end(kParameterLists),
                   [&t](const char* list) { return SameText(t.name, list); }))
    return;
  // The keys as a plain split at ':' and '=' reads them, and as the library's dictionary parser
  // does (with its quotes and escapes).
  std::vector<std::string> keys;
  std::string_view rest = t.value;
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    keys.emplace_back(pair.substr(0, pair.find('=')));
  }
  AVDictionary* parsed = nullptr;
  av_dict_parse_string(&parsed, t.value.c_str(), "=", ":", 0);
  for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(parsed, "", e, AV_DICT_IGNORE_SUFFIX));)
    keys.emplace_back(e->key);
  av_dict_free(&parsed);
  for (const std::string& raw : keys) {
    std::string key = LowerCase(Trim(raw));
    std::replace(key.begin(), key.end(), '_', '-');
    // A negated switch ("no-stats") still reaches the option it negates.
    const std::string_view bare = key.starts_with("no-") ? std::string_view(key).substr(3)
                                  : key.starts_with("no") ? std::string_view(key).substr(2)
                                                          : std::string_view(key);
    for (const char* file : kFileParameters)
      if (key == file || bare == file) refuse(fmt::format("its parameter \"{}\" names a file", raw));
  }
}

bool VideoOnly(const std::string& name) {
  for (const char* v : kVideoOnly)
    if (SameText(name, v)) return true;
  return false;
}

}  // namespace

std::vector<TranslatedOption> TranslateOption(const std::string& name, const std::string& value) {
  std::vector<TranslatedOption> out;
  if (SameText(name, "flags") || SameText(name, "flags2")) {
    TranslateFlags(LowerCase(name), value, out);
  } else if (SameText(name, "partitions")) {
    out.push_back({"partitions", TranslatePartitions(value)});
  } else if (SameText(name, "me_method")) {
    const MotionSearch* found = nullptr;
    for (const MotionSearch& m : kMotionSearch)
      if (SameText(value, m.value)) found = &m;
    if (!found) {
      out.push_back({name, value});
    } else {
      if (found->x264) out.push_back({"motion-est", found->x264});
      if (found->mpeg) out.push_back({"motion_est", found->mpeg});
    }
  } else if (SameText(name, "threads")) {
    // A thread count beyond what an option set may ask for is brought down to that limit; other
    // values ("auto", a bad number) go to the library as they are.
    int64_t n = 0;
    const bool too_many = TextToInt64(Trim(value), n) && n > TAVConvertOptions::kMaxCodecThreads;
    out.push_back({"threads", too_many ? std::to_string(TAVConvertOptions::kMaxCodecThreads) : value});
  } else if (SameText(name, "cqp")) {
    // A negative quantiser was the old way of saying "not constant".
    if (!value.empty() && value[0] != '-') out.push_back({"qp", value});
  } else {
    std::string current = name;
    for (const Renamed& r : kRenamed)
      if (SameText(name, r.old_name)) current = r.name;
    out.push_back({current, value});
  }
  for (TranslatedOption& t : out)
    if (VideoOnly(t.name)) t.only_template = kVideoTemplate;
  return out;
}

LibraryOptionTemplates::LibraryOptionTemplates(int sws_flags) {
  for (int i = 0; i < kTemplateCount; ++i) {
    codec_[i] = avcodec_alloc_context3(nullptr);
    if (codec_[i]) codec_[i]->codec_type = static_cast<AVMediaType>(i);
  }
  format_ = avformat_alloc_context();
  sws_ = sws_alloc_context();
  if (sws_) av_opt_set_int(sws_, "sws_flags", sws_flags, 0);
}

LibraryOptionTemplates::~LibraryOptionTemplates() {
  for (auto*& c : codec_) avcodec_free_context(&c);
  avformat_free_context(format_);
  sws_freeContext(sws_);
}

bool LibraryOptionTemplates::SetPrivate(const std::string& name, const std::string& value) {
  bool is_codec = false;
  if (!AnyPrivateClassHas(name, is_codec)) return false;
  for (auto& p : private_)
    if (p.first == name) {
      p.second = value;
      return true;
    }
  private_.emplace_back(name, value);
  return true;
}

int LibraryOptionTemplates::SetLibraryOption(const std::string& raw_name, const std::string& raw_value) {
  // A line with no meaning any more counts as taken.
  int result = 0;
  const std::vector<TranslatedOption> options = TranslateOption(raw_name, raw_value);
  for (const TranslatedOption& t : options) CheckOptionAllowed(t);
  for (const TranslatedOption& t : options)
    if (SetTranslated(t) < 0) result = -1;
  return result;
}

int LibraryOptionTemplates::SetTranslated(const TranslatedOption& t) {
  const char* name = t.name.c_str();
  const char* value = t.value.c_str();
  const AVOption* found = nullptr;
  int ret = 0;
  for (int i = 0; i < kTemplateCount; ++i) {
    if (t.only_template >= 0 && i != t.only_template) continue;
    const AVOption* o = av_opt_find(codec_[0], name, nullptr, kTypeFlags[i], 0);
    if (!o) continue;
    found = o;
    ret = av_opt_set(codec_[i], name, value, 0);
    if (ret < 0) break;
  }
  if (!found && format_) {
    found = av_opt_find(format_, name, nullptr, 0, 0);
    if (found) ret = av_opt_set(format_, name, value, 0);
  }
  if (!found && sws_) {
    found = av_opt_find(sws_, name, nullptr, 0, 0);
    if (found) ret = av_opt_set(sws_, name, value, 0);
  }
  if (!found && t.name.size() > 1) {
    // "ab", "vb", "scodec": the name without its media letter on that media's template.
    int index = -1;
    switch (t.name[0]) {
      case 'a': index = kAudioTemplate; break;
      case 'v': index = kVideoTemplate; break;
      case 's': index = kSubtitleTemplate; break;
      default: break;
    }
    if (index >= 0) {
      const char* rest = name + 1;
      found = av_opt_find(codec_[index], rest, nullptr, 0, 0);
      if (found) ret = av_opt_set(codec_[index], rest, value, 0);
    }
  }
  if (!found) {
    // An option of one particular encoder or muxer ("preset", "crf", "movflags", ...).
    return SetPrivate(t.name, t.value) ? 0 : -1;
  }
  if (ret < 0) {
    // The option keeps its value and the run goes on: a warning, not an error.
    ShowWarningBox("Invalid value for Option!");
    return -1;
  }
  if (opt_names_.IndexOf(found->name) < 0) opt_names_.Add(found->name);
  return 0;
}

void LibraryOptionTemplates::ApplyTemplateOptions(void* target, void* tmpl, int flags) const {
  if (!target || !tmpl) return;
  for (const std::string& name : opt_names_) {
    const AVOption* o = av_opt_find(tmpl, name.c_str(), nullptr, 0, 0);
    if (!o || (o->flags & flags) != flags) continue;
    uint8_t* text = nullptr;
    if (av_opt_get(tmpl, name.c_str(), 0, &text) >= 0 && text) {
      av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text), 0);
    }
    av_free(text);
  }
}

AVDictionary* LibraryOptionTemplates::PrivateOptionsFor(const AVCodec* codec) const {
  return codec ? PrivateFor(codec->priv_class, private_) : nullptr;
}

AVDictionary* LibraryOptionTemplates::PrivateOptionsFor(const AVOutputFormat* format) const {
  return format ? PrivateFor(format->priv_class, private_) : nullptr;
}

}  // namespace tidefin
