/*
 * Writes and reads the stored filter texts. Each writer joins the fixed parts declared below with
 * escaped values and formatted numbers. Each reader checks the same fixed parts and finds the
 * variable parts by anchoring on them, searching from the end where a value may itself contain an
 * anchor. It then reads the numbers with Cursor and undoes the escapes. Also maps platform colour
 * names to RGB and splits comma-delimited item lists.
 */
#include "FilterText.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "util/StringList.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Shared by writers and readers, so both use the same fixed parts.
constexpr std::string_view kLogoHead = "movie=0:png:";
constexpr std::string_view kLogoMiddle = " [wm];[in][wm] overlay=";
constexpr std::string_view kLogoTail = ":1 [out]";

constexpr std::string_view kTextHead = "drawtext=fontfile=\\'";
constexpr std::string_view kTextAfterFont = "#text='";
constexpr std::string_view kTextAfterText = "'#x=";

constexpr std::string_view kSubtitleHead = "ass=filename$";
constexpr std::string_view kSubtitleFont = "#font$";
constexpr std::string_view kSubtitleColour = "#color$0x";
constexpr std::string_view kSubtitleCodePage = "#codepage$";

// Reads a text of fixed parts and numbers from left to right.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool Literal(std::string_view part) {
    // A part running past the end compares unequal, so it fails without moving.
    if (text_.substr(pos_, part.size()) != part) return false;
    pos_ += part.size();
    return true;
  }
  // A decimal integer as "%d" writes it.
  bool Int(int& value) {
    const char* first = text_.data() + pos_;
    const char* last = text_.data() + text_.size();
    // from_chars takes no '+' or leading blank, and this check also rejects an empty rest;
    // from_chars still fails on a lone '-' or a value outside int. e.g. "12:34" reads 12 and stops
    // at ':'.
    if (first == last || (*first != '-' && (*first < '0' || *first > '9'))) return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc()) return false;
    pos_ += static_cast<size_t>(end - first);
    return true;
  }
  // One to eight hexadecimal digits.
  bool Hex(uint32_t& value) {
    size_t n = 0;
    while (pos_ + n < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_ + n]))) ++n;
    if (n == 0 || n > 8) return false;
    const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + n, value, 16);
    if (ec != std::errc()) return false;
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Every occurrence of `from`, read from left to right, replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // Matches are taken left to right without overlap, so three backslashes with `from` a doubled
  // one become one backslash followed by the third.
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Undo the escapes: a doubled backslash is one, "\n" a line break; anything else stays.
std::string UnescapePath(std::string_view escaped) { return ReplaceAll(escaped, "\\\\", "\\"); }
// Gives a bare line feed, so a typed CR LF comes back as "\n".
std::string UnescapeOverlayText(std::string_view escaped) { return ReplaceAll(escaped, "\\n", "\n"); }

}  // namespace

// e.g. C:\a\b is stored as C:\\a\\b.
std::string EscapeFilterPath(std::string_view path) { return ReplaceAll(path, "\\", "\\\\"); }

// Only CR LF pairs are escaped; a lone CR or LF stays as it is.
std::string EscapeOverlayText(std::string_view text) { return ReplaceAll(text, "\r\n", "\\n"); }

std::string LogoFilterText(const LogoItem& item) {
  std::string out(kLogoHead);
  out += EscapeFilterPath(item.file);
  // e.g. file C:\logo.png at 10, 20 gives "movie=0:png:C:\\logo.png [wm];[in][wm] overlay=10:20:1
  // [out]".
  out += fmt::format("{}{}:{}{}", kLogoMiddle, item.x, item.y, kLogoTail);
  return out;
}

std::string OverlayTextFilterText(const OverlayTextItem& item) {
  std::string out(kTextHead);
  out += EscapeFilterPath(item.font_file);
  // Backslash + apostrophe closes the font path; the reader finds it by stepping over doubled
  // backslashes.
  out += "\\'";
  out += kTextAfterFont;
  out += EscapeOverlayText(item.text);
  out += fmt::format("{}{}#y={}#fontsize={}#fgcolor=0x{:08X}#bgcolor=0x{:08X}", kTextAfterText, item.x, item.y,
                     item.font_size, item.fg_rgba, item.bg_rgba);
  return out;
}

std::string SubtitleFilterText(const SubtitleItem& item) {
  std::string out(kSubtitleHead);
  out += EscapeFilterPath(item.file);
  out += kSubtitleFont;
  out += EscapeFilterPath(item.font_file);
  // The high 24 bits unpadded, then the low byte in two digits, e.g. 0x00FF0080 gives "FF80"; the
  // reader takes the digits as one number and gets 0xFF80 back.
  out += fmt::format("{}{:X}{:02X}", kSubtitleColour, item.colour_rgba >> 8, item.colour_rgba & 0xFFu);
  if (!item.code_page.empty()) {
    out += kSubtitleCodePage;
    out += item.code_page;
  }
  return out;
}

std::string DrawBoxFilterText(int x, int y, int width, int height, std::string_view colour) {
  return fmt::format("drawbox={}:{}:{}:{}:{}", x, y, width, height, colour);
}

std::string RotateFilterText(int degrees) { return fmt::format("rotate={}", degrees); }

std::optional<LogoItem> ParseLogoFilterText(std::string_view text) {
  if (!text.starts_with(kLogoHead) || !text.ends_with(kLogoTail)) return std::nullopt;
  const std::string_view body = text.substr(kLogoHead.size(), text.size() - kLogoHead.size() - kLogoTail.size());
  // The last middle part, since a file name may itself contain that text; only the two numbers may
  // follow it.
  const size_t middle = body.rfind(kLogoMiddle);
  if (middle == std::string_view::npos) return std::nullopt;
  LogoItem item;
  Cursor c(body.substr(middle + kLogoMiddle.size()));
  if (!c.Int(item.x) || !c.Literal(":") || !c.Int(item.y) || !c.AtEnd()) return std::nullopt;
  item.file = UnescapePath(body.substr(0, middle));
  return item;
}

std::optional<OverlayTextItem> ParseOverlayTextFilterText(std::string_view text) {
  if (!text.starts_with(kTextHead)) return std::nullopt;
  // The font path ends at the first backslash + apostrophe that is not half of a doubled backslash.
  size_t i = kTextHead.size();
  size_t font_end = std::string_view::npos;
  while (i + 1 < text.size()) {
    if (text[i] == '\\' && text[i + 1] == '\\') {
      i += 2;
    } else if (text[i] == '\\' && text[i + 1] == '\'') {
      font_end = i;
      break;
    } else {
      ++i;
    }
  }
  if (font_end == std::string_view::npos) return std::nullopt;
  // Skips the two characters of the close.
  std::string_view rest = text.substr(font_end + 2);
  if (!rest.starts_with(kTextAfterFont)) return std::nullopt;
  rest.remove_prefix(kTextAfterFont.size());
  // The numbers after the text hold no apostrophe: the last "'#x=" ends the text.
  const size_t text_end = rest.rfind(kTextAfterText);
  if (text_end == std::string_view::npos) return std::nullopt;
  OverlayTextItem item;
  Cursor c(rest.substr(text_end + kTextAfterText.size()));
  // Every number in the writer's order and nothing after the last colour; any other text is not an
  // overlay item.
  if (!c.Int(item.x) || !c.Literal("#y=") || !c.Int(item.y) || !c.Literal("#fontsize=") || !c.Int(item.font_size) ||
      !c.Literal("#fgcolor=0x") || !c.Hex(item.fg_rgba) || !c.Literal("#bgcolor=0x") || !c.Hex(item.bg_rgba) ||
      !c.AtEnd())
    return std::nullopt;
  item.font_file = UnescapePath(text.substr(kTextHead.size(), font_end - kTextHead.size()));
  item.text = UnescapeOverlayText(rest.substr(0, text_end));
  return item;
}

std::optional<SubtitleItem> ParseSubtitleFilterText(std::string_view text) {
  if (!text.starts_with(kSubtitleHead)) return std::nullopt;
  const std::string_view body = text.substr(kSubtitleHead.size());
  // The colour is the last "#color$0x<hex>" that ends the text or is followed by the code page.
  size_t colour = body.size();
  SubtitleItem item;
  bool found = false;
  while (!found && colour > 0) {
    // Starting at colour - 1 finds the next earlier match each round; none left means no item.
    colour = body.rfind(kSubtitleColour, colour - 1);
    if (colour == std::string_view::npos) return std::nullopt;
    std::string_view after = body.substr(colour + kSubtitleColour.size());
    size_t digits = 0;
    while (digits < after.size() && std::isxdigit(static_cast<unsigned char>(after[digits]))) ++digits;
    // A candidate with no digits, too many, or something other than the end or the code page after
    // its digits is skipped and the search goes further left, since a path or code page may hold
    // the same text.
    if (digits == 0 || digits > 8) continue;
    Cursor c(after.substr(0, digits));
    if (!c.Hex(item.colour_rgba)) continue;
    after.remove_prefix(digits);
    if (after.empty()) {
      found = true;
    } else if (after.starts_with(kSubtitleCodePage)) {
      // The code page is everything after its marker, as stored.
      item.code_page = std::string(after.substr(kSubtitleCodePage.size()));
      found = true;
    }
  }
  if (!found) return std::nullopt;
  const std::string_view paths = body.substr(0, colour);
  // The first "#font$" splits, so everything after it, even another "#font$", is the font path.
  const size_t font = paths.find(kSubtitleFont);
  if (font == std::string_view::npos) return std::nullopt;
  item.file = UnescapePath(paths.substr(0, font));
  item.font_file = UnescapePath(paths.substr(font + kSubtitleFont.size()));
  return item;
}

std::optional<uint32_t> NamedColourRgb(std::string_view name) {
  struct Named {
    const char* name;
    uint32_t rgb;
  };
  static constexpr Named kColours[] = {
      {"Black", 0x000000},  {"Maroon", 0x800000},     {"Green", 0x008000},  {"Olive", 0x808000},
      {"Navy", 0x000080},   {"Purple", 0x800080},     {"Teal", 0x008080},   {"Gray", 0x808080},
      {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},        {"Lime", 0x00FF00},   {"Yellow", 0xFFFF00},
      {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF},    {"Aqua", 0x00FFFF},   {"White", 0xFFFFFF},
      {"LtGray", 0xC0C0C0}, {"DkGray", 0x808080},     {"MoneyGreen", 0xC0DCC0}, {"SkyBlue", 0xA6CAF0},
      {"Cream", 0xFFFBF0},  {"MedGray", 0xA0A0A4},
  };
  // Stripped only when something follows, so "cl" alone matches no name; e.g. "clNavy" looks up
  // "Navy" and gives 0x000080.
  if (name.size() > 2 && SameText(name.substr(0, 2), "cl")) name.remove_prefix(2);
  for (const Named& c : kColours)
    if (SameText(name, c.name)) return c.rgb;
  return std::nullopt;
}

std::string JoinFilterItems(const std::vector<std::string>& items) {
  TStringList list;
  for (const std::string& item : items) list.Add(item);
  return list.DelimitedText(',', ' ');
}

std::optional<std::vector<std::string>> SplitFilterItems(std::string_view text) {
  std::vector<std::string> items;
  const size_t n = text.size();
  size_t pos = 0;
  // An empty text gives no items; "a,,b" gives "a", "" and "b".
  while (pos < n) {
    std::string item;
    if (text[pos] == ' ') {
      // Enclosed: doubled spaces stand for one, a single space closes the item.
      ++pos;
      bool closed = false;
      while (pos < n) {
        if (text[pos] == ' ') {
          // e.g. " a  b ,c" gives "a b", then "c".
          if (pos + 1 < n && text[pos + 1] == ' ') {
            item += ' ';
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        item += text[pos++];
      }
      if (!closed) return std::nullopt;
    } else {
      const size_t start = pos;
      while (pos < n && text[pos] != ',') {
        // An unenclosed item may hold no blank or control character, since the writer would have
        // enclosed it.
        if (static_cast<unsigned char>(text[pos]) <= ' ') return std::nullopt;
        ++pos;
      }
      item.assign(text.substr(start, pos - start));
    }
    items.push_back(std::move(item));
    if (pos == n) break;
    // After an enclosed item only a comma or the end may follow.
    if (text[pos] != ',') return std::nullopt;
    ++pos;
    if (pos == n) items.emplace_back();  // a comma at the end leaves an empty last item
  }
  return items;
}

}  // namespace tidefin
