#pragma once
// The colour of pictures: primaries, transfer, matrix and range, as a source tags them and as an
// output is tagged. High dynamic range pictures (PQ or HLG transfer) that go to an 8-bit pixel
// format are tone-mapped to BT.709 at the head of the video filter chain; everything else keeps its
// source's colour, and a source without tags gives an output without tags.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace tidefin {

struct PictureColour {
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;

  bool operator==(const PictureColour&) const = default;
};

// The colour a stream's parameters tag.
PictureColour ColourOf(const AVCodecParameters& par);

// Whether the transfer is one of high dynamic range (SMPTE ST 2084 "PQ", ARIB STD-B67 "HLG").
bool IsHighDynamicRange(AVColorTransferCharacteristic transfer);

// Whether pictures of colour `in` must be tone-mapped to reach `out_pix_fmt`: high dynamic range
// pictures lose their highlights and come out washed out in 8 bits without it.
bool NeedsToneMapping(const PictureColour& in, int out_pix_fmt);

// The colour the tone-mapping reads the source as: its tags, with BT.2020 (and, for YUV, the
// BT.2020 matrix and limited range) where a tag is missing.
PictureColour ToneMapSource(const PictureColour& in, int in_pix_fmt);

// Whether the chain's head must bring full-range YUV pictures (tagged so, in a format that is not
// full range by definition) to limited range: the converter would do it at any later scaling
// anyway, so doing it first gives every output the same, known range.
bool NeedsLimitedRange(const PictureColour& in, int in_pix_fmt, int out_pix_fmt);

// The colour of tone-mapped pictures in `out_pix_fmt`: BT.709, limited range for YUV (full for the
// full-range "J" formats), no matrix for RGB.
PictureColour ToneMappedColour(int out_pix_fmt);

// The 8-bit format the tone-mapping hands on, as close to `out_pix_fmt` as the tone-mapper can
// write: the format itself when it is planar YUV, planar RGB for RGB formats, otherwise planar YUV
// of the same chroma sampling. What follows in the chain only repacks it.
AVPixelFormat ToneMappedFormat(int out_pix_fmt);

// The colour of an output whose pictures come from a source of colour `in` and format
// `in_pix_fmt` and reach the encoder in `out_pix_fmt`, `tone_mapped` or not. Untagged stays
// untagged; a matrix is only kept between YUV formats; a range follows the conversion: the "J"
// formats are full range, and the converter makes limited range YUV from full-range "J" or RGB
// pictures.
PictureColour OutputColour(const PictureColour& in, int in_pix_fmt, int out_pix_fmt,
                           bool tone_mapped);

// Writes the colour into the fields of an encoder context that its options left unspecified (and
// so, once it is opened, into its stream).
void TagColour(AVCodecContext* enc, const PictureColour& colour);

}  // namespace tidefin
