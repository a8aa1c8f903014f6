// The colour of an output from its source's: which pictures are tone-mapped, which tags an output
// gets, and the steps the chain's head gains for them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/graph/PictureColour.h"
#include "engine/graph/VideoFilterChain.h"
#include "media/AvPtr.h"

namespace tidefin {
namespace {

// kPq and kHlg share primaries, matrix and range and differ in transfer alone, so the two
// tone-mapping cases show that each of the two high dynamic range transfers is caught by itself.
constexpr PictureColour kPq{AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL,
                            AVCOL_RANGE_MPEG};
constexpr PictureColour kHlg{AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL,
                             AVCOL_RANGE_MPEG};
constexpr PictureColour kBt709{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
constexpr PictureColour kBt709Full{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709,
                                   AVCOL_RANGE_JPEG};
// All four tags are left at their defaults; the Untagged case expects them passed through
// unchanged, with no tone-mapping, even from a ten-bit source to an eight-bit format.
constexpr PictureColour kNone{};
// Matrix and range are unspecified. This is the expected output for RGB targets, and the FromRgb
// case expects it unchanged for a YUV output made from an RGB source.
constexpr PictureColour kBt709Rgb{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_UNSPECIFIED,
                                  AVCOL_RANGE_UNSPECIFIED};
// Holds the same values as kBt709Full but names a different role: it is what the rows expect as
// the output colour when the output format is one of the YUVJ formats.
constexpr PictureColour kBt709Jpeg{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709,
                                   AVCOL_RANGE_JPEG};
constexpr PictureColour kPqNoMatrix{AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_UNSPECIFIED,
                                    AVCOL_RANGE_UNSPECIFIED};

// Each row drives three checks on one source: the NeedsToneMapping decision, the colour
// OutputColour gives, and the steps VideoFilterChain builds from the same input.
struct ColourCase {
  const char* name;
  PictureColour in;
  AVPixelFormat in_fmt;
  AVPixelFormat out_fmt;
  bool tone_mapped;
  PictureColour out;
  std::vector<std::string> head;  // the steps the chain starts with (no other step is asked for)
};

// gtest finds this overload by argument-dependent lookup, so a failing row is shown by its name
// rather than as a dump of the struct's bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class OutputColourOf : public ::testing::TestWithParam<ColourCase> {};

TEST_P(OutputColourOf, Source) {
  const ColourCase& c = GetParam();
  // tone_mapped serves as both the expected answer here and an input to OutputColour, so
  // OutputColour is checked against the decision the row states rather than whatever
  // NeedsToneMapping returned.
  EXPECT_EQ(NeedsToneMapping(c.in, c.out_fmt), c.tone_mapped);
  EXPECT_EQ(OutputColour(c.in, c.in_fmt, c.out_fmt, c.tone_mapped), c.out);

  // Equal input and output sizes ask for no scaling, so the step list compared below holds colour
  // steps alone.
  VideoChainParams p;
  p.in_width = p.out_width = 64;
  p.in_height = p.out_height = 48;
  p.in_pix_fmt = c.in_fmt;
  p.out_pix_fmt = c.out_fmt;
  p.in_colour = c.in;
  VideoFilterChain chain;
  // ASSERT rather than EXPECT: a nonzero result ends the test before the chain is queried.
  ASSERT_EQ(chain.Configure(p), 0);
  // The chain's own decision must agree with NeedsToneMapping for the same source and output
  // format.
  EXPECT_EQ(chain.ToneMapped(), c.tone_mapped);
  std::vector<std::string> steps;
  // Each step is rendered as text, e.g. "tone-map smpte2084 to bt709 yuv420p" names the source
  // transfer, the target tags and the pixel format the tone-mapper writes.
  for (const ChainStep& s : chain.Steps()) steps.push_back(DescribeStep(s));
  EXPECT_EQ(steps, c.head);
}

// Rows are named from their name field by the lambda at the end. YUYV422 is 4:2:2 packed, so its
// planar form is yuv422p. A "limited range" step appears only in FullRangeYuv, where the tags say
// full range on a plain YUV420P format; once the full range comes from a YUVJ format, no step is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputColourOf,
    ::testing::Values(
        ColourCase{"PqToEightBits",
                   kPq,
                   AV_PIX_FMT_YUV420P10LE,
                   AV_PIX_FMT_YUV420P,
                   true,
                   kBt709,
                   {"tone-map smpte2084 to bt709 yuv420p"}},
        ColourCase{"HlgToEightBits",
                   kHlg,
                   AV_PIX_FMT_YUV420P10LE,
                   AV_PIX_FMT_YUV422P,
                   true,
                   kBt709,
                   {"tone-map arib-std-b67 to bt709 yuv422p"}},
        // Packed formats are written planar by the tone-mapper and repacked after it.
        ColourCase{"PqToRgb",
                   kPq,
                   AV_PIX_FMT_YUV420P10LE,
                   AV_PIX_FMT_BGRA,
                   true,
                   kBt709Rgb,
                   {"tone-map smpte2084 to bt709 gbrp"}},
        ColourCase{"PqToPackedYuv",
                   kPq,
                   AV_PIX_FMT_YUV420P10LE,
                   AV_PIX_FMT_YUYV422,
                   true,
                   kBt709,
                   {"tone-map smpte2084 to bt709 yuv422p"}},
        ColourCase{"PqToFullRangeFormat",
                   kPq,
                   AV_PIX_FMT_YUV420P10LE,
                   AV_PIX_FMT_YUVJ420P,
                   true,
                   kBt709Jpeg,
                   {"tone-map smpte2084 to bt709 yuvj420p"}},
        // Only the transfer marks high dynamic range: the other tags may be missing.
        ColourCase{"PqWithoutOtherTags",
                   kPqNoMatrix,
                   AV_PIX_FMT_YUV420P10LE,
                   AV_PIX_FMT_YUV420P,
                   true,
                   kBt709,
                   {"tone-map smpte2084 to bt709 yuv420p"}},
        ColourCase{
            "PqInTenBits", kPq, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, false, kPq, {}},
        ColourCase{"Bt709", kBt709, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false, kBt709, {}},
        ColourCase{"Untagged", kNone, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P, false, kNone, {}},
        ColourCase{"FullRangeYuv",
                   kBt709Full,
                   AV_PIX_FMT_YUV420P,
                   AV_PIX_FMT_YUV420P,
                   false,
                   kBt709,
                   {"limited range"}},
        // JPEG's formats are full range by definition; the converter makes limited range of them.
        ColourCase{"FromFullRangeFormat",
                   kBt709Full,
                   AV_PIX_FMT_YUVJ420P,
                   AV_PIX_FMT_YUV420P,
                   false,
                   kBt709,
                   {}},
        ColourCase{"ToFullRangeFormat",
                   kBt709,
                   AV_PIX_FMT_YUV420P,
                   AV_PIX_FMT_YUVJ420P,
                   false,
                   kBt709Jpeg,
                   {}},
        // A YUV matrix means nothing for RGB pictures, and RGB has no limited range to tag.
        ColourCase{"ToRgb", kBt709, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, false, kBt709Rgb, {}},
        ColourCase{
            "FromRgb", kBt709Rgb, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P, false, kBt709Rgb, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// kBt709 carries limited range, yet the JPEG range set beforehand survives, while the three fields
// the test did not set take kBt709's values.
TEST(TagColour, FillsOnlyWhatTheOptionsLeftUnspecified) {
  CodecContextPtr context(avcodec_alloc_context3(nullptr));
  ASSERT_NE(context, nullptr);
  AVCodecContext* enc = context.get();
  enc->color_range = AVCOL_RANGE_JPEG;
  TagColour(enc, kBt709);
  EXPECT_EQ(enc->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(enc->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(enc->colorspace, AVCOL_SPC_BT709);
  EXPECT_EQ(enc->color_range, AVCOL_RANGE_JPEG);
}

}  // namespace
}  // namespace tidefin
