/*
 * Compiles a VideoFilters text into ChainStep values by trying readings in order: the stored-items
 * form, a single stored item, a plain comma chain, and finally the whole text as one raw library
 * step. Stored items go first to the logo, text and subtitle parsers, then are read as a nested
 * list of standard filters, then as a plain chain. A raw piece holding graph syntax abandons the
 * stored reading altogether. Append joins neighbouring raw pieces so the library still parses them
 * as one chain. ReadFilterToken is the tokenizer for both this file and the allow-list check.
 */
#include "FilterCompiler.h"

#include <charconv>
#include <cstring>
#include <optional>

#include <fmt/format.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tidefin {

namespace {

constexpr const char* kBlanks = " \n\t\r";

// strchr also matches the terminating NUL of kBlanks, so '\0' must be excluded explicitly.
bool IsBlank(char c) { return std::strchr(kBlanks, c) != nullptr && c != '\0'; }

// Appends a step; neighbouring pieces of library text become one piece, joined by a comma.
void Append(std::vector<ChainStep>& steps, ChainStep step) {
  // Example: raw "eq=contrast=2" followed by raw "deband" becomes the one step
  // "eq=contrast=2,deband"; a raw piece after any other kind of step starts a new step.
  if (auto* raw = std::get_if<RawFilterStep>(&step); raw && !steps.empty()) {
    if (auto* last = std::get_if<RawFilterStep>(&steps.back())) {
      last->text += ',';
      last->text += raw->text;
      return;
    }
  }
  steps.push_back(std::move(step));
}

// "%d" read from the start of a text: blanks, an optional sign, digits.
std::optional<int> LeadingInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  // from_chars accepts '-' but not '+', so a plus sign is skipped here; text after the digits is
  // ignored, e.g. " 90deg" gives 90, while an out-of-range number gives nothing.
  if (i < s.size() && s[i] == '+') ++i;
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data() + i) return std::nullopt;
  return value;
}

std::optional<int> WholeInt(std::string_view s) {
  int value = 0;
  // Unlike LeadingInt, no blanks, '+' or trailing text are allowed: "12" and "-3" pass, "+12", "
  // 12" and "12px" do not.
  if (s.empty() || s[0] == '+') return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<ChainStep> ParseBox(std::string_view args) {
  BoxStep box;
  int* fields[] = {&box.x, &box.y, &box.width, &box.height};
  // Each of the four numbers must be followed by ':'; "10:20:100:50:red" gives x 10, y 20, 100x50
  // and colour "red", while "10:20:100:50" fails at the fourth number, which has no colon after
  // it.
  for (int* field : fields) {
    const size_t colon = args.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto v = WholeInt(args.substr(0, colon));
    if (!v) return std::nullopt;
    *field = *v;
    args.remove_prefix(colon + 1);
  }
  // A colour with options after it ("red:t=2") is the library's own drawbox syntax.
  if (args.find_first_of(":=") != std::string_view::npos) return std::nullopt;
  box.colour = std::string(args);
  return box;
}

// Our reading of one filter "name" or "name=args" (args already unescaped).
std::optional<ChainStep> StandardStep(std::string_view name, const std::optional<std::string>& args) {
  if (name == "vflip" || name == "hflip" || name == "negate") {
    if (args) return std::nullopt;
    return SimpleFilterStep{std::string(name)};
  }
  if (name == "rotate") {
    RotateStep step;
    if (args) {
      // A value LeadingInt cannot read, such as "PI/4", leaves the default of 45 degrees.
      if (const auto v = LeadingInt(*args)) step.degrees = *v;
    }
    return step;
  }
  if (name == "synth") return SynthStep{args.value_or("")};
  // drawbox without arguments, or in its own syntax, yields nothing and is kept as library text by
  // the caller.
  if (name == "drawbox" && args) return ParseBox(*args);
  return std::nullopt;
}

std::optional<ChainStep> StoredFilterItem(std::string_view item) {
  if (auto logo = ParseLogoFilterText(item)) return *logo;
  if (auto text = ParseOverlayTextFilterText(item)) return *text;
  if (auto subtitle = ParseSubtitleFilterText(item)) return *subtitle;
  return std::nullopt;
}

}  // namespace

std::string ReadFilterToken(std::string_view& buf, const char* terms) {
  size_t p = 0;
  while (p < buf.size() && IsBlank(buf[p])) ++p;
  std::string out;
  size_t end = 0;
  while (p < buf.size() && std::strchr(terms, buf[p]) == nullptr) {
    const char c = buf[p++];
    // A backslash escapes the next character; a lone backslash at the very end is kept as written.
    if (c == '\\' && p < buf.size()) {
      out += buf[p++];
      end = out.size();
    } else if (c == '\'') {
      while (p < buf.size() && buf[p] != '\'') out += buf[p++];
      if (p < buf.size()) {
        ++p;
        end = out.size();
      }
    } else {
      out += c;
    }
  }
  while (out.size() > end && IsBlank(out.back())) out.pop_back();
  buf.remove_prefix(p);
  return out;
}

namespace {

// ---- libavfilter's own syntax ----

// The comma-separated filters of a plain chain, as written; nothing when the text has labels or
// several chains.
std::optional<std::vector<std::string_view>> SplitPlainChain(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\'') quoted = false;
      continue;
    }
    if (c == '\\') {
      ++i;
    } else if (c == '\'') {
      quoted = true;
    } else if (c == '[' || c == ']' || c == ';') {
      return std::nullopt;
    } else if (c == ',') {
      // Parts are kept as written, escapes and blanks included; "scale=640:360,rotate=30" gives
      // two parts, and a trailing comma gives an empty last part.
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::optional<std::vector<ChainStep>> CompilePlainChain(std::string_view text) {
  const auto parts = SplitPlainChain(text);
  if (!parts) return std::nullopt;
  std::vector<ChainStep> steps;
  for (std::string_view part : *parts) {
    std::string_view buf = part;
    const std::string name = ReadFilterToken(buf, "=,;[\n");
    std::optional<std::string> args;
    if (!buf.empty() && buf[0] == '=') {
      buf.remove_prefix(1);
      args = ReadFilterToken(buf, "[],;");
    }
    std::optional<ChainStep> step;
    // Only a part read to its end, up to trailing blanks, can become one of our steps; a name cut
    // at a newline with text after it stays raw.
    if (buf.find_first_not_of(kBlanks) == std::string_view::npos) step = StandardStep(name, args);
    // A raw part is kept as written, not unescaped, so the library reads it just as it would have.
    Append(steps, step ? std::move(*step) : RawFilterStep{std::string(part)});
  }
  return steps;
}

// An item of the standard filters' list: "name" or "name=args"; the arguments are read the way the
// library reads them (the standard filters write none that it would change).
std::optional<ChainStep> StoredStandardStep(std::string_view item) {
  const size_t eq = item.find('=');
  // Splits at the first '=' without unescaping the name; ReadFilterToken with no terms reads the
  // arguments to the end, removing quotes and escapes.
  if (eq == std::string_view::npos) return StandardStep(item, std::nullopt);
  std::string_view args = item.substr(eq + 1);
  return StandardStep(item.substr(0, eq), ReadFilterToken(args, ""));
}

// A piece of library text inside the stored form that looks like a graph, or like one of our
// stored items cut apart, means the text was not written by the filter objects.
bool CleanRawPiece(std::string_view piece) {
  // '[', ']' and ';' would start labels or a second chain.
  return piece.find_first_of("[];") == std::string_view::npos && !piece.starts_with("drawtext=fontfile=\\'") &&
         !piece.starts_with("ass=filename$");
}

std::optional<std::vector<ChainStep>> CompileStoredItems(std::string_view text) {
  const auto items = SplitFilterItems(text);
  if (!items) return std::nullopt;
  std::vector<ChainStep> steps;
  for (const std::string& item : *items) {
    if (item.empty()) continue;
    if (auto step = StoredFilterItem(item)) {
      Append(steps, std::move(*step));
      continue;
    }
    if (const auto subs = SplitFilterItems(item)) {
      // The standard filters' own list, or plain library filters.
      for (const std::string& sub : *subs) {
        if (sub.empty()) continue;
        if (auto step = StoredStandardStep(sub)) {
          Append(steps, std::move(*step));
        } else {
          // One unclean piece abandons the whole stored reading, so CompileFilterText moves on to
          // its next reading.
          if (!CleanRawPiece(sub)) return std::nullopt;
          Append(steps, RawFilterStep{sub});
        }
      }
      continue;
    }
    // An item with labels or ';' makes SplitPlainChain fail, which also abandons the stored
    // reading.
    const auto plain = CompilePlainChain(item);
    if (!plain) return std::nullopt;
    for (const ChainStep& step : *plain) {
      if (const auto* raw = std::get_if<RawFilterStep>(&step); raw && !CleanRawPiece(raw->text)) return std::nullopt;
      Append(steps, step);
    }
  }
  return steps;
}

}  // namespace

std::vector<ChainStep> CompileFilterText(std::string_view text) {
  if (text.empty()) return {};
  // Each reading that fails falls through to the next; a labelled graph that no earlier reading
  // accepts ends as one raw step, handed to the library whole.
  if (auto steps = CompileStoredItems(text)) return std::move(*steps);
  if (auto item = StoredFilterItem(text)) return {std::move(*item)};
  if (auto steps = CompilePlainChain(text)) return std::move(*steps);
  return {RawFilterStep{std::string(text)}};
}

bool IsNativeStep(const ChainStep& step) {
  return std::holds_alternative<RotateStep>(step) || std::holds_alternative<SynthStep>(step);
}

std::string DescribeStep(const ChainStep& step) {
  struct Describe {
    std::string operator()(const LogoItem& s) const { return fmt::format("logo {} at {},{}", s.file, s.x, s.y); }
    std::string operator()(const OverlayTextItem& s) const {
      return fmt::format("text '{}' font {} at {},{} size {} colour 0x{:08X} background 0x{:08X}", s.text, s.font_file,
                         s.x, s.y, s.font_size, s.fg_rgba, s.bg_rgba);
    }
    std::string operator()(const SubtitleItem& s) const {
      return fmt::format("subtitles {} font {} colour 0x{:08X} code page {}", s.file, s.font_file, s.colour_rgba,
                         s.code_page);
    }
    std::string operator()(const SimpleFilterStep& s) const { return s.name; }
    std::string operator()(const BoxStep& s) const {
      return fmt::format("box {},{} {}x{} {}", s.x, s.y, s.width, s.height, s.colour);
    }
    std::string operator()(const RotateStep& s) const { return fmt::format("rotate {}", s.degrees); }
    std::string operator()(const SynthStep& s) const { return fmt::format("synth {}", s.script); }
    std::string operator()(const RawFilterStep& s) const { return fmt::format("library '{}'", s.text); }
    std::string operator()(const DeinterlaceStep&) const { return "deinterlace"; }
    // Quarter turns are shown as degrees: 3 gives "turn 270".
    std::string operator()(const TurnStep& s) const { return fmt::format("turn {}", s.quarter_turns * 90); }
    std::string operator()(const ScaleStep& s) const {
      return fmt::format("scale {}x{} flags 0x{:X}", s.width, s.height, s.flags);
    }
    std::string operator()(const ToneMapStep& s) const {
      // Unknown transfers or formats yield null names, shown as "?".
      const char* from = av_color_transfer_name(s.source.transfer);
      const char* to = av_get_pix_fmt_name(s.format);
      return fmt::format("tone-map {} to bt709 {}", from ? from : "?", to ? to : "?");
    }
    std::string operator()(const LimitRangeStep&) const { return "limited range"; }
  };
  return std::visit(Describe{}, step);
}

}  // namespace tidefin
