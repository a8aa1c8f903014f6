#pragma once
// Which hand-written libavfilter texts the chain runs. A filter text comes from outside the
// program (a settings file, a stored task, a profile), and libavfilter has filters that load
// shared objects (ladspa, lv2, frei0r), listen on the network (zmq), read any file (movie,
// sendcmd, drawtext's textfile) or write one (metadata's file, vidstabdetect's result). A
// hand-written text may only use the filters a converter needs: sizing, cropping, padding,
// aspect, rate and format, colour, turns and flips, denoise, deinterlace, sharpen and blur, boxes,
// grids and text drawn from the text itself, overlays of the graph's own pictures, timing, and
// the usual audio filters; and of those, no option that names a file. The logo, text and
// subtitle filters the filter dialogs write are compiled to filters of their own, which open
// exactly the files the dialogs named, and are not checked here.
#include <optional>
#include <string>
#include <string_view>

namespace tidefin {

// Why a libavfilter graph text is refused, naming the filter or the option; nothing when the
// library may parse it. A text the library would not parse at all is left for the library to
// refuse with its own words.
std::optional<std::string> RefusedFilterGraph(std::string_view text);

// Whether a filter may appear in a hand-written text (a name with an "@id" counts as its filter).
bool AllowedInFilterText(std::string_view filter);

}  // namespace tidefin
