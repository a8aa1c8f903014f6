#pragma once
// The stored texts of the user's video filters (the VideoFilters option), both ways: the writers
// the filter objects use, and the readers the chain compiler uses to get the values back. The
// texts are a fixed stored format: a logo is "movie=0:png:<file> [wm];[in][wm] overlay=X:Y:1 [out]",
// an overlay text "drawtext=fontfile=\'<font>\'#text='<text>'#x=..#y=..#fontsize=..#fgcolor=0x..
// #bgcolor=0x..", a hard subtitle "ass=filename$<file>#font$<font>#color$0x..[#codepage$<cp>]", and
// the standard filters "vflip", "hflip", "drawbox=X:Y:W:H:<colour>", "negate", "rotate=DEG".
// Paths have every backslash doubled, overlay texts have CR LF written as "\n"; nothing else is
// escaped, so the readers anchor on the fixed parts instead of on separators.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidefin {

// Colours in these texts are 0xRRGGBBAA values (the alpha byte as the text writes it).
struct LogoItem {
  std::string file;
  int x = 0;
  int y = 0;
};

struct OverlayTextItem {
  std::string font_file;
  std::string text;  // line breaks as "\r\n" (as typed) or "\n"
  int x = 0;
  int y = 0;
  int font_size = 0;
  uint32_t fg_rgba = 0;
  uint32_t bg_rgba = 0;
};

struct SubtitleItem {
  std::string file;
  std::string font_file;
  uint32_t colour_rgba = 0;
  std::string code_page;  // empty: none
};

// Every backslash doubled.
std::string EscapeFilterPath(std::string_view path);
// Every CR LF pair written as backslash + "n".
std::string EscapeOverlayText(std::string_view text);

std::string LogoFilterText(const LogoItem& item);
std::string OverlayTextFilterText(const OverlayTextItem& item);
std::string SubtitleFilterText(const SubtitleItem& item);
std::string DrawBoxFilterText(int x, int y, int width, int height, std::string_view colour);
std::string RotateFilterText(int degrees);

// The readers answer nothing when the text is not exactly of the item's form. Values come back
// unescaped (an overlay text's "\n" as a line feed).
std::optional<LogoItem> ParseLogoFilterText(std::string_view text);
std::optional<OverlayTextItem> ParseOverlayTextFilterText(std::string_view text);
std::optional<SubtitleItem> ParseSubtitleFilterText(std::string_view text);

// The platform's colour names, with or without the "cl" prefix, in any letter case ("Red", "clNavy",
// "aqua", ...), as 0xRRGGBB; nothing for other words.
std::optional<uint32_t> NamedColourRgb(std::string_view name);

// Joins items as a delimited text with delimiter ',' and quote character ' ': an item holding a
// blank, a control character or a comma is enclosed in single spaces with its spaces doubled; one
// empty item gives two spaces; no items give an empty text.
std::string JoinFilterItems(const std::vector<std::string>& items);
// Splits such a text back into its items; nothing when the text cannot have been written that way
// (an unenclosed item holding a blank, an enclosed item without its closing space, ...).
std::optional<std::vector<std::string>> SplitFilterItems(std::string_view text);

}  // namespace tidefin
