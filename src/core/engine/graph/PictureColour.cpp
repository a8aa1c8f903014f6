/*
 * Derives the colour tags of the video chain. It reads a stream's tags, decides from the transfer
 * and the output format's deepest component whether tone-mapping is needed, and fills the tags the
 * tone-mapper reads when the source leaves them out. It also picks the 8-bit format the
 * tone-mapper writes and computes the colour an output is tagged with; TagColour then writes that
 * colour into an encoder context without overriding fields already set. Format tests rest on
 * libavutil's descriptors; the five YUVJ formats count as full range.
 */
#include "PictureColour.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tidefin {

namespace {

const AVPixFmtDescriptor* Desc(int pix_fmt) {
  return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pix_fmt));
}

bool IsRgb(int pix_fmt) {
  const AVPixFmtDescriptor* d = Desc(pix_fmt);
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// YUV here means no RGB, palette or hardware flag and at least three components, so one-component
// grey formats and hardware formats fail the test.
bool IsYuv(int pix_fmt) {
  const AVPixFmtDescriptor* d = Desc(pix_fmt);
  return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) &&
         d->nb_components >= 3;
}

// The formats whose samples are full range by definition (JPEG's).
bool IsFullRangeFormat(int pix_fmt) {
  switch (pix_fmt) {
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
      return true;
    default:
      return false;
  }
}

}  // namespace

PictureColour ColourOf(const AVCodecParameters& par) {
  PictureColour c;
  c.primaries = par.color_primaries;
  c.transfer = par.color_trc;
  c.matrix = par.color_space;
  c.range = par.color_range;
  return c;
}

bool IsHighDynamicRange(AVColorTransferCharacteristic transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// The deepest component decides: yuv420p (8 bits) with PQ gives true, yuv420p10 (10 bits) gives
// false. Hardware or unknown output formats never ask for tone-mapping.
bool NeedsToneMapping(const PictureColour& in, int out_pix_fmt) {
  if (!IsHighDynamicRange(in.transfer)) return false;
  const AVPixFmtDescriptor* d = Desc(out_pix_fmt);
  if (!d || (d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;
  int depth = 0;
  for (int i = 0; i < d->nb_components; ++i)
    depth = d->comp[i].depth > depth ? d->comp[i].depth : depth;
  return depth <= 8;
}

// The transfer is kept as tagged; only missing primaries, matrix and range are filled. An untagged
// yuv420p10 PQ source reads as BT.2020, BT.2020 NCL matrix, limited range; an untagged gbrp one as
// BT.2020, RGB matrix, full range.
PictureColour ToneMapSource(const PictureColour& in, int in_pix_fmt) {
  PictureColour c = in;
  if (c.primaries == AVCOL_PRI_UNSPECIFIED) c.primaries = AVCOL_PRI_BT2020;
  if (c.matrix == AVCOL_SPC_UNSPECIFIED)
    c.matrix = IsRgb(in_pix_fmt) ? AVCOL_SPC_RGB : AVCOL_SPC_BT2020_NCL;
  if (c.range == AVCOL_RANGE_UNSPECIFIED)
    c.range =
        IsRgb(in_pix_fmt) || IsFullRangeFormat(in_pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return c;
}

// yuv420p tagged full range going to yuv420p gives true; a yuvj420p input gives false, since its
// format already means full range.
bool NeedsLimitedRange(const PictureColour& in, int in_pix_fmt, int out_pix_fmt) {
  return in.range == AVCOL_RANGE_JPEG && IsYuv(in_pix_fmt) && !IsFullRangeFormat(in_pix_fmt) &&
         IsYuv(out_pix_fmt) && !IsFullRangeFormat(out_pix_fmt);
}

PictureColour ToneMappedColour(int out_pix_fmt) {
  PictureColour c;
  c.primaries = AVCOL_PRI_BT709;
  c.transfer = AVCOL_TRC_BT709;
  // For RGB or other non-YUV outputs, matrix and range stay unspecified.
  if (IsYuv(out_pix_fmt)) {
    c.matrix = AVCOL_SPC_BT709;
    c.range = IsFullRangeFormat(out_pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  }
  return c;
}

// yuv422p10 is not kept (10 bits) and maps to YUV422P by its chroma sampling. yuv420p10 has no
// table entry and falls to YUV420P, as do grey formats and formats without a descriptor.
AVPixelFormat ToneMappedFormat(int out_pix_fmt) {
  const AVPixFmtDescriptor* d = Desc(out_pix_fmt);
  if (!d) return AV_PIX_FMT_YUV420P;
  if (d->flags & AV_PIX_FMT_FLAG_RGB) return AV_PIX_FMT_GBRP;
  const bool planar_yuv = IsYuv(out_pix_fmt) && d->nb_components == 3 &&
                          (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->comp[0].depth == 8;
  if (planar_yuv) return static_cast<AVPixelFormat>(out_pix_fmt);
  struct Sampling {
    int w, h;
    AVPixelFormat format;
  };
  static const Sampling kPlanar[] = {{0, 0, AV_PIX_FMT_YUV444P},
                                     {1, 0, AV_PIX_FMT_YUV422P},
                                     {0, 1, AV_PIX_FMT_YUV440P},
                                     {2, 0, AV_PIX_FMT_YUV411P},
                                     {2, 2, AV_PIX_FMT_YUV410P}};
  if (d->nb_components >= 3)
    for (const Sampling& s : kPlanar)
      if (d->log2_chroma_w == s.w && d->log2_chroma_h == s.h) return s.format;
  return AV_PIX_FMT_YUV420P;
}

// Untagged yuvj420p going to yuv420p stays untagged, because the range block is skipped. yuv420p
// tagged full range going to yuv420p becomes limited. Any tagged range going to RGB becomes
// unspecified, and any YUV going to a "J" format becomes full range, tagged or not.
PictureColour OutputColour(const PictureColour& in, int in_pix_fmt, int out_pix_fmt,
                           bool tone_mapped) {
  if (tone_mapped) return ToneMappedColour(out_pix_fmt);
  PictureColour c = in;
  const bool yuv_to_yuv = IsYuv(in_pix_fmt) && IsYuv(out_pix_fmt);
  if (!yuv_to_yuv) c.matrix = AVCOL_SPC_UNSPECIFIED;
  if (c.range != AVCOL_RANGE_UNSPECIFIED || IsFullRangeFormat(out_pix_fmt)) {
    if (!IsYuv(out_pix_fmt))
      c.range = AVCOL_RANGE_UNSPECIFIED;
    else if (IsFullRangeFormat(out_pix_fmt))
      c.range = AVCOL_RANGE_JPEG;
    else if (IsFullRangeFormat(in_pix_fmt) || IsRgb(in_pix_fmt) || c.range == AVCOL_RANGE_JPEG)
      c.range = AVCOL_RANGE_MPEG;  // the chain's head makes limited range of full-range YUV
  }
  return c;
}

// Only unspecified fields are filled, so colour options set on the encoder take precedence.
void TagColour(AVCodecContext* enc, const PictureColour& colour) {
  if (enc->color_primaries == AVCOL_PRI_UNSPECIFIED) enc->color_primaries = colour.primaries;
  if (enc->color_trc == AVCOL_TRC_UNSPECIFIED) enc->color_trc = colour.transfer;
  if (enc->colorspace == AVCOL_SPC_UNSPECIFIED) enc->colorspace = colour.matrix;
  if (enc->color_range == AVCOL_RANGE_UNSPECIFIED) enc->color_range = colour.range;
}

}  // namespace tidefin
