// Video filters on `convert` and `request`: --logo, --text, --subtitles and the standard filters
// build the filter objects the wizard builds, in the order they are given, and their joined text
// becomes the request's VideoFilters; --filters TEXT adds a filter text as it stands (alone, it is
// the whole VideoFilters text).
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Extensions.h"
#include "engine/graph/FilterText.h"
#include "filters/AVFilter.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin::cli {

namespace {

constexpr TColor kYellow = 0x0000FFFF;
constexpr TColor kBlue = 0x00FF0000;
constexpr int kDefaultFontSize = 16;

// Per-command option pointers and values. The pointers let the apply step recognise options in the
// parse order, and cmd stays null for a command whose options were never added.
struct Values {
  CLI::App* cmd = nullptr;
  CLI::Option* filters_opt = nullptr;
  CLI::Option* logo_opt = nullptr;
  CLI::Option* text_opt = nullptr;
  CLI::Option* subtitles_opt = nullptr;
  std::vector<CLI::Option*> standard_opts;

  std::string filters;
  std::vector<std::string> logos;
  std::vector<std::string> texts;
  std::vector<std::string> subtitles;
  bool vflip = false;
  bool hflip = false;
  bool negate = false;
  int rotate = 0;
  std::string box;
};
Values g_values[kRequestCommands];

// Keeps empty fields and always returns at least one: "a,,b" gives a, an empty field and b, and ""
// gives one empty field.
std::vector<std::string> Split(std::string_view s, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(by, start);
    parts.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Trims, then requires the whole text to be one integer: " 12 " gives 12, while "12px" and "" give
// nothing.
std::optional<int> ToInt(std::string_view text) {
  const std::string s = Trim(text);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Joins parts[from, to) with by; the result is empty when from >= to.
std::string Join(const std::vector<std::string>& parts, size_t from, size_t to, char by) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += by;
    out += parts[i];
  }
  return out;
}

// A colour as a name ("yellow", "clRed"), #RRGGBB or 0xRRGGBB, as a platform colour value.
std::optional<TColor> ToColour(std::string_view text) {
  const std::string s = Trim(text);
  std::optional<uint32_t> rgb = NamedColourRgb(s);
  if (!rgb) {
    std::string_view hex = s;
    if (hex.starts_with('#')) {
      hex.remove_prefix(1);
    } else if (hex.starts_with("0x") || hex.starts_with("0X")) {
      hex.remove_prefix(2);
    } else {
      return std::nullopt;
    }
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    // Exactly six hex digits must follow the prefix, so "#FFF" and "#12345G" both fail.
    if (hex.size() != 6 || ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
    rgb = v;
  }
  // Named colours and hex both give an RRGGBB value, which SwapRedBlue reorders before it becomes
  // a TColor.
  return static_cast<TColor>(SwapRedBlue(*rgb));
}

// "<head>@X,Y<rest>": the last '@' followed by two whole numbers; nothing when there is none.
struct Placed {
  std::string head;
  int x = 0;
  int y = 0;
  std::vector<std::string> rest;  // the fields after X,Y
};
std::optional<Placed> SplitPlaced(const std::string& arg) {
  // Tries each '@' from the last back to the first, and at 0 ends the walk. "me@home@5,6,20" gives
  // head "me@home", 5, 6 and rest ["20"]. "a@1,2,c@d" falls back to the first '@' because "d" has
  // no X,Y, giving head "a", 1, 2 and rest ["c@d"].
  for (size_t at = arg.rfind('@'); at != std::string::npos; at = at ? arg.rfind('@', at - 1) : std::string::npos) {
    const std::vector<std::string> fields = Split(std::string_view(arg).substr(at + 1), ',');
    if (fields.size() < 2) continue;
    const auto x = ToInt(fields[0]);
    const auto y = ToInt(fields[1]);
    if (!x || !y) continue;
    return Placed{arg.substr(0, at), *x, *y, std::vector<std::string>(fields.begin() + 2, fields.end())};
  }
  return std::nullopt;
}

// Of comma-separated fields, the longest leading run that names an existing file (a file name may
// hold commas); without one, the first field. Returns the number of fields taken.
size_t FileFields(const std::vector<std::string>& fields, size_t from, std::string& file) {
  // Checks the longest joins first, down to two fields: with fields [a, b.srt, Arial] and a file
  // "a,b.srt" present it takes 2. A single field is taken without checking that it exists; from at
  // or past the end gives "" and 0.
  for (size_t to = fields.size(); to > from + 1; --to) {
    const std::string candidate = Join(fields, from, to, ',');
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      file = candidate;
      return to - from;
    }
  }
  file = from < fields.size() ? fields[from] : "";
  return from < fields.size() ? 1 : 0;
}

std::unique_ptr<TAVFilter> LogoFromArg(const std::string& arg) {
  const auto placed = SplitPlaced(arg);
  // A non-empty rest means fields after X,Y, which a logo does not take, so "l.png@1,2,3" fails.
  if (!placed || placed->head.empty() || !placed->rest.empty())
    throw Error(fmt::format("--logo needs FILE@X,Y: {}", arg));
  auto f = std::make_unique<TLogoFilter>();
  f->SetLogoFile(placed->head);
  f->SetX(placed->x);
  f->SetY(placed->y);
  return f;
}

// TEXT@X,Y[,size[,font[,colour]]]; the colour is the last field when it reads as one, the font
// everything between the size and it.
std::unique_ptr<TAVFilter> TextFromArg(const std::string& arg) {
  const auto placed = SplitPlaced(arg);
  if (!placed || placed->head.empty()) throw Error(fmt::format("--text needs 'TEXT'@X,Y[,size,font,colour]: {}", arg));
  auto f = std::make_unique<TOverlayTextFilter>();
  f->SetText(placed->head);
  f->SetX(placed->x);
  f->SetY(placed->y);
  f->SetFontSize(kDefaultFontSize);
  f->SetFontColor(kYellow);
  f->SetBgColor(kBlue);
  // "Hi@10,20,24,Arial,yellow" gives size 24, colour yellow and font Arial. "Hi@10,20,,#FF0000"
  // keeps the default size, takes #FF0000 as the colour and leaves the font empty.
  std::vector<std::string> rest = placed->rest;
  if (!rest.empty()) {
    // An empty size field keeps the default size but is still consumed.
    if (!Trim(rest[0]).empty()) {
      const auto size = ToInt(rest[0]);
      if (!size || *size <= 0) throw Error(fmt::format("--text: the font size must be a whole number above 0: {}", arg));
      f->SetFontSize(*size);
    }
    rest.erase(rest.begin());
  }
  // With two or more fields left, the last one is always the colour slot, so an empty last field
  // keeps the default colour. A lone field is the colour only when it parses as one; otherwise it
  // is the font.
  if (rest.size() >= 2 || (rest.size() == 1 && ToColour(rest[0]))) {
    if (!Trim(rest.back()).empty()) {
      const auto colour = ToColour(rest.back());
      if (!colour) throw Error(fmt::format("--text: unknown colour {}", rest.back()));
      f->SetFontColor(*colour);
    }
    rest.pop_back();
  }
  f->SetFontFile(Join(rest, 0, rest.size(), ','));
  return f;
}

// FILE[,font[,colour[,codepage]]]
std::unique_ptr<TAVFilter> SubtitleFromArg(const std::string& arg) {
  const std::vector<std::string> fields = Split(arg, ',');
  auto f = std::make_unique<TSubtitleFilter>();
  f->SetFontColor(kYellow);
  std::string file;
  // The subtitle file and then the font may each hold commas, which FileFields resolves against
  // existing files; a missing font gives "" and consumes no field.
  size_t next = FileFields(fields, 0, file);
  if (file.empty()) throw Error(fmt::format("--subtitles needs FILE[,font,colour,codepage]: {}", arg));
  f->SetSubtitleFile(file);
  std::string font;
  next += FileFields(fields, next, font);
  f->SetFontFile(font);
  if (next < fields.size()) {
    if (!Trim(fields[next]).empty()) {
      const auto colour = ToColour(fields[next]);
      if (!colour) throw Error(fmt::format("--subtitles: unknown colour {}", fields[next]));
      f->SetFontColor(*colour);
    }
    ++next;
  }
  // Everything left, commas included, is the code page.
  if (next < fields.size()) f->SetCodePage(Trim(Join(fields, next, fields.size(), ',')));
  return f;
}

void ApplyBox(TVideoStdFilter& f, const std::string& arg) {
  const std::vector<std::string> fields = Split(arg, ',');
  std::optional<int> n[4];
  for (size_t i = 0; i < 4 && i < fields.size(); ++i) n[i] = ToInt(fields[i]);
  // Needs at least five fields, whole numbers in the first four and a non-blank colour. The colour
  // is the rest rejoined, so "10,20,100,50,red" draws a 100x50 box at 10,20 with colour text
  // "red".
  if (fields.size() < 5 || !n[0] || !n[1] || !n[2] || !n[3] || Trim(Join(fields, 4, fields.size(), ',')).empty())
    throw Error(fmt::format("--box needs X,Y,W,H,COLOUR: {}", arg));
  f.SetDrawBox(true);
  f.SetBX(*n[0]);
  f.SetBY(*n[1]);
  f.SetBWidth(*n[2]);
  f.SetBHeight(*n[3]);
  f.SetBColor(Trim(Join(fields, 4, fields.size(), ',')));
}

const bool filters_registered = RegisterRequestExtension({
    kOrderFilters,
    [](CLI::App* cmd, int which) {
      Values& v = g_values[which];
      v.cmd = cmd;
      v.filters_opt = cmd->add_option("--filters", v.filters, "a video filter text, as it stands");
      v.logo_opt = cmd->add_option("--logo", v.logos, "a logo picture: FILE@X,Y (repeatable)")->take_all()->allow_extra_args(false);
      v.text_opt = cmd->add_option("--text", v.texts,
                                   "an overlay text: 'TEXT'@X,Y[,size,font,colour] (repeatable; \\n breaks lines)")
                       ->take_all()->allow_extra_args(false);
      v.subtitles_opt =
          cmd->add_option("--subtitles", v.subtitles, "hard subtitles: FILE[,font,colour,codepage] (repeatable)")
              ->take_all()->allow_extra_args(false);
      // The order matters: the apply step reads --rotate as standard_opts[3].
      v.standard_opts = {
          cmd->add_flag("--vflip", v.vflip, "flip the picture upside down"),
          cmd->add_flag("--hflip", v.hflip, "mirror the picture"),
          cmd->add_flag("--negate", v.negate, "negate the picture"),
          cmd->add_option("--rotate", v.rotate, "turn the picture by DEG degrees"),
          cmd->add_option("--box", v.box, "a filled box: X,Y,W,H,COLOUR"),
      };
    },
    [](TConversionSettings& s, int which) {
      const Values& v = g_values[which];
      // No options were added for this command index, so there is nothing to read.
      if (!v.cmd) return;
      // The filters in the order their options were given; the standard ones make one filter, at
      // the place of the first of them.
      std::vector<std::string> items;
      std::unique_ptr<TVideoStdFilter> standard;
      size_t standard_at = 0;
      size_t logo = 0, text = 0, subtitle = 0, raw = 0;
      // parse_order lists one entry per appearance, and each counter pairs the nth appearance of
      // an option with its nth stored value.
      for (const CLI::Option* o : v.cmd->parse_order()) {
        if (o == v.filters_opt) {
          // Only the first --filters adds an item; later ones are counted in raw, but the option
          // holds a single string.
          if (!raw++) items.push_back(v.filters);
        } else if (o == v.logo_opt) {
          items.push_back(LogoFromArg(v.logos[logo++])->GetFilterText());
        } else if (o == v.text_opt) {
          items.push_back(TextFromArg(v.texts[text++])->GetFilterText());
        } else if (o == v.subtitles_opt) {
          items.push_back(SubtitleFromArg(v.subtitles[subtitle++])->GetFilterText());
        } else if (std::find(v.standard_opts.begin(), v.standard_opts.end(), o) != v.standard_opts.end() &&
                   !standard) {
          standard = std::make_unique<TVideoStdFilter>();
          standard_at = items.size();
          items.emplace_back();
        }
      }
      if (standard) {
        standard->SetVerticalFilp(v.vflip);
        standard->SetHorizontalFilip(v.hflip);
        standard->SetNegate(v.negate);
        // Tested by count, so --rotate 0 still turns rotation on, with 0 degrees.
        if (v.standard_opts[3]->count() > 0) {
          standard->SetRotate(true);
          standard->SetDegree(v.rotate);
        }
        if (!v.box.empty()) ApplyBox(*standard, v.box);
        items[standard_at] = standard->GetFilterText();
      }
      if (items.empty()) return;
      // A lone --filters text is used as given; anything else, even a single built filter, goes
      // through JoinFilterItems.
      const bool only_text = items.size() == 1 && raw > 0;
      s.ConvertOptions().FilterOptions().SetVideoFilters(only_text ? items[0] : JoinFilterItems(items));
    },
});

}  // namespace

}  // namespace tidefin::cli
