/*
 * Rotates planar 8-bit YUV pictures by any whole number of degrees. Configure checks the format,
 * picks black for the format's range and computes the geometry once from the angle and the input
 * size. Process allocates an output of that size and turns luma and then both chroma planes with
 * TurnPlane, all through the same geometry. Configure must therefore run before Process, which
 * reads g_, hsub_, vsub_ and fill_.
 */
#include "RotateStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace tidefin {

namespace {

// Every accepted format has three planes of one byte per sample, which is what TurnPlane and
// Process assume.
constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV420P,
                                      AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUVJ444P,
                                      AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV440P,
                                      AV_PIX_FMT_YUVJ440P};

bool FullRange(int pix_fmt) {
  return pix_fmt == AV_PIX_FMT_YUVJ444P || pix_fmt == AV_PIX_FMT_YUVJ422P || pix_fmt == AV_PIX_FMT_YUVJ420P ||
         pix_fmt == AV_PIX_FMT_YUVJ440P;
}

// Turns one plane. An output sample takes the input sample under its centre, mapped back through
// the turn; (ox, oy) is the centre of output sample (0, 0) and `step` the distance between two
// samples, both in luma pixels; the input sample is found at luma position / 2^shift.
void TurnPlane(const RotateGeometry& g, const uint8_t* src, int src_pitch, int luma_w, int luma_h, int hshift,
               int vshift, uint8_t* dst, int dst_pitch, int out_w, int out_h, uint8_t fill) {
  // Output sample centres are measured in luma pixels and moved back by the translation, then
  // rotated backward to find their input position. For 90 degrees on a 4x2 picture the output is
  // 2x4 with transx 2, and output (0, 0) reads input (0, 1), its bottom-left sample.
  const double sinx = g.sinx;
  const double cosx = g.cosx;
  const double xstep = 1 << hshift;
  const double ystep = 1 << vshift;
  for (int r = 0; r < out_h; ++r) {
    const double ry = (r + 0.5) * ystep - g.transy;
    uint8_t* row = dst + static_cast<ptrdiff_t>(r) * dst_pitch;
    for (int c = 0; c < out_w; ++c) {
      const double cx = (c + 0.5) * xstep - g.transx;
      const double x = ry * sinx + cx * cosx;
      const double y = ry * cosx - cx * sinx;
      // Centres that map outside the input picture take the fill value; these are the uncovered
      // corners.
      if (x >= 0 && x < luma_w && y >= 0 && y < luma_h) {
        // Truncating and then shifting turns a luma position into a chroma index: x = 5.7 with
        // hshift 1 gives sample 2.
        const int sx = static_cast<int>(x) >> hshift;
        const int sy = static_cast<int>(y) >> vshift;
        row[c] = src[static_cast<ptrdiff_t>(sy) * src_pitch + sx];
      } else {
        row[c] = fill;
      }
    }
  }
}

}  // namespace

// The translations move the turned corners to non-negative coordinates, and the size is the span
// they cover. Sine and cosine are rounded to float before use, so this function and TurnPlane
// compute with the same values.
RotateGeometry ComputeRotateGeometry(int degrees, int width, int height) {
  RotateGeometry g;
  const double angle = degrees * std::numbers::pi / 180.0;
  g.sinx = static_cast<float>(std::sin(angle));
  g.cosx = static_cast<float>(std::cos(angle));
  const double w = width;
  const double h = height;
  const double sinx = g.sinx;
  const double cosx = g.cosx;
  g.transx = static_cast<float>(std::max(0.0, h * sinx) + std::max(0.0, -w * cosx));
  g.transy = static_cast<float>(std::max(0.0, -h * cosx) + std::max(0.0, -w * sinx));
  g.out_width = static_cast<int>(std::trunc(std::max(0.0, w * cosx) + g.transx + std::max(0.0, -sinx * h)));
  g.out_height = static_cast<int>(std::trunc(std::max(0.0, h * cosx) + g.transy + std::max(0.0, sinx * w)));
  return g;
}

std::vector<AVPixelFormat> RotateStage::InputFormats() const {
  return std::vector<AVPixelFormat>(std::begin(kFormats), std::end(kFormats));
}

int RotateStage::Configure(const PictureFormat& in, PictureFormat& out) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in.pix_fmt));
  // Formats without a descriptor are refused too, since the chroma shifts come from the
  // descriptor.
  if (!desc || std::find(std::begin(kFormats), std::end(kFormats), in.pix_fmt) == std::end(kFormats)) {
    av_log(nullptr, AV_LOG_ERROR, "rotate: unsupported pixel format %s\n", desc ? desc->name : "none");
    return AVERROR(EINVAL);
  }
  in_ = in;
  hsub_ = desc->log2_chroma_w;
  vsub_ = desc->log2_chroma_h;
  // Black: 16 in the limited range, 0 in the full range of the YUVJ formats; grey chroma.
  fill_[0] = FullRange(in.pix_fmt) ? 0 : 16;
  fill_[1] = fill_[2] = 128;
  // The geometry is computed from the luma size; the chroma planes reuse it through their shifts.
  g_ = ComputeRotateGeometry(degrees_, in.width, in.height);
  // A zero-sized input gives a zero-sized output and fails here instead of in Process.
  if (g_.out_width <= 0 || g_.out_height <= 0) {
    av_log(nullptr, AV_LOG_ERROR, "rotate: a %dx%d picture turned by %d degrees has no size\n", in.width, in.height,
           degrees_);
    return AVERROR(EINVAL);
  }
  out = in;
  out.width = g_.out_width;
  out.height = g_.out_height;
  return 0;
}

int RotateStage::Process(AVFrame* in, AVFrame* out) {
  out->format = in->format;
  out->width = g_.out_width;
  out->height = g_.out_height;
  int ret = av_frame_get_buffer(out, 0);
  if (ret < 0) return ret;
  ret = av_frame_copy_props(out, in);
  if (ret < 0) return ret;
  TurnPlane(g_, in->data[0], in->linesize[0], in->width, in->height, 0, 0, out->data[0], out->linesize[0],
            out->width, out->height, fill_[0]);
  // Chroma sizes round up: an output 1081 wide with hsub_ 1 has chroma planes 541 wide.
  const int cw = AV_CEIL_RSHIFT(out->width, hsub_);
  const int ch = AV_CEIL_RSHIFT(out->height, vsub_);
  // Only planes 1 and 2 are chroma; every accepted format has exactly these.
  for (int p = 1; p <= 2; ++p)
    TurnPlane(g_, in->data[p], in->linesize[p], in->width, in->height, hsub_, vsub_, out->data[p], out->linesize[p], cw,
              ch, fill_[p]);
  return 0;
}

}  // namespace tidefin
