#include "EncoderFit.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/dv_profile.h>
}

namespace tidefin {

namespace {

void FitDv(AVCodecContext* enc, const AVCodec* codec) {
  const AVRational rate = enc->framerate;
  const AVDVProfile* system = av_dv_codec_profile2(enc->width, enc->height, enc->pix_fmt, rate);
  if (!system && codec->pix_fmts) {
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE && !system; ++p) {
      system = av_dv_codec_profile2(enc->width, enc->height, *p, rate);
      if (system) enc->pix_fmt = *p;
    }
  }
  if (!system) return;  // not a DV frame size: the encoder says so when it opens
  enc->time_base = system->time_base;
  enc->framerate = av_inv_q(system->time_base);
}

void FitMjpeg(AVCodecContext* enc) {
  if (enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL || enc->color_range == AVCOL_RANGE_JPEG) return;
  switch (enc->pix_fmt) {
    case AV_PIX_FMT_YUV420P: enc->pix_fmt = AV_PIX_FMT_YUVJ420P; break;
    case AV_PIX_FMT_YUV422P: enc->pix_fmt = AV_PIX_FMT_YUVJ422P; break;
    case AV_PIX_FMT_YUV444P: enc->pix_fmt = AV_PIX_FMT_YUVJ444P; break;
    default: break;
  }
}

}  // namespace

void FitVideoEncoder(AVCodecContext* enc, const AVCodec* codec) {
  if (!enc || !codec) return;
  if (codec->id == AV_CODEC_ID_DVVIDEO) FitDv(enc, codec);
  if (codec->id == AV_CODEC_ID_MJPEG) FitMjpeg(enc);
}

void FitEncoderToMuxer(AVCodecContext* enc, AVFormatContext* muxer) {
  if (!enc || !muxer || !muxer->oformat || std::strcmp(muxer->oformat->name, "dv") != 0) return;
  if (enc->codec_type != AVMEDIA_TYPE_AUDIO) return;
  if (enc->frame_size <= 1 && enc->sample_rate >= 100) enc->frame_size = enc->sample_rate / 100;
  muxer->audio_preload = std::max(muxer->audio_preload, 100000);
}

}  // namespace tidefin
