// Which hand-written libavfilter texts the chain runs, and the words of a refusal.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/graph/FilterAllowList.h"

using namespace tidefin;

namespace {

// Tests RefusedFilterGraph, which reads a hand-written libavfilter graph text and gives either no
// value, meaning the text may run, or the sentence saying why it is refused, and
// AllowedInFilterText, which answers for a single filter name. Each GraphCase pairs a text with
// its expected refusal, and the parameterised suite runs every case under its own name.
// NotAllowed, FileOption and kNoName build the exact sentences, so any change in the wording must
// be made here as well. The cases show that names are judged after quotes, backslash escapes and
// @instance suffixes are removed, and that text the library itself cannot parse is passed on
// without a refusal.
struct GraphCase {
  const char* name;
  std::string text;
  std::optional<std::string> refusal;  // nothing: the text may run
};

// gtest finds this overload by argument-dependent lookup when it reports a failing parameter, so
// the output names the case instead of dumping the struct's bytes.
void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

std::string NotAllowed(const std::string& filter) {
  return "The filter \"" + filter + "\" is not allowed in a filter text";
}
std::string FileOption(const std::string& option, const std::string& filter) {
  return "The option \"" + option + "\" of the filter \"" + filter +
         "\" names a file and is not allowed in a filter text";
}

// Expected for drawtext when a bare value follows a named option, as in text=a:/x.ttf, since the
// value cannot be tied to any option name.
const std::string kNoName =
    "The filter \"drawtext\" is given a value without its option name after named options";

class FilterGraph : public ::testing::TestWithParam<GraphCase> {};

TEST_P(FilterGraph, IsJudgedByItsFiltersAndOptions) {
  // The whole optional is compared, so a text that may run must give no sentence at all; an empty
  // sentence would not match.
  EXPECT_EQ(RefusedFilterGraph(GetParam().text), GetParam().refusal);
}

// The last argument turns each case name into the test name, so names must be unique and use only
// letters, digits and underscores. AfterTheNul is a 16-byte string with a NUL after scale=80:60;
// it is expected to run, so the zmq after the NUL is not judged.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilterGraph,
    ::testing::Values(
        // What a converter needs runs.
        GraphCase{"Scale", "scale=160:120", std::nullopt},
        GraphCase{"Chain", "crop=100:100:0:0, pad=200:200:50:50 ,setsar=1,hflip,eq=contrast=1.2",
                  std::nullopt},
        GraphCase{"LabelledGraph",
                  "[in] split [a][b]; [b] scale=80:60, negate [c]; [a][c] overlay=10:10 [out]",
                  std::nullopt},
        GraphCase{"SwsFlagsAndNamedInstance", "sws_flags=bicubic; [in] scale@small=80:60 [out]",
                  std::nullopt},
        GraphCase{"DrawtextOwnText", "drawtext=text='a\\:b':font=Sans:x=10:y=10", std::nullopt},
        GraphCase{"CurvesPreset", "curves=vintage", std::nullopt},
        GraphCase{"UnparsableIsLeftToTheLibrary", "scale=1:2 [unclosed", std::nullopt},
        GraphCase{"UnknownIsLeftToTheLibrary", "scale=1:2,nosuchfilter", std::nullopt},
        // Filters that load code, listen, or read and write files.
        GraphCase{"Ladspa", "ladspa=file=/tmp/evil.so", NotAllowed("ladspa")},
        GraphCase{"Zmq", "scale=160:120,zmq", NotAllowed("zmq")},
        GraphCase{"Movie", "movie=/etc/passwd [m]; [in][m] overlay [out]", NotAllowed("movie")},
        GraphCase{"Sendcmd", "sendcmd=f=/etc/passwd,scale=80:60", NotAllowed("sendcmd")},
        GraphCase{"Metadata", "metadata=mode=print:file=/tmp/out.txt", NotAllowed("metadata")},
        GraphCase{"Vidstab", "vidstabdetect=result=/tmp/t.trf", NotAllowed("vidstabdetect")},
        GraphCase{"SubtitlesByHand", "subtitles=/etc/passwd", NotAllowed("subtitles")},
        GraphCase{"NamedInstance", "ladspa@x=f=a", NotAllowed("ladspa")},
        GraphCase{"QuotedName", "'ladspa'=f=a", NotAllowed("ladspa")},
        GraphCase{"EscapedName", "lad\\spa=f=a", NotAllowed("ladspa")},
        GraphCase{"InSecondChain", "[in] null [out]; nullsrc, zmq [x]", NotAllowed("nullsrc")},
        GraphCase{"AfterTheNul", std::string("scale=80:60\0,zmq", 16), std::nullopt},
        // Options of allowed filters that name files.
        GraphCase{"Textfile", "drawtext=textfile=/etc/passwd", FileOption("textfile", "drawtext")},
        GraphCase{"FontfileByName", "drawtext=fontfile=/x.ttf:text=a", FileOption("fontfile", "drawtext")},
        GraphCase{"FontfileByPosition", "drawtext=/x.ttf", FileOption("fontfile", "drawtext")},
        GraphCase{"CurvesPlot", "curves=preset=vintage:plot=/tmp/p.plt", FileOption("plot", "curves")},
        GraphCase{"CurvesPsfile", "curves=psfile=/tmp/c.acv", FileOption("psfile", "curves")},
        GraphCase{"ValueWithoutNameAfterNamed", "drawtext=text=a:/x.ttf", kNoName},
        // An escaped key is no key to the library: a value without a name.
        GraphCase{"EscapedKey", "drawtext=text=a:font\\\\file=/x.ttf", kNoName}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sides of the list are pinned: filters a converter uses must be allowed, while those that
// load plugins, take commands or open their own inputs must not.
TEST(FilterAllowList, NamesTheConverterFiltersOnly) {
  for (const char* name : {"rotate", "scale", "yadif", "drawtext", "overlay", "volume"})
    EXPECT_TRUE(AllowedInFilterText(name)) << name;
  for (const char* name : {"movie", "amovie", "ladspa", "lv2", "frei0r", "zmq", "azmq", "sendcmd"})
    EXPECT_FALSE(AllowedInFilterText(name)) << name;
}

}  // namespace
