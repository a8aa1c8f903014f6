#pragma once
// Turns a VideoFilters text into the steps of the video filter chain.
//
// A text written by the filter objects (the items of FilterText.h joined with the delimited-text
// rule) becomes one step per item, in list order, with the values read back out of the stored
// format: they are later handed to the filters as option values, never through the graph parser,
// so a path or a text stays a path or a text whatever characters it holds. Hand-written
// libavfilter syntax is kept as it stands: a plain chain ("a=1,b,c=x") is split at its commas so
// that our own filters ("rotate", "synth") and the standard filters in it become steps of their
// own; a graph with labels or several chains ("[in]...[out]", ";") is handed over whole.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "engine/graph/FilterText.h"
#include "engine/graph/PictureColour.h"

namespace tidefin {

// "vflip", "hflip", "negate".
struct SimpleFilterStep {
  std::string name;
};
// A filled box; the colour is a colour name ("Red", "clRed") or the library's colour syntax.
struct BoxStep {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string colour;
};
// Our own rotation by whole degrees.
struct RotateStep {
  int degrees = 45;
};
// An AviSynth script run on every picture ("|" stands for ",").
struct SynthStep {
  std::string script;
};
// libavfilter graph text handed to the library's parser; "[in]" and "[out]" name its ends.
struct RawFilterStep {
  std::string text;
};
// The chain's own head: a deinterlacer, a tone-mapper or a range converter, a turn by quarters
// (clockwise), a scaler.
struct DeinterlaceStep {};
struct TurnStep {
  int quarter_turns = 1;  // 1-3
};
struct ScaleStep {
  int width = 0;
  int height = 0;
  unsigned flags = 0;
  // When set, the scaled picture sits in the middle of a box of this size, black around it, and
  // its pixels take the box's shape (sample aspect ratio).
  int box_width = 0;
  int box_height = 0;
  AVRational box_sample_aspect{0, 1};
};

// High dynamic range pictures of colour `source` (every tag known: ToneMapSource) brought to
// the colour `result` (ToneMappedColour) in the 8-bit format `format`.
struct ToneMapStep {
  PictureColour source;
  PictureColour result;
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
};
// Full-range YUV pictures brought to limited range, at their size.
struct LimitRangeStep {};

using ChainStep = std::variant<LogoItem, OverlayTextItem, SubtitleItem, SimpleFilterStep, BoxStep, RotateStep,
                               SynthStep, RawFilterStep, DeinterlaceStep, TurnStep, ScaleStep, ToneMapStep,
                               LimitRangeStep>;

// The steps of a VideoFilters text, in order; none for an empty text.
std::vector<ChainStep> CompileFilterText(std::string_view text);

// One token of libavfilter's graph syntax, read the way the library reads it: leading blanks
// skipped, '\\' escapes the next character, '...' quotes, unquoted trailing blanks dropped; stops
// before any character of `terms`, which stays in `buf`.
std::string ReadFilterToken(std::string_view& buf, const char* terms);

// Steps of our own that run outside libavfilter.
bool IsNativeStep(const ChainStep& step);

// A readable one-line description of a step, for logs and tests.
std::string DescribeStep(const ChainStep& step);

}  // namespace tidefin
