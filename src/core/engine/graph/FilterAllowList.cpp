#include "FilterAllowList.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "engine/graph/FilterCompiler.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace tidefin {

namespace {

// Sorted by name.
constexpr std::string_view kAllowed[] = {
    "afade",       "aformat",     "anull",        "aresample",
    "asetpts",     "asplit",      "atadenoise",   "atempo",
    "atrim",       "bandpass",    "bandreject",   "bass",
    "boxblur",     "bwdif",       "colorbalance", "colorchannelmixer",
    "colorlevels", "colormatrix", "colorspace",   "colortemperature",
    "copy",        "crop",        "curves",       "deband",
    "deblock",     "drawbox",     "drawgrid",     "drawtext",
    "dynaudnorm",  "eq",          "equalizer",    "fade",
    "fieldorder",  "format",      "fps",          "framerate",
    "gblur",       "hflip",       "highpass",     "hqdn3d",
    "hue",         "kerndeint",   "loudnorm",     "lowpass",
    "lut",         "lutrgb",      "lutyuv",       "negate",
    "nlmeans",     "noformat",    "null",         "overlay",
    "pad",         "pan",         "removegrain",  "rotate",
    "scale",       "scale2ref",   "setdar",       "setfield",
    "setpts",      "setsar",      "smartblur",    "split",
    "transpose",   "treble",      "trim",         "unsharp",
    "vflip",       "vibrance",    "volume",       "w3fdif",
    "yadif",
};

static_assert(std::is_sorted(std::begin(kAllowed), std::end(kAllowed)));

// Options of allowed filters that name a file to read or write. A text is drawn from the text
// itself or with a font chosen by its family name ("font"); the text filter of the dialogs sets
// the font file itself.
struct FileOption {
  std::string_view filter;
  const char* option;
};
constexpr FileOption kFileOptions[] = {
    {"drawtext", "fontfile"},
    {"drawtext", "textfile"},
    {"curves", "psfile"},
    {"curves", "plot"},
};

bool HasFileOptions(std::string_view filter) {
  return std::any_of(std::begin(kFileOptions), std::end(kFileOptions),
                     [filter](const FileOption& f) { return f.filter == filter; });
}

// The file option that `o` is (under its own name or another), or nullptr.
const char* FileOptionOf(std::string_view filter, const AVClass* cls, const AVOption* o) {
  for (const FileOption& f : kFileOptions) {
    if (f.filter != filter) continue;
    const AVOption* file =
        av_opt_find2(&cls, f.option, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
    if (file && file->offset == o->offset) return f.option;
  }
  return nullptr;
}

struct AvFree {
  void operator()(char* p) const { av_free(p); }
};

// The options an argument text sets, read the way the library reads a filter's arguments:
// "key=value" pairs separated by ':', and values without a key that stand for the filter's
// options in their order until the first key. A value without a key after a key is refused for a
// filter with file options: which option it would set is not worth guessing.
std::optional<std::string> RefusedArguments(std::string_view name, const std::string& args) {
  if (!HasFileOptions(name)) return std::nullopt;
  const AVFilter* filter = avfilter_get_by_name(std::string(name).c_str());
  const AVClass* cls = filter ? filter->priv_class : nullptr;
  if (!cls) return std::nullopt;
  const AVOption* next = nullptr;
  int offset = -1;
  bool keyed = false;
  const char* p = args.c_str();
  while (*p) {
    const AVOption* positional = nullptr;
    if (!keyed) {
      while ((next = av_opt_next(&cls, next)) &&
             (next->type == AV_OPT_TYPE_CONST || next->offset == offset)) {
      }
      if (next) {
        offset = next->offset;
        positional = next;
      }
    }
    char* raw_key = nullptr;
    char* raw_value = nullptr;
    if (av_opt_get_key_value(&p, "=", ":", AV_OPT_FLAG_IMPLICIT_KEY, &raw_key, &raw_value) < 0)
      return std::nullopt;  // the library refuses the text itself
    const std::unique_ptr<char, AvFree> key(raw_key), value(raw_value);
    if (*p) ++p;
    const AVOption* o = positional;
    if (key) {
      keyed = true;
      o = av_opt_find2(&cls, key.get(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
    } else if (keyed) {
      return fmt::format(
          "The filter \"{}\" is given a value without its option name after named options", name);
    }
    if (!o) continue;
    if (const char* file = FileOptionOf(name, cls, o))
      return fmt::format(
          "The option \"{}\" of the filter \"{}\" names a file and is not allowed in a filter text",
          key ? key.get() : file, name);
  }
  return std::nullopt;
}

std::optional<std::string> RefusedFilter(const std::string& instance,
                                         const std::optional<std::string>& args) {
  const std::string name = instance.substr(0, instance.find('@'));
  // A name the library does not know is refused by the library itself, in its own words.
  if (!avfilter_get_by_name(name.c_str())) return std::nullopt;
  if (!AllowedInFilterText(name))
    return fmt::format("The filter \"{}\" is not allowed in a filter text", name);
  return args ? RefusedArguments(name, *args) : std::nullopt;
}

void SkipBlanks(std::string_view& buf) {
  while (!buf.empty() && (buf[0] == ' ' || buf[0] == '\n' || buf[0] == '\t' || buf[0] == '\r'))
    buf.remove_prefix(1);
}

// Link labels ("[a][b]"); false when one is not closed.
bool SkipLabels(std::string_view& buf) {
  SkipBlanks(buf);
  while (!buf.empty() && buf[0] == '[') {
    buf.remove_prefix(1);
    ReadFilterToken(buf, "]");
    if (buf.empty()) return false;
    buf.remove_prefix(1);
    SkipBlanks(buf);
  }
  return true;
}

}  // namespace

bool AllowedInFilterText(std::string_view filter) {
  return std::binary_search(std::begin(kAllowed), std::end(kAllowed),
                            filter.substr(0, filter.find('@')));
}

std::optional<std::string> RefusedFilterGraph(std::string_view text) {
  // The library reads the text up to its first NUL.
  std::string_view buf = text.substr(0, text.find('\0'));
  SkipBlanks(buf);
  if (buf.starts_with("sws_flags=")) {
    const size_t end = buf.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    buf.remove_prefix(end + 1);
  }
  while (true) {
    if (!SkipLabels(buf) || buf.empty()) return std::nullopt;
    const std::string name = ReadFilterToken(buf, "=,;[");
    std::optional<std::string> args;
    if (!buf.empty() && buf[0] == '=') {
      buf.remove_prefix(1);
      args = ReadFilterToken(buf, "[],;");
    }
    if (auto refused = RefusedFilter(name, args)) return refused;
    if (!SkipLabels(buf) || buf.empty()) return std::nullopt;
    if (buf[0] != ',' && buf[0] != ';') return std::nullopt;
    buf.remove_prefix(1);
  }
}

}  // namespace tidefin
