#include "LibraryOptions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "host/Host.h"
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

TranslatedOption TranslateOption(const std::string& name, const std::string& value) {
  TranslatedOption t{name, value, -1, false};
  for (const char* v : kVideoOnly)
    if (SameText(name, v)) t.only_template = kVideoTemplate;
  return t;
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
  const TranslatedOption t = TranslateOption(raw_name, raw_value);
  if (t.drop) return 0;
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
    ShowErrorBox("Invalid value for Option!");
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
