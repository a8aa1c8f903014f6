/*
 * Implements the encoder fits with libavcodec and libavutil queries. Pixel format descriptors give
 * the chroma steps and the 8-bit 4:2:0 test. An encoder's pix_fmts list decides which formats it
 * takes; a null list counts as taking any. The DV profile table decides the DV systems.
 * FitVideoEncoder works on the context before the encoder opens; FitEncoderToMuxer applies to
 * audio encoders for a "dv" muxer.
 */
#include "EncoderFit.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavutil/pixdesc.h>
}

namespace tidefin {

namespace {

void FitDv(AVCodecContext* enc, const AVCodec* codec) {
  const AVRational rate = enc->framerate;
  // The current pixel format is tried first. Only when it has no system are the encoder's formats
  // tried, in listed order, and the first with a system is kept.
  const AVDVProfile* system = av_dv_codec_profile2(enc->width, enc->height, enc->pix_fmt, rate);
  if (!system && codec->pix_fmts) {
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE && !system; ++p) {
      system = av_dv_codec_profile2(enc->width, enc->height, *p, rate);
      if (system) enc->pix_fmt = *p;
    }
  }
  if (!system) return;  // not a DV frame size: the encoder says so when it opens
  // The profile's time base replaces the chosen rate, and the frame rate becomes its inverse: a
  // time base of 1001/30000 gives 30000/1001.
  enc->time_base = system->time_base;
  enc->framerate = av_inv_q(system->time_base);
}

void FitMjpeg(AVCodecContext* enc) {
  // Nothing changes when unofficial formats are allowed or the context already declares full
  // range.
  if (enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL || enc->color_range == AVCOL_RANGE_JPEG) return;
  switch (enc->pix_fmt) {
    case AV_PIX_FMT_YUV420P: enc->pix_fmt = AV_PIX_FMT_YUVJ420P; break;
    case AV_PIX_FMT_YUV422P: enc->pix_fmt = AV_PIX_FMT_YUVJ422P; break;
    case AV_PIX_FMT_YUV444P: enc->pix_fmt = AV_PIX_FMT_YUVJ444P; break;
    default: break;
  }
}

bool Is8Bit420(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // Passes formats that are not RGB or palette, have at least three components, halve chroma both
  // ways and hold 8-bit luma. yuv420p and yuvj420p pass; yuv420p10 fails on depth.
  return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components >= 3 &&
         d->log2_chroma_w == 1 && d->log2_chroma_h == 1 && d->comp[0].depth == 8;
}

bool Lists(const AVCodec* codec, AVPixelFormat format) {
  // An encoder that publishes no list is treated as taking the format.
  if (!codec->pix_fmts) return true;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == format) return true;
  return false;
}

// The multiple of `step` nearest to `value`, at least `step`.
int NearestMultiple(int value, int step) {
  // Worked values: 723 with step 4 gives below 720, remainder 3 > 2, so 724. 722 with step 4 gives
  // 720, since a half rounds down. 3 with step 16 gives 0, raised to 16.
  const int below = value / step * step;
  const int nearest = value - below > step / 2 ? below + step : below;
  return std::max(nearest, step);
}

}  // namespace

AVPixelFormat DefaultPixelFormat(const AVCodec* codec, AVPixelFormat input) {
  // Other codecs, or none, keep the input's format.
  if (!codec || (codec->id != AV_CODEC_ID_H264 && codec->id != AV_CODEC_ID_MPEG4)) return input;
  if (Is8Bit420(input) && Lists(codec, input)) return input;
  // yuv420p is used only if the encoder lists it; otherwise the input's format stays.
  return Lists(codec, AV_PIX_FMT_YUV420P) ? AV_PIX_FMT_YUV420P : input;
}

void FitPictureSize(const AVCodec* codec, AVPixelFormat pix_fmt, int& width, int& height) {
  // Encoders that refuse sizes the others take, with the step they need (0: whole chroma samples).
  struct Step {
    const char* encoder;
    int step;
  };
  static const Step kSteps[] = {{"libx264", 0}, {"libx265", 0}, {"libxvid", 0}, {"wmv1", 0},
                                {"wmv2", 0},    {"h263p", 4},   {"rv20", 4},    {"rv10", 16}};
  if (!codec) return;
  const Step* found = nullptr;
  // Matched by encoder name, so other encoders of the same codec id keep any size.
  for (const Step& s : kSteps)
    if (std::strcmp(codec->name, s.encoder) == 0) found = &s;
  if (!found) return;
  int step_w = found->step;
  int step_h = found->step;
  if (found->step == 0) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pix_fmt);
    // An unknown pixel format leaves the size as it is.
    if (!d) return;
    // yuv420p gives steps 2x2, yuv422p 2 wide by 1 high, and yuv444p 1x1, which leaves the size
    // unchanged.
    step_w = 1 << d->log2_chroma_w;
    step_h = 1 << d->log2_chroma_h;
  }
  width = NearestMultiple(width, step_w);
  height = NearestMultiple(height, step_h);
}

void FitVideoEncoder(AVCodecContext* enc, const AVCodec* codec) {
  if (!enc || !codec) return;
  if (codec->id == AV_CODEC_ID_DVVIDEO) FitDv(enc, codec);
  if (codec->id == AV_CODEC_ID_MJPEG) FitMjpeg(enc);
}

void FitEncoderToMuxer(AVCodecContext* enc, AVFormatContext* muxer) {
  if (!enc || !muxer || !muxer->oformat || std::strcmp(muxer->oformat->name, "dv") != 0) return;
  if (enc->codec_type != AVMEDIA_TYPE_AUDIO) return;
  // A frame_size of 0 or 1 becomes 10 ms of samples: 48000 Hz gives 480. Rates below 100 are left
  // alone, since they would give 0.
  if (enc->frame_size <= 1 && enc->sample_rate >= 100) enc->frame_size = enc->sample_rate / 100;
  // audio_preload is in microseconds, so 100000 is 0.1 s; a larger preload already set is kept.
  muxer->audio_preload = std::max(muxer->audio_preload, 100000);
}

}  // namespace tidefin
