// What a VideoFilters text becomes: the steps of the chain, in order, with their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graph/FilterCompiler.h"
#include "filters/AVFilter.h"

namespace tidefin {
namespace {

// Tests CompileFilterText, which turns a VideoFilters text into an ordered list of ChainStep
// values, and DescribeStep, which gives each step a short readable form. Compiled maps one text to
// those descriptions so that each table row can list the exact sequence expected. Forms the
// compiler knows become their own steps (vflip, hflip, negate, box, rotate, logo, overlay text,
// subtitles, synth), while other filters and whole labelled graphs stay library steps holding the
// text as written. A further test builds filter objects, joins their texts with JoinFilterTexts
// and compiles the result back, checking that punctuation inside paths and texts never adds or
// shifts steps.
std::vector<std::string> Compiled(const std::string& text) {
  std::vector<std::string> out;
  // Comparing descriptions rather than variants lets a mismatch show the whole sequence as plain
  // strings.
  for (const ChainStep& s : CompileFilterText(text)) out.push_back(DescribeStep(s));
  return out;
}

struct CompileCase {
  const char* name;
  const char* text;
  std::vector<std::string> steps;
};

// Prints only the case name when gtest reports a failing parameter.
void PrintTo(const CompileCase& c, std::ostream* os) { *os << c.name; }

class CompileFilterTextTo : public ::testing::TestWithParam<CompileCase> {};

TEST_P(CompileFilterTextTo, TheseSteps) { EXPECT_EQ(Compiled(GetParam().text), GetParam().steps); }

// Worked examples: in LibraryFiltersAroundOurs, scale=320:240 becomes one library step, rotate=90
// its own step, and the neighbouring format and eq stay joined in a single library step, so the
// order is kept. rotate without a number, or with abc, gives 45, while 90deg keeps its leading 90.
// The subtitle colour 0xFF00 is shown padded to 0x0000FF00. A drawbox with an extra t=2 stays a
// library step, while exactly five plain values make a box.
INSTANTIATE_TEST_SUITE_P(
    Texts, CompileFilterTextTo,
    ::testing::Values(
        CompileCase{"Empty", "", {}},
        CompileCase{"OneEmptyItem", "  ", {}},
        CompileCase{"Flip", "vflip", {"vflip"}},
        CompileCase{"EveryStandardFilter",
                    "vflip,hflip,drawbox=10:10:100:50:Red,negate,rotate=45",
                    {"vflip", "hflip", "box 10,10 100x50 Red", "negate", "rotate 45"}},
        CompileCase{"StandardThenLogo",
                    R"(vflip, movie=0:png:C:\\logo\\mark.png  [wm];[in][wm]  overlay=10:20:1  [out] )",
                    {"vflip", R"(logo C:\logo\mark.png at 10,20)"}},
        CompileCase{"LogoThenStandardList",
                    R"( movie=0:png:/a  b.png  [wm];[in][wm]  overlay=1:2:1  [out] , vflip,negate )",
                    {"logo /a b.png at 1,2", "vflip", "negate"}},
        CompileCase{"TwoLogos",
                    " movie=0:png:/a.png  [wm];[in][wm]  overlay=1:2:1  [out] , movie=0:png:/b.png  [wm];[in][wm]  "
                    "overlay=3:4:1  [out] ",
                    {"logo /a.png at 1,2", "logo /b.png at 3,4"}},
        CompileCase{"OverlayText",
                    R"(drawtext=fontfile=\'/f.ttf\'#text='Hello\nWorld'#x=10#y=20#fontsize=16#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00)",
                    {"text 'Hello\nWorld' font /f.ttf at 10,20 size 16 colour 0xFFFF00FF background 0x0000FF00"}},
        CompileCase{"Subtitle",
                    "ass=filename$/s/a.srt#font$/f.ttf#color$0xFF00#codepage$GBK",
                    {"subtitles /s/a.srt font /f.ttf colour 0x0000FF00 code page GBK"}},
        CompileCase{"UnjoinedLogoText",
                    "movie=0:png:/a b.png [wm];[in][wm] overlay=1:2:1 [out]",
                    {"logo /a b.png at 1,2"}},
        CompileCase{"UnjoinedTextWithComma",
                    R"(drawtext=fontfile=\'f\'#text='a,b'#x=1#y=2#fontsize=3#fgcolor=0x000000FF#bgcolor=0x00000000)",
                    {"text 'a,b' font f at 1,2 size 3 colour 0x000000FF background 0x00000000"}},
        CompileCase{"RotateWithoutArgument", "rotate", {"rotate 45"}},
        CompileCase{"RotateWithoutNumber", "rotate=abc", {"rotate 45"}},
        CompileCase{"RotateNegative", "rotate=-90", {"rotate -90"}},
        CompileCase{"RotateLeadingNumber", "rotate=90deg", {"rotate 90"}},
        CompileCase{"Synth", "synth=Fill(1|2|3)", {"synth Fill(1|2|3)"}},
        CompileCase{"SynthWithBlanksInHandWrittenChain",
                    "vflip , synth=Levels(0| 1.0| 255)",
                    {"vflip", "synth Levels(0| 1.0| 255)"}},
        CompileCase{"SynthQuotedTheLibraryWay", "synth='Say(\"a, b\")'", {"synth Say(\"a, b\")"}},
        CompileCase{"LibraryFiltersAroundOurs",
                    "scale=320:240,rotate=90,format=yuv420p,eq=contrast=2",
                    {"library 'scale=320:240'", "rotate 90", "library 'format=yuv420p,eq=contrast=2'"}},
        CompileCase{"HandWrittenChainWithBlanks", "vflip , rotate=90", {"vflip", "rotate 90"}},
        CompileCase{"LabelledGraphAsItStands", "[in] vflip [out]", {"library '[in] vflip [out]'"}},
        CompileCase{"SeveralChainsAsTheyStand",
                    "[in]split[a][b];[a]vflip[c];[b][c]overlay,rotate=90[out]",
                    {"library '[in]split[a][b];[a]vflip[c];[b][c]overlay,rotate=90[out]'"}},
        CompileCase{"LibraryDrawboxWithOptions",
                    "drawbox=10:20:200:60:red@0.5:t=2",
                    {"library 'drawbox=10:20:200:60:red@0.5:t=2'"}},
        CompileCase{"BoxWithPrefixedColourName", "hflip,drawbox=1:2:3:4:clRed", {"hflip", "box 1,2 3x4 clRed"}},
        CompileCase{"UnknownFilterKeptForTheLibrary", "nosuchfilter", {"library 'nosuchfilter'"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Values that look like graph syntax stay values: each filter object gives exactly one step (the
// standard list one per switch), whatever its path or text holds.
TEST(CompileFilterText, PathsAndTextsNeverAddSteps) {
  // Each value carries graph or option syntax (commas, semicolons, brackets, colons, quotes,
  // backslashes, a %{} expansion, or a tail that imitates the overlay-text fields), so splitting
  // on any of them would produce extra or shifted steps.
  const std::vector<std::string> nasty = {
      "a,b", "a;b", "a[b]", "a:b", "a'b", R"(a\b)", "a%{pts}b", "x [out];[in] hflip [out]", "'; vflip ,[in]",
      " lead and trail ", "a,vflip,b", R"(\'#x=1)", "'#x=1#y=2#fontsize=3#fgcolor=0x000000FF#bgcolor=0x00000000"};
  for (const std::string& v : nasty) {
    std::vector<std::unique_ptr<TAVFilter>> filters;
    auto logo = std::make_unique<TLogoFilter>();
    logo->SetLogoFile("/tmp/" + v + ".png");
    logo->SetX(1);
    logo->SetY(2);
    filters.push_back(std::move(logo));
    auto text = std::make_unique<TOverlayTextFilter>();
    text->SetText(v);
    text->SetFontFile("/fonts/" + v + ".ttf");
    text->SetFontSize(16);
    filters.push_back(std::move(text));
    auto sub = std::make_unique<TSubtitleFilter>();
    sub->SetSubtitleFile("/subs/" + v + ".srt");
    sub->SetFontFile("/fonts/" + v + ".ttf");
    sub->SetCodePage("GBK");
    filters.push_back(std::move(sub));
    // With two switches set, this one object compiles to vflip and then rotate 90, which is why
    // four objects give five steps.
    auto standard = std::make_unique<TVideoStdFilter>();
    standard->SetVerticalFilp(true);
    standard->SetRotate(true);
    standard->SetDegree(90);
    filters.push_back(std::move(standard));

    // The joined text must compile back to the same values in list order, with each path and text
    // unchanged.
    const std::vector<ChainStep> steps = CompileFilterText(JoinFilterTexts(filters));
    // ASSERT instead of EXPECT: the indexed reads below would go past the end of the vector if the
    // count were wrong.
    ASSERT_EQ(steps.size(), 5u) << v;
    ASSERT_TRUE(std::holds_alternative<LogoItem>(steps[0])) << v;
    EXPECT_EQ(std::get<LogoItem>(steps[0]).file, "/tmp/" + v + ".png");
    ASSERT_TRUE(std::holds_alternative<OverlayTextItem>(steps[1])) << v;
    EXPECT_EQ(std::get<OverlayTextItem>(steps[1]).text, v);
    EXPECT_EQ(std::get<OverlayTextItem>(steps[1]).font_file, "/fonts/" + v + ".ttf");
    ASSERT_TRUE(std::holds_alternative<SubtitleItem>(steps[2])) << v;
    EXPECT_EQ(std::get<SubtitleItem>(steps[2]).file, "/subs/" + v + ".srt");
    EXPECT_EQ(std::get<SubtitleItem>(steps[2]).font_file, "/fonts/" + v + ".ttf");
    EXPECT_EQ(std::get<SubtitleItem>(steps[2]).code_page, "GBK");
    EXPECT_EQ(DescribeStep(steps[3]), "vflip") << v;
    EXPECT_EQ(DescribeStep(steps[4]), "rotate 90") << v;
  }
}

// Each step is checked in both directions: rotate and synth must be native, while vflip, negate
// and the scale library step must not.
TEST(CompileFilterText, OnlyRotateAndSynthRunOutsideTheLibrary) {
  for (const ChainStep& s : CompileFilterText("vflip,rotate=90,synth=x,negate,scale=2:2"))
    EXPECT_EQ(IsNativeStep(s), DescribeStep(s).starts_with("rotate") || DescribeStep(s).starts_with("synth"));
}

}  // namespace
}  // namespace tidefin
