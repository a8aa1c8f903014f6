// The user's video filters and the texts they store, byte for byte; the joining of several filters;
// the dialogs they edit themselves in; the readers that take the texts apart again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/graph/FilterText.h"
#include "filters/AVFilter.h"
#include "util/Error.h"

namespace tidefin {
namespace {

// TColor holds red in its lowest byte and blue in its third. Yellow is red plus green, 0x0000FFFF.
constexpr TColor kYellow = 0x0000FFFF;
constexpr TColor kBlue = 0x00FF0000;
constexpr TColor kBlack = 0x00000000;

std::unique_ptr<TLogoFilter> Logo(const std::string& file, int x, int y) {
  auto f = std::make_unique<TLogoFilter>();
  f->SetLogoFile(file);
  f->SetX(x);
  f->SetY(y);
  return f;
}

std::unique_ptr<TOverlayTextFilter> Text(const std::string& font, const std::string& text, int x, int y, int size,
                                         TColor fg, TColor bg) {
  auto f = std::make_unique<TOverlayTextFilter>();
  f->SetFontFile(font);
  f->SetText(text);
  f->SetX(x);
  f->SetY(y);
  f->SetFontSize(size);
  f->SetFontColor(fg);
  f->SetBgColor(bg);
  return f;
}

std::unique_ptr<TSubtitleFilter> Subtitle(const std::string& file, const std::string& font, TColor colour,
                                          const std::string& code_page) {
  auto f = std::make_unique<TSubtitleFilter>();
  f->SetSubtitleFile(file);
  f->SetFontFile(font);
  f->SetFontColor(colour);
  f->SetCodePage(code_page);
  return f;
}

struct StdSwitches {
  bool vflip = false, hflip = false, box = false, negate = false, rotate = false;
};

// Only the switches and the degree vary. The box is always 10, 10, 100 x 50 in Red. The setter
// names are used as the class spells them.
std::unique_ptr<TVideoStdFilter> Standard(StdSwitches s, int degree = 45) {
  auto f = std::make_unique<TVideoStdFilter>();
  f->SetVerticalFilp(s.vflip);
  f->SetHorizontalFilip(s.hflip);
  f->SetDrawBox(s.box);
  f->SetNegate(s.negate);
  f->SetRotate(s.rotate);
  f->SetDegree(degree);
  f->SetBX(10);
  f->SetBY(10);
  f->SetBWidth(100);
  f->SetBHeight(50);
  f->SetBColor("Red");
  return f;
}

// ---- the texts of single filters ----

struct TextCase {
  const char* name;
  // Captureless lambdas convert to this plain function pointer.
  std::unique_ptr<TAVFilter> (*make)();
  const char* text;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class FilterTextOf : public ::testing::TestWithParam<TextCase> {};

TEST_P(FilterTextOf, IsWrittenExactly) { EXPECT_EQ(GetParam().make()->GetFilterText(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTextOf,
    ::testing::Values(
        TextCase{"LogoWithWindowsPath", []() -> std::unique_ptr<TAVFilter> { return Logo(R"(C:\logo\mark.png)", 10, 20); },
                 R"(movie=0:png:C:\\logo\\mark.png [wm];[in][wm] overlay=10:20:1 [out])"},
        TextCase{"LogoPathWithoutBackslashesUnchanged",
                 []() -> std::unique_ptr<TAVFilter> { return Logo("/home/u/logo.png", -5, 7); },
                 "movie=0:png:/home/u/logo.png [wm];[in][wm] overlay=-5:7:1 [out]"},
        TextCase{"LogoOnNetworkShare",
                 []() -> std::unique_ptr<TAVFilter> { return Logo(R"(\\server\share\a.png)", 0, 0); },
                 R"(movie=0:png:\\\\server\\share\\a.png [wm];[in][wm] overlay=0:0:1 [out])"},
        TextCase{"OverlayTextTwoLines",
                 []() -> std::unique_ptr<TAVFilter> {
                   return Text(R"(C:\Windows\Fonts\simhei.ttf)", "Hello\r\nWorld", 10, 20, 16, kYellow, kBlue);
                 },
                 R"(drawtext=fontfile=\'C:\\Windows\\Fonts\\simhei.ttf\'#text='Hello\nWorld'#x=10#y=20#fontsize=16#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00)"},
        TextCase{"OverlayTextThreeLinesAndTrailingBreak",
                 []() -> std::unique_ptr<TAVFilter> { return Text("/f.ttf", "a\r\nb\r\nc\r\n", 1, 2, 3, kBlack, kBlack); },
                 R"(drawtext=fontfile=\'/f.ttf\'#text='a\nb\nc\n'#x=1#y=2#fontsize=3#fgcolor=0x000000FF#bgcolor=0x00000000)"},
        TextCase{"OverlayTextKeepsQuotesHashesDollarsCommasColons",
                 []() -> std::unique_ptr<TAVFilter> { return Text("/f.ttf", "it's #1: $5, ok", 0, 0, 16, kYellow, kBlue); },
                 R"(drawtext=fontfile=\'/f.ttf\'#text='it's #1: $5, ok'#x=0#y=0#fontsize=16#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00)"},
        TextCase{"SubtitleYellowNoCodePage",
                 []() -> std::unique_ptr<TAVFilter> {
                   return Subtitle(R"(C:\subs\a.srt)", R"(C:\Windows\Fonts\simhei.ttf)", kYellow, "");
                 },
                 R"(ass=filename$C:\\subs\\a.srt#font$C:\\Windows\\Fonts\\simhei.ttf#color$0xFFFF0000)"},
        TextCase{"SubtitleBlueWithoutPadding",
                 []() -> std::unique_ptr<TAVFilter> { return Subtitle("a.ass", "f.ttf", kBlue, ""); },
                 "ass=filename$a.ass#font$f.ttf#color$0xFF00"},
        TextCase{"SubtitleBlackWithCodePage",
                 []() -> std::unique_ptr<TAVFilter> { return Subtitle("a.srt", "f.ttf", kBlack, "GBK"); },
                 "ass=filename$a.srt#font$f.ttf#color$0x000#codepage$GBK"},
        TextCase{"StandardEverySwitch",
                 []() -> std::unique_ptr<TAVFilter> { return Standard({true, true, true, true, true}); },
                 "vflip,hflip,drawbox=10:10:100:50:Red,negate,rotate=45"},
        TextCase{"StandardNoSwitch", []() -> std::unique_ptr<TAVFilter> { return Standard({}); }, ""},
        TextCase{"StandardOnlyRotate90",
                 []() -> std::unique_ptr<TAVFilter> { return Standard({.rotate = true}, 90); }, "rotate=90"},
        TextCase{"StandardOnlyBox",
                 []() -> std::unique_ptr<TAVFilter> { return Standard({.box = true}); }, "drawbox=10:10:100:50:Red"},
        TextCase{"StandardFlipsAndNegate",
                 []() -> std::unique_ptr<TAVFilter> { return Standard({.vflip = true, .hflip = true, .negate = true}); },
                 "vflip,hflip,negate"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- joining the filters of a list ----

TEST(JoinFilterTexts, EnclosesItemsWithBlanksAndDoublesTheirSpaces) {
  // The items are joined with ','. An item holding a blank is enclosed in one space on each side,
  // and every space inside it is doubled. A plain item like "vflip" is written bare.
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(Standard({.vflip = true}));
  filters.push_back(Logo(R"(C:\logo\mark.png)", 10, 20));
  EXPECT_EQ(JoinFilterTexts(filters),
            R"(vflip, movie=0:png:C:\\logo\\mark.png  [wm];[in][wm]  overlay=10:20:1  [out] )");
}

// The standard list holds its own comma, so it is enclosed, even with no blank in it.
TEST(JoinFilterTexts, EnclosesTheStandardListBecauseOfItsCommas) {
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(Standard({.vflip = true, .negate = true}));
  filters.push_back(Standard({.hflip = true}));
  EXPECT_EQ(JoinFilterTexts(filters), " vflip,negate ,hflip");
}

TEST(JoinFilterTexts, OverlayTextWithASpaceIsEnclosed) {
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(Text("/f.ttf", "a b", 0, 0, 16, kYellow, kBlue));
  EXPECT_EQ(JoinFilterTexts(filters),
            R"( drawtext=fontfile=\'/f.ttf\'#text='a  b'#x=0#y=0#fontsize=16#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00 )");
}

TEST(JoinFilterTexts, NoFiltersGiveNothingAndOneEmptyTextTwoSpaces) {
  // No filters give an empty text. A single filter with empty text is enclosed, which gives two
  // spaces.
  EXPECT_EQ(JoinFilterTexts(std::vector<std::unique_ptr<TAVFilter>>{}), "");
  std::vector<std::unique_ptr<TAVFilter>> one;
  one.push_back(Standard({}));
  EXPECT_EQ(JoinFilterTexts(one), "  ");
}

TEST(SplitFilterItems, UndoesTheJoin) {
  // The lists include an empty list and a single empty item, which must come back as different
  // results. They also include items with blanks at either end, commas, tabs and line breaks.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"vflip"},
      {"vflip", "movie=0:png:/a b/c.png [wm];[in][wm] overlay=1:2:1 [out]"},
      {" leading", "trailing ", "  two  ", "a,b", "", "tab\there", "line\nbreak", "x"},
      {"a", ""},
  };
  for (const auto& items : lists) {
    const std::string text = JoinFilterItems(items);
    const auto back = SplitFilterItems(text);
    ASSERT_TRUE(back.has_value()) << '"' << text << '"';
    EXPECT_EQ(*back, items) << '"' << text << '"';
  }
}

TEST(SplitFilterItems, RefusesTextsTheJoinCannotWrite) {
  // Refused inputs include text with a single space where the join would double it, a blank
  // outside an enclosure, and an enclosure that is never closed.
  for (const char* text : {"[in] vflip [out]", "vflip , hflip", " unclosed", " a b", " a ,b c"})
    EXPECT_FALSE(SplitFilterItems(text).has_value()) << text;
}

// ---- reading the texts back ----

TEST(FilterTextReaders, GetTheValuesBackWhateverTheyHold) {
  // These paths hold the characters that the text formats use themselves: blanks, commas,
  // semicolons, brackets, quotes, colons, percent signs, a trailing backslash and a whole logo
  // text, plus an empty path. Each must come back exactly.
  const std::vector<std::string> paths = {R"(C:\logo\mark.png)", "/tmp/a b/c,d;e[f]'g:h%i.png", R"(\\srv\x\)",
                                          "file with  [wm];[in][wm] overlay=1:1:1 [out] inside.png", ""};
  for (const std::string& path : paths) {
    const auto logo = ParseLogoFilterText(LogoFilterText({path, -3, 4}));
    ASSERT_TRUE(logo.has_value()) << path;
    EXPECT_EQ(logo->file, path);
    EXPECT_EQ(logo->x, -3);
    EXPECT_EQ(logo->y, 4);

    const auto sub = ParseSubtitleFilterText(SubtitleFilterText({path, path + ".ttf", 0x00FF0000, "GBK"}));
    ASSERT_TRUE(sub.has_value()) << path;
    EXPECT_EQ(sub->file, path);
    EXPECT_EQ(sub->font_file, path + ".ttf");
    EXPECT_EQ(sub->colour_rgba, 0x00FF0000u);
    EXPECT_EQ(sub->code_page, "GBK");
  }
  const std::vector<std::string> texts = {"Hello\nWorld", "it's #1: $5, ok", "'#x=1#y=2' [out];[x]", "100%{pts}\\",
                                          "中文字幕", ""};
  for (const std::string& text : texts) {
    // The font path holds both a backslash and the \' sequence that encloses the font field.
    OverlayTextItem item{R"(C:\f\'x.ttf)", text, 5, -6, 24, 0x11223344, 0x55667700};
    const auto back = ParseOverlayTextFilterText(OverlayTextFilterText(item));
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->font_file, item.font_file);
    EXPECT_EQ(back->text, text);
    EXPECT_EQ(back->x, 5);
    EXPECT_EQ(back->y, -6);
    EXPECT_EQ(back->font_size, 24);
    EXPECT_EQ(back->fg_rgba, 0x11223344u);
    EXPECT_EQ(back->bg_rgba, 0x55667700u);
  }
}

TEST(FilterTextReaders, ReadSubtitleColoursOfEveryLength) {
  // Colours of 3, 4 and 8 hex digits are all read. A text without a code page field reads back
  // with an empty code page.
  EXPECT_EQ(ParseSubtitleFilterText("ass=filename$a#font$b#color$0x000")->colour_rgba, 0u);
  EXPECT_EQ(ParseSubtitleFilterText("ass=filename$a#font$b#color$0xFF00")->colour_rgba, 0xFF00u);
  EXPECT_EQ(ParseSubtitleFilterText("ass=filename$a#font$b#color$0xFFFF0000")->colour_rgba, 0xFFFF0000u);
  EXPECT_EQ(ParseSubtitleFilterText("ass=filename$a#font$b#color$0xFFFF0000")->code_page, "");
}

TEST(FilterTextReaders, RefuseOtherTexts) {
  // Refused texts include a non-numeric overlay position, a movie without the 0:png: prefix or an
  // overlay without its third field, a drawtext using ':' instead of '#', bad hex digits, and
  // subtitle texts missing required fields.
  EXPECT_FALSE(ParseLogoFilterText("movie=0:png:a.png [wm];[in][wm] overlay=1:x:1 [out]"));
  EXPECT_FALSE(ParseLogoFilterText("movie=logo.png [wm];[in][wm] overlay=1:2 [out]"));
  EXPECT_FALSE(ParseOverlayTextFilterText("drawtext=fontfile=f.ttf:text=hi"));
  EXPECT_FALSE(ParseOverlayTextFilterText(R"(drawtext=fontfile=\'f\'#text='a'#x=1#y=2#fontsize=3#fgcolor=0xZZ)"));
  EXPECT_FALSE(ParseSubtitleFilterText("ass=a.ass"));
  EXPECT_FALSE(ParseSubtitleFilterText("ass=filename$a#color$0xFF"));
}

TEST(NamedColourRgb, KnowsThePlatformNamesWithOrWithoutPrefix) {
  // Names are matched without regard to case, with or without the "cl" prefix. The result is
  // 0xRRGGBB, so Red is 0xFF0000. An alpha suffix, or "cl" alone, gives no colour.
  EXPECT_EQ(NamedColourRgb("Red"), 0xFF0000u);
  EXPECT_EQ(NamedColourRgb("clNavy"), 0x000080u);
  EXPECT_EQ(NamedColourRgb("FUCHSIA"), 0xFF00FFu);
  EXPECT_EQ(NamedColourRgb("clMoneyGreen"), 0xC0DCC0u);
  EXPECT_FALSE(NamedColourRgb("red@0.5"));
  EXPECT_FALSE(NamedColourRgb("cl"));
}

// ---- the objects ----

TEST(VideoFilters, CaptionsAndClassNames) {
  EXPECT_EQ(TLogoFilter().GetCaption(), "Logo Filter");
  EXPECT_EQ(TOverlayTextFilter().GetCaption(), "Overlay Text Filter");
  EXPECT_EQ(TSubtitleFilter().GetCaption(), "Hard Subtitle Filter");
  // The captions are compared as the class returns them, spelling included.
  EXPECT_EQ(TVideoStdFilter().GetCaption(), "Standar Filters");
  EXPECT_EQ(TVideoStdFilter().ClassName(), "TVideoStdFilter");
}

std::vector<std::string> Names(const TPersistent& p) {
  std::vector<std::string> names;
  for (const PropInfo& i : p.Published()) names.push_back(i.name);
  return names;
}

TEST(VideoFilters, PublishTheirPropertiesInStreamingOrder) {
  using V = std::vector<std::string>;
  // Properties are published in the order they are streamed. That order differs from the order of
  // the setters.
  EXPECT_EQ(Names(TLogoFilter()), (V{"X", "Y", "LogoFile"}));
  EXPECT_EQ(Names(TOverlayTextFilter()), (V{"Text", "FontSize", "X", "Y", "FontColor", "BgColor", "FontFile"}));
  EXPECT_EQ(Names(TSubtitleFilter()), (V{"SubtitleFile", "FontFile", "CodePage", "FontColor"}));
  EXPECT_EQ(Names(TVideoStdFilter()), (V{"VerticalFilp", "HorizontalFilip", "Negate", "Rotate", "DrawBox", "Degree",
                                         "BX", "BY", "BWidth", "BHeight", "BColor"}));
}

TEST(VideoFilters, StartEmptyAndAssignCopiesEveryValue) {
  TOverlayTextFilter fresh;
  EXPECT_EQ(fresh.Text(), "");
  EXPECT_EQ(fresh.FontSize(), 0);
  EXPECT_EQ(fresh.FontColor(), 0);
  auto source = Text("/f.ttf", "hi", 3, 4, 20, kYellow, kBlue);
  // After Assign, the copy writes the same filter text as its source.
  fresh.Assign(*source);
  EXPECT_EQ(fresh.GetFilterText(), source->GetFilterText());
  auto std_source = Standard({true, false, true, false, true}, 30);
  TVideoStdFilter copy;
  copy.Assign(*std_source);
  EXPECT_EQ(copy.GetFilterText(), "vflip,drawbox=10:10:100:50:Red,rotate=30");
  // Assigning from a filter of another class throws Error.
  EXPECT_THROW(copy.Assign(fresh), Error);
}

// A dialog factory whose dialogs record what was set on them, answer with prepared values and close
// with the prepared result.
struct DialogScript {
  // ok is the result every ShowModal gives. calls records each setter call as "Name=value", and
  // each ShowModal as "show", in call order.
  bool ok = true;
  std::vector<std::string> calls;
};

class FakeLogoDialog : public LogoFilterDialog {
 public:
  explicit FakeLogoDialog(DialogScript& s) : s_(s) {}
  bool ShowModal() override {
    s_.calls.push_back("show");
    return s_.ok;
  }
  int X() const override { return x_; }
  void SetX(int v) override {
    s_.calls.push_back("X=" + std::to_string(v));
    x_ = v;
  }
  int Y() const override { return y_; }
  void SetY(int v) override {
    s_.calls.push_back("Y=" + std::to_string(v));
    y_ = v;
  }
  std::string LogoFile() const override { return file_; }
  void SetLogoFile(const std::string& v) override {
    s_.calls.push_back("LogoFile=" + v);
    file_ = v;
  }

 private:
  DialogScript& s_;
  // These defaults are what a filter takes when the dialog is not filled before it is shown.
  int x_ = 7;  // the dialog's own defaults
  int y_ = 8;
  std::string file_ = "default.png";
};

class FakeFactory : public FilterDialogFactory {
 public:
  explicit FakeFactory(DialogScript& s) : s_(s) {}
  std::unique_ptr<LogoFilterDialog> CreateLogoDialog() override { return std::make_unique<FakeLogoDialog>(s_); }
  // Only the logo dialog is provided. Any test that needs another dialog gets a null pointer.
  std::unique_ptr<TextFilterDialog> CreateTextDialog() override { return nullptr; }
  std::unique_ptr<SubtitleFilterDialog> CreateSubtitleDialog() override { return nullptr; }
  std::unique_ptr<StdFilterDialog> CreateStdDialog() override { return nullptr; }

 private:
  DialogScript& s_;
};

class ScopedFactory {
 public:
  // Installs the factory for this scope and resets it to null when the scope ends, so no later
  // test sees the fake.
  explicit ScopedFactory(FilterDialogFactory* f) { SetFilterDialogFactory(f); }
  ~ScopedFactory() { SetFilterDialogFactory(nullptr); }
};

TEST(VideoFilters, ExecuteTakesTheDialogDefaultsOnOkOnly) {
  DialogScript script;
  FakeFactory factory(script);
  ScopedFactory scoped(&factory);
  TLogoFilter f;
  script.ok = false;
  // On cancel the filter keeps its values. The dialog is shown without any value being set on it
  // first.
  EXPECT_FALSE(f.Execute());
  EXPECT_EQ(f.LogoFile(), "");
  EXPECT_EQ(script.calls, std::vector<std::string>{"show"});
  script.ok = true;
  EXPECT_TRUE(f.Execute());
  // On OK the filter takes the dialog's own defaults.
  EXPECT_EQ(f.X(), 7);
  EXPECT_EQ(f.Y(), 8);
  EXPECT_EQ(f.LogoFile(), "default.png");
}

TEST(VideoFilters, EditFillsTheDialogFirst) {
  DialogScript script;
  FakeFactory factory(script);
  ScopedFactory scoped(&factory);
  auto f = Logo("/a.png", 1, 2);
  EXPECT_TRUE(f->Edit());
  // Edit copies the filter's X, Y and LogoFile into the dialog, in that order, before showing it.
  // On OK the filter keeps those values.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"X=1", "Y=2", "LogoFile=/a.png", "show"}));
  EXPECT_EQ(f->LogoFile(), "/a.png");
}

}  // namespace
}  // namespace tidefin
