// Shared helpers: time text, clamping, colour bytes, rounding, fractions and string lists.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include "support/Printers.h"
#include "support/TempDir.h"
#include "util/Error.h"
#include "util/Fraction.h"
#include "util/SameFile.h"
#include "util/StringList.h"
#include "util/Text.h"

using namespace tidefin;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each field is printed as a plain decimal with no zero padding. For example, 3725 seconds is 3600
// + 2*60 + 5, which gives "1:2:5".
TEST(FormatHMS, WritesHoursMinutesSecondsWithoutPadding) {
  EXPECT_EQ(FormatHMS(3725), "1:2:5");
  EXPECT_EQ(FormatHMS(0), "0:0:0");
  EXPECT_EQ(FormatHMS(59), "0:0:59");
  EXPECT_EQ(FormatHMS(3600), "1:0:0");
  // Hours are not wrapped at a day, and a long run keeps all its hours.
  EXPECT_EQ(FormatHMS(100 * 3600 + 61), "100:1:1");
  // Checks that a count past the 32-bit range works. 3000000000 / 3600 gives 833333 hours with
  // 1200 seconds left over, and 1200 seconds is exactly 20 minutes and 0 seconds.
  EXPECT_EQ(FormatHMS(int64_t{3000000000}), "833333:20:0");
}

// The same Clamp is used for int and double arguments. Both bounds can be returned themselves, and
// a value equal to a bound comes back unchanged.
TEST(Clamp, LowWinsOverHighAndBoundsAreInclusive) {
  EXPECT_EQ(Clamp(5, 0, 10), 5);
  EXPECT_EQ(Clamp(-1, 0, 10), 0);
  EXPECT_EQ(Clamp(11, 0, 10), 10);
  EXPECT_EQ(Clamp(0, 0, 10), 0);
  EXPECT_EQ(Clamp(10, 0, 10), 10);
  // With low above high: below low gives low, anything else is capped by high.
  EXPECT_EQ(Clamp(3, 5, 1), 5);
  // Traced: 7 is not below low (5), so the high cap applies and the result is 1.
  EXPECT_EQ(Clamp(7, 5, 1), 1);
  EXPECT_DOUBLE_EQ(Clamp(1.5, 0.0, 1.0), 1.0);
}

// A colour is treated as four bytes. The lowest byte and the third byte swap places, the second
// byte stays, and the top byte is cleared.
TEST(SwapRedBlue, ExchangesLowAndThirdByteAndDropsTheTop) {
  EXPECT_EQ(SwapRedBlue(0x00112233u), 0x00332211u);
  EXPECT_EQ(SwapRedBlue(0xFF0000FFu), 0x00FF0000u);
  EXPECT_EQ(SwapRedBlue(0x0000FF00u), 0x0000FF00u);
  // Traced on 0xAABBCCDD: DD moves up to the third byte, BB moves down to the lowest, CC stays in
  // the middle and AA is dropped, giving 0x00DDCCBB.
  EXPECT_EQ(SwapRedBlue(0xAABBCCDDu), 0x00DDCCBBu);
  // When the top byte starts at zero, applying the swap twice gives back the input.
  EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x00123456u)), 0x00123456u);
}

// Exact halves go to the even neighbour, both above and below zero. Anything else rounds to the
// nearest integer. Infinities, NaN and values too large for int64_t all give 0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const struct {
    double in;
    int64_t out;
  } cases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4},          {0.5, 0},
      {1.5, 2},   {-0.5, 0},  {2.4999, 2}, {2.5000001, 3},     {-7.6, -8},
      {1e15 + 0.5, 1000000000000000}, {kInf, 0}, {-kInf, 0}, {kNaN, 0},
      {1e300, 0}, {-1e300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << "for " << c.in;
}

// ---- fractions, against the media library's own helpers ----

TEST(Fraction, D2QMatchesTheLibrary) {
  // The values cover zero, the signs, common frame rates and aspect ratios, tiny and huge
  // magnitudes, values either side of INT_MAX, the infinities, NaN and a float widened to double.
  const double values[] = {0.0,        1.0,         -1.0,         0.5,          1.0 / 3,
                           29.97,      30000.0 / 1001, 24000.0 / 1001, 23.976,     25.0,
                           16.0 / 9,   4.0 / 3,     M_PI,         -M_E,         0.1,
                           1e-7,       2.5e-10,     1e-20,        1e10,         -1e10,
                           3e9,        2147483647.0, 2147483650.0, 2147483651.0, 1e300,
                           -1e300,     kInf,        -kInf,        kNaN,         0.44f,
                           1234567.891, 1.0 / 65535};
  // Each value is tried under each limit, from 1 up to INT_MAX. D2Q must give the same numerator
  // and denominator as av_d2q in every one of these cases.
  const int limits[] = {1, 100, 255, 1001, 65535, 100000, INT_MAX};
  for (double d : values)
    for (int max : limits) {
      const AVRational want = av_d2q(d, max);
      const Fraction got = D2Q(d, max);
      EXPECT_EQ(got.num, want.num) << "d=" << d << " max=" << max;
      EXPECT_EQ(got.den, want.den) << "d=" << d << " max=" << max;
    }
  // A spread of magnitudes and signs beyond the hand-picked values.
  uint32_t seed = 12345;
  for (int i = 0; i < 400; ++i) {
    // A fixed-seed linear congruential step, so every run tests the same values.
    seed = seed * 1664525u + 1013904223u;
    // The remainder is scaled into a few digits, multiplied by a power of ten from 1e-5 to 1e5
    // (from i % 11 - 5), and negated on odd i.
    const double d = (seed % 1000003) / 997.0 * std::pow(10.0, i % 11 - 5) * (i % 2 ? -1 : 1);
    const int max = limits[i % std::size(limits)];
    const AVRational want = av_d2q(d, max);
    EXPECT_EQ(D2Q(d, max), (Fraction{want.num, want.den})) << "d=" << d << " max=" << max;
  }
}

// ReduceQ must match av_reduce on the reduced numerator and denominator, and on whether the
// reduction was exact within the limit. The library returns the exact flag as an int, so it is
// compared after != 0.
TEST(Fraction, ReduceMatchesTheLibrary) {
  const struct {
    int64_t num, den, max;
  } cases[] = {
      {0, 5, 100},
      {5, 0, 100},
      {-5, 0, 100},
      {0, 0, 100},
      {6, 4, 10},
      {-6, 4, 10},
      {6, -4, 10},
      {-6, -4, 10},
      {30000, 1001, 1000},
      {30000, 1001, 65535},
      {24000, 1001, 255},
      {31415926, 10000000, 1000},
      {31415926, 10000000, 113},
      {1, 3, 1},
      {2, 3, 1},
      {3, 1, 2},
      {7, 2, 3},
      {5, 2, 2},   // a tie between 2/1 and 3/1 at the limit
      {15, 2, 7},  // semiconvergents at the limit
      {int64_t{1} << 40, 3, INT_MAX},
      {1000000007, 1000000009, 1000},
      {INT64_MAX, 3, INT_MAX},
      {INT64_MAX, INT64_MAX - 1, INT_MAX},
      {1, INT64_MAX, INT_MAX},
      {12345678901234, 98765432109, 65535},
      {22, 7, 0},
      {2, 1, 1},
  };
  for (const auto& c : cases) {
    int want_num = 0, want_den = 0, got_num = 0, got_den = 0;
    const int want_exact = av_reduce(&want_num, &want_den, c.num, c.den, c.max);
    const bool got_exact = ReduceQ(got_num, got_den, c.num, c.den, c.max);
    EXPECT_EQ(got_num, want_num) << c.num << "/" << c.den << " max " << c.max;
    EXPECT_EQ(got_den, want_den) << c.num << "/" << c.den << " max " << c.max;
    EXPECT_EQ(got_exact, want_exact != 0) << c.num << "/" << c.den << " max " << c.max;
  }
  // The same checks run on 400 generated fractions from a 64-bit linear congruential step with a
  // fixed seed.
  uint64_t seed = 42;
  const int64_t limits[] = {1, 2, 100, 1001, 65535, 1 << 20};
  for (int i = 0; i < 400; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The top 28 bits of the state become the numerator, which is negated when i is a multiple of
    // 3.
    const int64_t num = static_cast<int64_t>(seed >> 36) * (i % 3 ? 1 : -1);
    // The +1 is left out when i is a multiple of 5, so those denominators can be zero.
    const int64_t den = static_cast<int64_t>((seed >> 8) % 100000000) + (i % 5 ? 1 : 0);
    const int64_t max = limits[i % std::size(limits)];
    int want_num = 0, want_den = 0, got_num = 0, got_den = 0;
    const int want_exact = av_reduce(&want_num, &want_den, num, den, max);
    const bool got_exact = ReduceQ(got_num, got_den, num, den, max);
    EXPECT_EQ((Fraction{got_num, got_den}), (Fraction{want_num, want_den}))
        << num << "/" << den << " max " << max;
    EXPECT_EQ(got_exact, want_exact != 0) << num << "/" << den << " max " << max;
  }
}

// CompareQ is checked against av_cmp_q on every ordered pair of values, including zero
// denominators, negative denominators and INT_MIN. Q2D is then checked against av_q2d on each
// value.
TEST(Fraction, CompareAndToDoubleMatchTheLibrary) {
  const Fraction values[] = {{0, 1},  {1, 2},   {-1, 2}, {1, -2},  {2, 4},     {3, 4},
                             {1, 0},  {-1, 0},  {5, 0},  {0, 0},   {0, -1},    {30000, 1001},
                             {29, 1}, {INT_MAX, 1}, {-INT_MAX, 1}, {1, INT_MAX}, {INT_MIN, 1},
                             {7, -3}};
  for (Fraction a : values)
    for (Fraction b : values) {
      EXPECT_EQ(CompareQ(a, b), av_cmp_q(AVRational{a.num, a.den}, AVRational{b.num, b.den}))
          << a.num << "/" << a.den << " vs " << b.num << "/" << b.den;
    }
  for (Fraction a : values) {
    const double want = av_q2d(AVRational{a.num, a.den});
    // NaN never compares equal to itself, so a NaN from the library (for example from 0/0) is
    // matched with isnan instead of EXPECT_EQ.
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(Q2D(a)));
    else
      EXPECT_EQ(Q2D(a), want);
  }
}

// ---- string lists ----

TEST(StringList, NameValueLinesAreFoundWithoutRegardToCase) {
  // The first line's name starts with a capital while the lookups use other cases. "=anonymous"
  // has an empty name, and "no equals" has no name at all.
  TStringList l{"Alpha=1", "beta=2", "no equals", "gamma=x=y", "=anonymous"};
  EXPECT_EQ(l.Value("ALPHA"), "1");
  EXPECT_EQ(l.Value("Beta"), "2");
  EXPECT_EQ(l.Value("gamma"), "x=y");  // split at the first '='
  EXPECT_EQ(l.Value("missing"), "");
  // IndexOfName only looks at the part before an '='. A line without '=' has no name and is never
  // found, even when the whole line matches.
  EXPECT_EQ(l.IndexOfName("no equals"), -1);
  EXPECT_EQ(l.IndexOfName("GAMMA"), 3);
  // Name returns an empty string for a line without '='. IndexOf, by contrast, compares whole
  // lines without regard to case.
  EXPECT_EQ(l.Name(2), "");
  EXPECT_EQ(l.Name(3), "gamma");
  EXPECT_EQ(l.ValueFromIndex(3), "x=y");
  EXPECT_EQ(l.IndexOf("NO EQUALS"), 2);
  // The list has five lines (indices 0 to 4), so index 5 is out of range and throws.
  EXPECT_THROW(l.Name(5), AssertionError);
}

TEST(StringList, SettingAValueReplacesAppendsOrRemoves) {
  TStringList l{"Alpha=1", "beta=2", "gamma=3"};
  // The line is found without regard to case. It is rewritten in place with the name exactly as
  // passed, so the order of lines is kept.
  l.SetValue("BETA", "20");  // replaces in place, under the spelling given
  EXPECT_EQ(l, (TStringList{"Alpha=1", "BETA=20", "gamma=3"}));
  l.SetValue("delta", "4");
  EXPECT_EQ(l, (TStringList{"Alpha=1", "BETA=20", "gamma=3", "delta=4"}));
  l.SetValue("alpha", "");  // an empty value removes the line
  EXPECT_EQ(l, (TStringList{"BETA=20", "gamma=3", "delta=4"}));
  l.SetValue("absent", "");  // removing what is not there changes nothing
  EXPECT_EQ(l, (TStringList{"BETA=20", "gamma=3", "delta=4"}));
}

// Each case is converted to comma text and then read back. An item is quoted when it is empty and
// alone, or when it holds a blank, tab, comma or quote. Inside quotes, each quote is doubled.
TEST(StringList, CommaTextQuotesWhatNeedsItAndRoundTrips) {
  const struct {
    std::vector<std::string> lines;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"x,y", "z"}, "\"x,y\",z"},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"", ""}, ","},
      {{"tab\there"}, "\"tab\there\""},
      {{" lead", "trail "}, "\" lead\",\"trail \""},
      {{"\""}, "\"\"\"\""},
      {{"caf\xC3\xA9", "100%"}, "caf\xC3\xA9,100%"},
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const auto& s : c.lines) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.text);
    TStringList back;
    // The round trip only has to give back the same lines. The exact spacing of the original text
    // does not matter.
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(back, l) << "text " << c.text;
  }
}

// On reading, blanks around items are dropped and also split unquoted items. An unterminated quote
// runs to the end of the text, and text that is empty or all blanks gives no lines.
TEST(StringList, DelimitedTextReadsLooseInput) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"  a , b  ", {"a", "b"}},
      {"a b", {"a", "b"}},  // blanks separate unquoted items too
      {"\"a b\" c", {"a b", "c"}},
      {"\"unterminated", {"unterminated"}},
      {"\"\"", {""}},
      {"a,\"\",b", {"a", "", "b"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCommaText(c.text);
    EXPECT_EQ(l.Lines(), c.lines) << "text [" << c.text << "]";
  }
}

TEST(StringList, DelimitedTextUsesTheGivenDelimiterAndQuote) {
  TStringList l{"a;b", "c,d", "it's"};
  // The comma does not need quoting under ';', so "c,d" is written bare. The apostrophe in "it's"
  // is the quote character, so it is doubled and the item enclosed.
  EXPECT_EQ(l.DelimitedText(';', '\''), "'a;b';c,d;'it''s'");
  TStringList back;
  back.SetDelimitedText(l.DelimitedText(';', '\''), ';', '\'');
  EXPECT_EQ(back, l);
}

TEST(StringList, TextJoinsWithLineBreaksAndSplitsAnyBreak) {
  TStringList l{"one", "", "three"};
  // Every line, the last one included, is followed by "\n".
  EXPECT_EQ(l.Text(), "one\n\nthree\n");
  TStringList back;
  // \r\n, \n and a lone \r each end a line. A final break does not add an empty last line.
  back.SetText("one\r\n\r\nthree\n");
  EXPECT_EQ(back, l);
  back.SetText("a\rb");
  EXPECT_EQ(back, (TStringList{"a", "b"}));
}

// Names of one file count as the same when they resolve to it. That includes "..", a "file:"
// prefix, a symbolic link and a hard link. A name that does not exist is compared by its resolved
// path.
TEST(SameFile, NamesOfOneFileAndNamesOfTwo) {
  const test::TempDir dir;
  const std::string a = (dir / "a.mp4").string();
  test::WriteFile(a, "a");
  test::WriteFile(dir / "b.mp4", "b");
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_symlink(a, dir / "link.mp4");
  std::filesystem::create_hard_link(a, dir / "hard.mp4");
  const std::string d = dir.Path().string();
  const struct {
    std::string x, y;
    bool same;
  } cases[] = {
      {a, a, true},
      {a, d + "/sub/../a.mp4", true},
      {a, "file:" + a, true},
      {a, d + "/link.mp4", true},
      {d + "/hard.mp4", a, true},
      {a, d + "/b.mp4", false},
      {a, d + "/new.mp4", false},
      {d + "/new.mp4", d + "/sub/../new.mp4", true},  // neither exists: the resolved paths
      {d + "/new.mp4", d + "/sub/new.mp4", false},
      {"-", "-", false},
      {"pipe:1", "pipe:1", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSameFile(c.x, c.y), c.same) << c.x << " / " << c.y;
}

}  // namespace
