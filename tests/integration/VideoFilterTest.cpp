// The user's video filters through whole conversions, judged by the samples of the converted
// pictures: flips, negation, a filled box, our rotation, a logo, overlay texts (Latin and Chinese),
// hard subtitles with a code page, all of them together; paths and texts full of graph syntax
// staying paths and texts; the AviSynth bridge; the error box of a chain that cannot be built.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Checks.h"
#include "Pictures.h"
#include "engine/graph/AviSynthLibrary.h"
#include "filters/AVFilter.h"
#include "support/Fixtures.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "tasks/ConversionSettings.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// `TColor` values used for text and subtitle colours; `Text` always uses `kBlue` for the
// background.
constexpr TColor kYellow = 0x0000FFFF;
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlue = 0x00FF0000;
// Graph syntax of every kind, in a name or a text.
const std::string kNasty = "a,b;c[d]:e'f\\g%{pts}h $1#2";

// Converts `source` into a lossless Matroska file with `filters` as the VideoFilters text.
fs::path Convert(const TempDir& dir, const fs::path& source, const std::string& filters, TestConversion& run,
                 const std::string& name = "out.mkv") {
  // The lossless ffv1 codec lets decoded samples be compared within ±1. The result of `Run()` is
  // only an EXPECT, so callers can still read the events and errors of a run that fails, as
  // `BadFilters` does.
  const fs::path out = dir / name;
  run.Input(source).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("ffv1");
  run.Options().FilterOptions().SetVideoFilters(filters);
  EXPECT_TRUE(run.Run());
  return out;
}

// Same as `Convert`, but it also requires the run to have ended without errors.
fs::path ConvertClean(const TempDir& dir, const fs::path& source, const std::string& filters,
                      const std::string& name = "out.mkv") {
  TestConversion run;
  const fs::path out = Convert(dir, source, filters, run, name);
  ExpectCleanRun(run);
  return out;
}

// Takes the vector by value, so callers must move their filters in; the result is the same text
// that `JoinFilterTexts` builds.
std::string Joined(std::vector<std::unique_ptr<TAVFilter>> filters) { return JoinFilterTexts(filters); }

std::unique_ptr<TAVFilter> Logo(const fs::path& file, int x, int y) {
  auto f = std::make_unique<TLogoFilter>();
  f->SetLogoFile(file.string());
  f->SetX(x);
  f->SetY(y);
  return f;
}

// Every overlay text gets a blue background; only the text colour varies between cases.
std::unique_ptr<TAVFilter> Text(const std::string& text, const fs::path& font, int x, int y, int size, TColor colour) {
  auto f = std::make_unique<TOverlayTextFilter>();
  f->SetText(text);
  f->SetFontFile(font.string());
  f->SetX(x);
  f->SetY(y);
  f->SetFontSize(size);
  f->SetFontColor(colour);
  f->SetBgColor(kBlue);
  return f;
}

// The tests pass an empty code page for UTF-8 files and "GBK" for a file stored in GBK.
std::unique_ptr<TAVFilter> Subtitle(const fs::path& file, const fs::path& font, TColor colour,
                                    const std::string& code_page) {
  auto f = std::make_unique<TSubtitleFilter>();
  f->SetSubtitleFile(file.string());
  f->SetFontFile(font.string());
  f->SetFontColor(colour);
  f->SetCodePage(code_page);
  return f;
}

std::unique_ptr<TVideoStdFilter> Standard() { return std::make_unique<TVideoStdFilter>(); }

// A copy of `file` under a name full of graph syntax.
fs::path NastyCopy(const TempDir& dir, const fs::path& file) {
  // Both the folder and the file name carry `kNasty`, and the copy keeps the original extension.
  // Copying the same extension twice into one `TempDir` makes `copy_file` throw, because the
  // target already exists.
  const fs::path folder = dir / ("dir " + kNasty);
  fs::create_directories(folder);
  const fs::path copy = folder / (kNasty + file.extension().string());
  fs::copy_file(file, copy);
  return copy;
}

// ---- standard filters, sample by sample ----

struct SampleCase {
  // Shown by `PrintTo` and used as the generated test name.
  const char* name;
  // Builds a fresh filter for each run.
  std::function<std::unique_ptr<TVideoStdFilter>()> make;
  // Rotations by 90° or 270° swap these, giving 240 by 320.
  int width, height;  // of the output
  // The expected luma sample of the output at (x, y), from the source picture.
  std::function<int(const Picture& src, int x, int y)> luma;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class StandardFilter : public ::testing::TestWithParam<SampleCase> {};

// Converts a one-second 320x240 gradient and checks every luma sample of the picture at 0.5 s
// against the case's formula. The ASSERT inside the loop stops at the first sample that differs by
// more than 1.
TEST_P(StandardFilter, GivesTheseSamples) {
  const SampleCase& c = GetParam();
  TempDir dir;
  const fs::path src = GradientClip(320, 240, 1);
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(c.make());
  const fs::path out = ConvertClean(dir, src, Joined(std::move(filters)));
  const Picture in = PictureAt(src, 0.5);
  const Picture pic = PictureAt(out, 0.5);
  ASSERT_EQ(pic.width, c.width);
  ASSERT_EQ(pic.height, c.height);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) ASSERT_NEAR(pic.Y(x, y), c.luma(in, x, y), 1) << x << "," << y;
}

// Half-open box matching BX 40, BWidth 100, BY 30, BHeight 50: x runs from 40 to 139 and y from 30
// to 79. Inside it the luma is 81, which is red's Y in limited-range BT.601.
bool InBox(int x, int y) { return x >= 40 && x < 140 && y >= 30 && y < 80; }

INSTANTIATE_TEST_SUITE_P(
    Samples, StandardFilter,
    ::testing::Values(
        SampleCase{"VerticalFlip",
                   [] {
                     auto f = Standard();
                     f->SetVerticalFilp(true);
                     return f;
                   },
                   320, 240, [](const Picture& s, int x, int y) { return s.Y(x, 239 - y); }},
        SampleCase{"HorizontalFlip",
                   [] {
                     auto f = Standard();
                     f->SetHorizontalFilip(true);
                     return f;
                   },
                   320, 240, [](const Picture& s, int x, int y) { return s.Y(319 - x, y); }},
        SampleCase{"Negate",
                   [] {
                     auto f = Standard();
                     f->SetNegate(true);
                     return f;
                   },
                   320, 240, [](const Picture& s, int x, int y) { return 255 - s.Y(x, y); }},
        SampleCase{"BoxOfANamedColour",
                   [] {
                     auto f = Standard();
                     f->SetDrawBox(true);
                     f->SetBX(40);
                     f->SetBY(30);
                     f->SetBWidth(100);
                     f->SetBHeight(50);
                     f->SetBColor("Red");
                     return f;
                   },
                   320, 240, [](const Picture& s, int x, int y) { return InBox(x, y) ? 81 : s.Y(x, y); }},
        SampleCase{"RotateQuarterTurn",
                   [] {
                     auto f = Standard();
                     f->SetRotate(true);
                     // A quarter turn clockwise: output (x, y) takes source (y, 239 - x), so
                     // output (0, 0) is the source's bottom left corner (0, 239).
                     f->SetDegree(90);
                     return f;
                   },
                   240, 320, [](const Picture& s, int x, int y) { return s.Y(y, 239 - x); }},
        SampleCase{"FlipThenRotate",
                   [] {
                     auto f = Standard();
                     f->SetVerticalFilp(true);
                     f->SetRotate(true);
                     // The flip is applied first: flipped (x, y) is source (x, 239 - y). The 270°
                     // turn then gives output (x, y) from flipped (319 - y, x), so output (0, 0)
                     // is the source's bottom right corner (319, 239).
                     f->SetDegree(270);
                     return f;
                   },
                   240, 320, [](const Picture& s, int x, int y) { return s.Y(319 - y, 239 - x); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardFilter, BoxChromaIsTheNamedColour) {
  TempDir dir;
  auto f = Standard();
  f->SetDrawBox(true);
  f->SetBX(40);
  f->SetBY(30);
  f->SetBWidth(100);
  f->SetBHeight(50);
  f->SetBColor("Blue");
  const Picture pic = PictureAt(ConvertClean(dir, GradientClip(320, 240, 1), f->GetFilterText()), 0.5);
  // Blue in limited-range BT.601: Y 41, U 240, V 110.
  EXPECT_NEAR(pic.Y(60, 50), 41, 1);
  // Chroma has half the luma resolution, so chroma (30, 25) lies over luma (60, 50), inside the
  // box.
  EXPECT_NEAR(pic.U(30, 25), 240, 1);
  EXPECT_NEAR(pic.V(30, 25), 110, 1);
}

// ---- rotation sizes and fill ----

TEST(RotateFilter, TurnsA640x480PictureToTheWorkedSizes) {
  TempDir dir;
  const fs::path src = GradientClip(640, 480, 0.4);
  // A quarter turn only swaps the sides, so even the corner samples stay above black's luma of 16.
  const fs::path quarter = ConvertClean(dir, src, "rotate=90", "quarter.mkv");
  const Picture q = PictureAt(quarter, 0.2);
  EXPECT_EQ(q.width, 480);
  EXPECT_EQ(q.height, 640);
  EXPECT_GT(q.Y(0, 0), 16) << "a quarter turn fills nothing";
  EXPECT_GT(q.Y(479, 639), 16);

  const fs::path eighth = ConvertClean(dir, src, "rotate=45", "eighth.mkv");
  const Picture e = PictureAt(eighth, 0.2);
  // A 45° turn of 640x480 needs a bounding square of (640 + 480) * cos 45° ≈ 791.96, truncated to
  // 791.
  ASSERT_EQ(e.width, 791);
  ASSERT_EQ(e.height, 791);
  for (auto [x, y] : {std::pair{0, 0}, {790, 0}, {0, 790}, {790, 790}}) {
    // The uncovered corners are filled with limited-range black: Y 16, U and V 128.
    EXPECT_EQ(e.Y(x, y), 16) << x << "," << y;
    EXPECT_EQ(e.U(x / 2, y / 2), 128) << x << "," << y;
    EXPECT_EQ(e.V(x / 2, y / 2), 128) << x << "," << y;
  }
  EXPECT_GT(e.Y(395, 395), 16);
}

// ---- logo ----

TEST(LogoFilter, PutsThePictureAtItsPlaceWhateverItsName) {
  TempDir dir;
  const fs::path src = BlackClip(320, 240, 1);
  // The same logo is used once under its plain name and once under a name full of graph syntax.
  for (const fs::path& logo : {ColourPng("white", 40, 30), NastyCopy(dir, ColourPng("white", 40, 30))}) {
    std::vector<std::unique_ptr<TAVFilter>> filters;
    filters.push_back(Logo(logo, 50, 60));
    const fs::path out = ConvertClean(dir, src, Joined(std::move(filters)));
    for (double t : {0.02, 0.9}) {
      const Picture pic = PictureAt(out, t);
      // `CountAbove(threshold, x0, y0, x1, y1)` uses end-exclusive bounds here: 40 by 30 bright
      // samples at (50..90, 60..90). The second count over the whole picture shows that nothing
      // else got brighter than 30.
      EXPECT_EQ(pic.CountAbove(200, 50, 60, 90, 90), 40 * 30) << logo << " at " << t;
      EXPECT_EQ(pic.CountAbove(30, 0, 0, 320, 240), 40 * 30) << logo << " at " << t;
    }
    // Removed so that the next iteration writes a fresh `out.mkv` under the same name.
    fs::remove(out);
  }
}

// The old filter text could not take a logo after another filter.
TEST(LogoFilter, FollowsOtherFilters) {
  TempDir dir;
  std::vector<std::unique_ptr<TAVFilter>> filters;
  auto flip = Standard();
  flip->SetVerticalFilp(true);
  filters.push_back(std::move(flip));
  // The logo follows the flip, so it sits at the top left of the flipped picture before the turn
  // moves it.
  filters.push_back(Logo(ColourPng("white", 40, 30), 0, 0));
  auto turn = Standard();
  turn->SetRotate(true);
  turn->SetDegree(90);
  filters.push_back(std::move(turn));
  const Picture pic = PictureAt(ConvertClean(dir, BlackClip(320, 240, 1), Joined(std::move(filters))), 0.5);
  ASSERT_EQ(pic.width, 240);
  // The logo at the top left, turned a quarter clockwise: the top right, 30 wide and 40 high.
  EXPECT_EQ(pic.CountAbove(200, 210, 0, 240, 40), 30 * 40);
  EXPECT_EQ(pic.CountAbove(30, 0, 0, 240, 320), 30 * 40);
}

// ---- overlay text ----

// The ffmpeg tool's own drawing of a text file with a font, as a reference picture.
Picture ReferenceText(const TempDir& dir, const fs::path& src, const std::string& text, const fs::path& font, int x,
                      int y, int size) {
  // The text goes through a file and `expansion=none`, so `kNasty`'s `%{pts}` and its separators
  // need no escaping for the reference drawing.
  const fs::path text_file = dir / "reference.txt";
  WriteFile(text_file, text);
  const fs::path out = dir / "reference.mkv";
  const ProcessResult r =
      RunProcess({FfmpegTool(), "-v", "error", "-y", "-i", src.string(), "-vf",
                  "drawtext=fontfile=" + font.string() + ":textfile=" + text_file.string() +
                      ":expansion=none:x=" + std::to_string(x) + ":y=" + std::to_string(y) +
                      ":fontsize=" + std::to_string(size) + ":fontcolor=0xFFFFFFFF",
                  "-c:v", "ffv1", out.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  return PictureAt(out, 0.5);
}

struct TextCase {
  const char* name;
  // For TwoLines the typed text ends lines with CRLF while the reference uses LF, so CRLF must be
  // drawn as a single line break.
  std::string text;       // as typed
  std::string reference;  // the same text for the ffmpeg tool's text file
  fs::path (*font)();
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class OverlayText : public ::testing::TestWithParam<TextCase> {};

// The first check makes sure some text was drawn at all. The second counts luma samples that
// differ from the reference by more than 2, and there must be none.
TEST_P(OverlayText, IsDrawnExactlyAsTyped) {
  const TextCase& c = GetParam();
  TempDir dir;
  const fs::path src = BlackClip(320, 240, 1);
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(Text(c.text, c.font(), 10, 20, 32, kWhite));
  const Picture pic = PictureAt(ConvertClean(dir, src, Joined(std::move(filters))), 0.5);
  const Picture ref = ReferenceText(dir, src, c.reference, c.font(), 10, 20, 32);
  EXPECT_GT(pic.CountAbove(128, 0, 0, 320, 240), 100) << "the text is drawn";
  int differ = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) differ += std::abs(pic.Y(x, y) - ref.Y(x, y)) > 2;
  EXPECT_EQ(differ, 0) << "samples that differ from the ffmpeg tool's drawing of the same text";
}

INSTANTIATE_TEST_SUITE_P(Texts, OverlayText,
                         ::testing::Values(TextCase{"Latin", "Tidefin", "Tidefin", LatinFont},
                                           TextCase{"Chinese", "免费视频转换", "免费视频转换", CjkFont},
                                           TextCase{"GraphSyntax", kNasty, kNasty, LatinFont},
                                           TextCase{"TwoLines", "Top\r\nBottom", "Top\nBottom", LatinFont}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayText, WithAFontFileNamedWithGraphSyntax) {
  TempDir dir;
  const fs::path font = NastyCopy(dir, LatinFont());
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(Text("Tidefin", font, 10, 20, 32, kYellow));
  const Picture pic = PictureAt(ConvertClean(dir, BlackClip(320, 240, 1), Joined(std::move(filters))), 0.5);
  EXPECT_GT(pic.CountAbove(128, 0, 0, 320, 240), 100);
  // A 32-pixel text at y 20 leaves no bright sample from row 80 down.
  EXPECT_EQ(pic.CountAbove(128, 0, 80, 320, 240), 0);
}

// ---- hard subtitles ----

constexpr const char* kCue = "1\n00:00:00,500 --> 00:00:01,500\nSUBTITLE\n\n";

// Bright samples in the lower third of the picture, where subtitles go.
int SubtitleSamples(const Picture& pic) { return pic.CountAbove(100, 0, pic.height * 2 / 3, pic.width, pic.height); }

// The cue runs from 0.5 s to 1.5 s of a two-second clip. Pictures are taken before it (0.3 s),
// during it (1.0 s) and after it (1.7 s), once for the plain file name and once for the copy whose
// name is full of graph syntax.
TEST(HardSubtitles, ShowACueAtItsTimeOnly) {
  TempDir dir;
  const fs::path srt = MakeTextFixture("cue.srt", kCue);
  for (const fs::path& file : {srt, NastyCopy(dir, srt)}) {
    std::vector<std::unique_ptr<TAVFilter>> filters;
    filters.push_back(Subtitle(file, LatinFont(), kYellow, ""));
    const fs::path out = ConvertClean(dir, BlackClip(320, 240, 2), Joined(std::move(filters)));
    EXPECT_EQ(SubtitleSamples(PictureAt(out, 0.3)), 0) << file;
    const Picture shown = PictureAt(out, 1.0);
    EXPECT_GT(SubtitleSamples(shown), 100) << file;
    EXPECT_EQ(SubtitleSamples(PictureAt(out, 1.7)), 0) << file;
    // Yellow: the chroma under the text leans away from blue.
    int low_u = 0;
    for (int y = shown.ChromaHeight() * 2 / 3; y < shown.ChromaHeight(); ++y)
      for (int x = 0; x < shown.ChromaWidth(); ++x) low_u += shown.U(x, y) < 100;
    EXPECT_GT(low_u, 20) << file;
    fs::remove(out);
  }
}

TEST(HardSubtitles, ReadTheFileInItsCodePage) {
  TempDir dir;
  const std::string utf8 = "1\n00:00:00,500 --> 00:00:01,500\n中文字幕\n\n";
  const std::string gbk = "1\n00:00:00,500 --> 00:00:01,500\n\xD6\xD0\xCE\xC4\xD7\xD6\xC4\xBB\n\n";
  const fs::path src = BlackClip(320, 240, 2);
  auto render = [&](const std::string& bytes, const std::string& code_page, const std::string& name) {
    const fs::path file = dir / (name + ".srt");
    WriteFile(file, bytes);
    std::vector<std::unique_ptr<TAVFilter>> filters;
    filters.push_back(Subtitle(file, CjkFont(), kWhite, code_page));
    return PictureAt(ConvertClean(dir, src, Joined(std::move(filters)), name + ".mkv"), 1.0);
  };
  const Picture from_utf8 = render(utf8, "", "utf8");
  const Picture from_gbk = render(gbk, "GBK", "gbk");
  EXPECT_GT(SubtitleSamples(from_utf8), 100);
  // Compares the whole luma plane of the two renders for exact equality.
  EXPECT_EQ(from_gbk.y, from_utf8.y) << "the GBK file read as GBK shows the same characters";
}

// ---- everything at once ----

TEST(VideoFilters, LogoTextSubtitleAndStandardFiltersTogether) {
  TempDir dir;
  std::vector<std::unique_ptr<TAVFilter>> filters;
  filters.push_back(Logo(NastyCopy(dir, ColourPng("white", 40, 30)), 0, 0));
  filters.push_back(Text(kNasty, LatinFont(), 100, 100, 24, kYellow));
  filters.push_back(Subtitle(MakeTextFixture("cue.srt", kCue), LatinFont(), kYellow, "UTF-8"));
  auto standard = Standard();
  standard->SetVerticalFilp(true);
  standard->SetDrawBox(true);
  standard->SetBX(200);
  standard->SetBY(10);
  standard->SetBWidth(20);
  standard->SetBHeight(20);
  standard->SetBColor("White");
  standard->SetRotate(true);
  standard->SetDegree(90);
  filters.push_back(std::move(standard));
  const std::string text = Joined(std::move(filters));
  const fs::path out = ConvertClean(dir, BlackClip(320, 240, 2), text);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("ffv1", 240, 320)}));
  // A two-second clip keeps all 50 pictures through the chain, so no filter drops or adds
  // pictures.
  EXPECT_EQ(info.First("video")->nb_read_frames, 50);
  const Picture during = PictureAt(out, 1.0);
  const Picture after = PictureAt(out, 1.7);
  // Logo (top left) -> flipped to the bottom left -> turned: the top left, 30 wide, 40 high.
  EXPECT_EQ(during.CountAbove(200, 0, 0, 30, 40), 30 * 40);
  // The box, drawn after the flip at (200..220, 10..30), turned: x 210..230, y 200..220.
  EXPECT_EQ(after.CountAbove(200, 210, 200, 230, 220), 20 * 20);
  // The subtitle (bottom) -> flipped to the top -> turned: the right side; only during the cue.
  EXPECT_GT(during.CountAbove(100, 160, 40, 240, 320), after.CountAbove(100, 160, 40, 240, 320) + 100);
  // The text is there all the time.
  EXPECT_GT(after.CountAbove(100, 100, 40, 160, 320), 50);
}

// ---- the AviSynth bridge ----

TEST(SynthFilter, RunsTheScriptOnEveryPicture) {
  TempDir dir;
  // Points the bridge at the library named by `TIDEFIN_AVS_STANDIN` for this conversion. The path
  // is reset to empty right after, so later tests do not see it; `ConvertClean` fails only through
  // EXPECTs, so the reset is always reached.
  SetAviSynthLibraryPath(TIDEFIN_AVS_STANDIN);
  // The script's arguments are separated by `|`, and every picture must become Y 200, U 100, V 50,
  // checked at three times and at two corners.
  const fs::path out = ConvertClean(dir, GradientClip(320, 240, 1), "synth=Fill(200|100|50)");
  SetAviSynthLibraryPath("");
  const MediaInfo info = Probe(out, kCountFrames);
  EXPECT_EQ(info.First("video")->nb_read_frames, 25);
  for (double t : {0.0, 0.5, 0.95}) {
    const Picture pic = PictureAt(out, t);
    EXPECT_EQ(pic.Y(10, 10), 200);
    EXPECT_EQ(pic.U(10, 10), 100);
    EXPECT_EQ(pic.V(10, 10), 50);
    EXPECT_EQ(pic.Y(319, 239), 200);
  }
}

// ---- failures ----

struct FailCase {
  const char* name;
  std::string filters;
  std::string words;  // in the error box after "Error opening filters!:"
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class BadFilters : public ::testing::TestWithParam<FailCase> {};

TEST_P(BadFilters, EndTheRunWithTheReasonInTheErrorBox) {
  const FailCase& c = GetParam();
  TempDir dir;
  // A library path that does not exist inside the temporary directory, so the NoAviSynth case can
  // find that file name in its error. The path is reset right after the run.
  SetAviSynthLibraryPath((dir / "no-avisynth.so").string());
  TestConversion run;
  const fs::path out = Convert(dir, GradientClip(320, 240, 1), c.filters, run);
  SetAviSynthLibraryPath("");
  // Even a chain that cannot be built ends the run with a single "complete" event and no progress
  // events.
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  const auto errors = run.Errors();
  ASSERT_EQ(errors.size(), 1u) << run.Describe();
  EXPECT_TRUE(errors[0].starts_with("Error opening filters!:")) << errors[0];
  EXPECT_NE(errors[0].find(c.words), std::string::npos) << errors[0];
  EXPECT_TRUE(run.WorkerThreadsEnded());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadFilters,
    ::testing::Values(FailCase{"UnknownFilter", "nosuchfilter", "No such filter: 'nosuchfilter'"},
                      FailCase{"MissingLogo", Logo("/nonexistent/logo.png", 0, 0)->GetFilterText(), "logo.png"},
                      FailCase{"MissingFont", Text("x", "/nonexistent/font.ttf", 0, 0, 16, kWhite)->GetFilterText(),
                               "font.ttf"},
                      FailCase{"NoAviSynth", "synth=Invert()", "no-avisynth.so"},
                      FailCase{"SharedObjectFilter", "scale=160:120,ladspa=file=/nonexistent/evil.so",
                               "The filter \"ladspa\" is not allowed in a filter text"},
                      FailCase{"NetworkFilter", "zmq", "The filter \"zmq\" is not allowed in a filter text"},
                      FailCase{"TextFromAFile", "drawtext=textfile=/etc/hostname",
                               "The option \"textfile\" of the filter \"drawtext\" names a file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused text writes nothing: the filters that would have written a file never run.
TEST(BadFilters, WriteNoFile) {
  TempDir dir;
  const fs::path written = dir / "written.txt";
  // Both texts would write `written.txt` if their filters ran, so the file must not exist after
  // either refused run.
  for (const std::string& filters : {"metadata=mode=print:file=" + written.string(),
                                     "[in] curves=preset=vintage:plot=" + written.string() + " [out]"}) {
    TestConversion run;
    Convert(dir, GradientClip(320, 240, 1), filters, run);
    ASSERT_EQ(run.Errors().size(), 1u) << run.Describe();
    EXPECT_TRUE(run.Errors()[0].starts_with("Error opening filters!:")) << run.Errors()[0];
    EXPECT_FALSE(fs::exists(written)) << filters;
  }
}

// ---- the command-line tool builds the same texts ----

std::string RequestedFilters(std::vector<std::string> args) {
  // Prepends the tool and its "request" arguments; on failure the EXPECT is recorded and an empty
  // text is returned instead of parsing the XML output.
  args.insert(args.begin(), {TIDEFIN_CLI_PATH, "request", "in.mp4", "out.mkv"});
  const ProcessResult r = RunProcess(args);
  EXPECT_TRUE(r.Ok()) << r.err;
  if (!r.Ok()) return "";
  return TConversionSettings::FromXml(r.out)->ConvertOptions().FilterOptions().VideoFilters();
}

TEST(FilterOptions, BuildTheFiltersInTheOrderGiven) {
  TempDir dir;
  const fs::path font = LatinFont();
  std::vector<std::unique_ptr<TAVFilter>> expected;
  expected.push_back(Logo("/logos/a,b@c.png", 10, 20));
  auto standard = Standard();
  standard->SetVerticalFilp(true);
  standard->SetNegate(true);
  standard->SetRotate(true);
  standard->SetDegree(90);
  standard->SetDrawBox(true);
  standard->SetBX(1);
  standard->SetBY(2);
  standard->SetBWidth(3);
  standard->SetBHeight(4);
  standard->SetBColor("Red");
  expected.push_back(std::move(standard));
  expected.push_back(Text("Hi, there@1,2", font, 5, 6, 24, kBlue));
  expected.push_back(Subtitle(font, font, kWhite, "GBK"));
  expected.push_back(Text("plain", "", 0, 0, 16, kYellow));
  // The flags come in the order logo, vflip, text, negate, rotate, subtitles, box, text. The
  // expected chain merges vflip, negate, rotate and box into one standard filter at the place of
  // the first of them. For `--logo` and `--text` the part before the last '@' is the path or the
  // text, even when it holds ',' and '@' itself. The last text, given only as "plain@0,0", expects
  // size 16, an empty font and yellow. The subtitle file is the font path here, since only the
  // filter text is compared.
  EXPECT_EQ(RequestedFilters({"--logo", "/logos/a,b@c.png@10,20", "--vflip", "--text",
                              "Hi, there@1,2@5,6,24," + font.string() + ",blue", "--negate", "--rotate", "90",
                              "--subtitles", font.string() + "," + font.string() + ",white,GBK", "--box",
                              "1,2,3,4,Red", "--text", "plain@0,0"}),
            JoinFilterTexts(expected));
}

TEST(FilterOptions, FilterTextAloneIsKeptAsItStands) {
  EXPECT_EQ(RequestedFilters({"--filters", "[in] scale=160:120 [out]"}), "[in] scale=160:120 [out]");
  // A text given with `--filters` is kept verbatim, labels included; a standard flag after it is
  // appended with a comma.
  EXPECT_EQ(RequestedFilters({"--filters", "scale=160:120", "--hflip"}), "scale=160:120,hflip");
  EXPECT_EQ(RequestedFilters({}), "");
}

TEST(FilterOptions, ConvertWithTheStandardFilters) {
  TempDir dir;
  const fs::path src = GradientClip(320, 240, 1);
  const fs::path out = dir / "cli.mkv";
  const ProcessResult r =
      RunProcess({TIDEFIN_CLI_PATH, "convert", src.string(), out.string(), "--set",
                  "VideoOptions.EncoderVideoCodecName=ffv1", "--hflip", "--rotate", "90", "--box", "0,0,10,10,White"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const Picture in = PictureAt(src, 0.5);
  const Picture pic = PictureAt(out, 0.5);
  ASSERT_EQ(pic.width, 240);
  ASSERT_EQ(pic.height, 320);
  // hflip, box at the top left of the mirrored picture, quarter turn: out (x, y) <- mirrored (y, 239 - x).
  EXPECT_NEAR(pic.Y(120, 160), in.Y(319 - 160, 239 - 120), 1);
  // The white 10x10 box at the top left of the mirrored picture lands at the top right after the
  // turn: x from 230 to 240, y from 0 to 10, which is 100 samples.
  EXPECT_EQ(pic.CountAbove(200, 230, 0, 240, 10), 100);
}

}  // namespace
}  // namespace tidefin::test
