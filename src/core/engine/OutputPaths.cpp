// The output paths: audio (conversion, synchronisation, framing), video (frame-rate
// synchronisation), subtitles, encoding and the packet writer with its bitstream filters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "engine/Transcoder.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

Transcoder::AudioScratch::~AudioScratch() {
  if (data) av_freep(&data[0]);
  av_freep(&data);
}

uint8_t** Transcoder::AudioScratch::Reserve(int samples, int ch, AVSampleFormat fmt) {
  if (data && samples <= capacity && ch == channels && fmt == format) return data;
  if (data) av_freep(&data[0]);
  av_freep(&data);
  const int want = std::max(samples, 4096);
  if (av_samples_alloc_array_and_samples(&data, nullptr, ch, want, fmt, 0) < 0) {
    data = nullptr;
    capacity = 0;
    throw Error("Out of memory in do_audio_out");
  }
  capacity = want;
  channels = ch;
  format = fmt;
  return data;
}

double Transcoder::GetSyncIpts(const TAVOutputStream& ost) const {
  return static_cast<double>(ost.sync_ist->pts - temp_start_time_) / 1000000.0;
}

void Transcoder::DoAudioOut(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* frame) {
  AVCodecContext* enc = ost.enc;
  const int in_rate = frame->sample_rate;
  const int in_channels = frame->ch_layout.nb_channels;
  const int in_fmt = frame->format;
  const int out_rate = enc->sample_rate;
  const int out_channels = enc->ch_layout.nb_channels;
  const int sync_method = opt_.AudioOptions().AudioSyncMethod();
  if (in_rate <= 0 || in_channels <= 0 || frame->nb_samples <= 0) return;

  if (out_channels != in_channels) ost.audio_resample = true;
  const bool changed = ost.resample_sample_fmt != in_fmt || ost.resample_channels != in_channels ||
                       ost.resample_sample_rate != in_rate;
  if (changed) {
    ost.resample_sample_fmt = in_fmt;
    ost.resample_channels = in_channels;
    ost.resample_sample_rate = in_rate;
    ost.resample.reset();
    ost.audio_resample = !(in_fmt == enc->sample_fmt && in_channels == out_channels && in_rate == out_rate &&
                           sync_method <= 1);
  }
  const bool convert = ost.audio_resample || in_fmt != enc->sample_fmt ||
                       av_channel_layout_compare(&frame->ch_layout, &enc->ch_layout) != 0;
  if (convert && !ost.resample) {
    SwrContext* swr = nullptr;
    int ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, out_rate, &frame->ch_layout,
                                  static_cast<AVSampleFormat>(in_fmt), in_rate, 0, nullptr);
    if (ret >= 0) {
      av_opt_set_int(swr, "filter_size", 16, 0);
      av_opt_set_int(swr, "phase_shift", 10, 0);
      av_opt_set_int(swr, "linear_interp", 0, 0);
      av_opt_set_double(swr, "cutoff", 0.8, 0);
      // Fewer channels keep the level: stereo to mono averages the two instead of adding them.
      av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
      ret = swr_init(swr);
    }
    if (ret < 0) {
      swr_free(&swr);
      if (ost.audio_resample) throw Error("Can not resample channels @  Hz to %d channels @ %d Hz");
      throw Error("Cannot convert %s sample format to %s sample format");
    }
    ost.resample.reset(swr);
  }

  // Input samples of this block still to be used, from `skip` on.
  int skip = 0;
  int count = frame->nb_samples;
  double ipts = GetSyncIpts(ost);
  // Nothing before the start of the window reaches the output, nor what the encoder's unmarked
  // delay stands in for.
  const double start = static_cast<double>(ost.unmarked_delay) / out_rate;
  if (ipts < start) {
    const int drop = static_cast<int>(std::min<double>(count, std::ceil((start - ipts) * in_rate)));
    skip += drop;
    count -= drop;
    ipts += static_cast<double>(drop) / in_rate;
    if (count <= 0) return;
  }

  AVAudioFifo* fifo = ost.fifo.get();
  const int fifo_samples = av_audio_fifo_size(fifo);
  int silence = 0;
  // Output position the block starts at, in output samples.
  int64_t sync_opts = ost.sync_opts;
  if (sync_method == 0) {
    // The sound goes on where the last block ended. Blocks whose timestamps wobble by less than the
    // drift threshold (an MPEG program stream hands two AC-3 frames the same timestamp where one
    // PES packet ends a frame and starts the next) do not move it: following them would step the
    // encoder back in time. A later start beyond the threshold is a gap in the source, and is kept.
    const int64_t wanted = RoundHalfEven(ipts * out_rate) - fifo_samples;
    const double tolerance = opt_.AudioOptions().AudioDriftThreshold() * out_rate;
    if (!ost.audio_started || static_cast<double>(wanted - ost.sync_opts) > tolerance) sync_opts = wanted;
  } else {
    const double delta = ipts * out_rate - static_cast<double>(ost.sync_opts) - fifo_samples;
    const double idelta = delta * in_rate / out_rate;
    if (std::fabs(delta) > 50) {
      if (ist.is_start || std::fabs(delta) > opt_.AudioOptions().AudioDriftThreshold() * out_rate) {
        if (idelta < 0) {
          const int drop = static_cast<int>(std::min<int64_t>(count, RoundHalfEven(-idelta)));
          skip += drop;
          count -= drop;
          ist.is_start = false;
          if (count <= 0) return;
        } else {
          silence = static_cast<int>(RoundHalfEven(delta));
          ist.is_start = false;
        }
      } else if (sync_method > 1 && ost.resample) {
        const int comp = static_cast<int>(Clamp<int64_t>(RoundHalfEven(delta), -sync_method, sync_method));
        swr_set_compensation(ost.resample.get(), comp, out_rate);
      }
    }
  }

  // The window's end: no sample past it is encoded.
  if (WindowEnd() != kInt64Max) {
    const int64_t limit = RoundHalfEven(WindowEnd() / 1000000.0 * out_rate);
    const int64_t room = limit - (sync_opts + fifo_samples + silence);
    if (room <= 0) {
      ost.window_ended = true;
      return;
    }
    const int64_t allowed_in = av_rescale(room, in_rate, out_rate);
    if (allowed_in < count) count = static_cast<int>(std::max<int64_t>(allowed_in, 0));
    if (count <= 0 && silence == 0) {
      ost.window_ended = true;
      return;
    }
  }
  ost.sync_opts = sync_opts;
  ost.audio_started = true;

  if (silence > 0) {
    uint8_t** quiet = audio_scratch_.Reserve(silence, out_channels, enc->sample_fmt);
    av_samples_set_silence(quiet, 0, silence, out_channels, enc->sample_fmt);
    if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(quiet), silence) < silence)
      throw Error("av_fifo_realloc2() failed");
  }

  // The samples from `skip` on, in the input's layout.
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in_fmt));
  const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(in_fmt));
  const int planes = planar ? in_channels : 1;
  std::vector<const uint8_t*> in(static_cast<size_t>(planes));
  for (int p = 0; p < planes; ++p)
    in[static_cast<size_t>(p)] = frame->extended_data[p] + static_cast<size_t>(skip) * bps * (planar ? 1 : in_channels);

  if (count > 0) {
    if (ost.resample) {
      const int room = swr_get_out_samples(ost.resample.get(), count);
      uint8_t** out = audio_scratch_.Reserve(room, out_channels, enc->sample_fmt);
      const int got = swr_convert(ost.resample.get(), out, room, in.data(), count);
      if (got < 0) throw Error("av_audio_convert() failed");
      if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got) < got)
        throw Error("av_fifo_realloc2() failed");
    } else if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(const_cast<uint8_t**>(in.data())), count) < count) {
      throw Error("av_fifo_realloc2() failed");
    }
  }
  EncodeFifo(ost);
}

AVFrame* Transcoder::EncoderAudioFrame(const AVCodecContext* enc, int samples) {
  AVFrame* f = audio_frame_.get();
  av_frame_unref(f);
  f->format = enc->sample_fmt;
  av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
  f->sample_rate = enc->sample_rate;
  f->nb_samples = samples;
  if (av_frame_get_buffer(f, 0) < 0) throw Error("Out of memory in do_audio_out");
  return f;
}

void Transcoder::EncodeFifo(TAVOutputStream& ost) {
  AVCodecContext* enc = ost.enc;
  AVAudioFifo* fifo = ost.fifo.get();
  const bool framed = enc->frame_size > 1;
  for (;;) {
    const int available = av_audio_fifo_size(fifo);
    const int n = framed ? enc->frame_size : available;
    if (n <= 0 || available < n) break;
    AVFrame* f = EncoderAudioFrame(enc, n);
    av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->extended_data), n);
    f->pts = ost.sync_opts;
    SendFrame(ost, FramePtr(av_frame_clone(f)));
    av_frame_unref(f);
    ost.sync_opts += n;
    if (!framed) break;
  }
  ost.mux_pos = ost.sync_opts * av_q2d(enc->time_base);
}

void Transcoder::DoVideoOut(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* in_picture) {
  AVCodecContext* enc = ost.enc;
  const double sync_ipts = GetSyncIpts(ost) / av_q2d(enc->time_base);
  int64_t nb_frames = 1;
  const double vdelta = sync_ipts - static_cast<double>(ost.sync_opts);
  const int method = opt_.VideoOptions().VideoSyncMethod();
  // A picture that belongs before the start of the window (more than half a frame early) is not
  // shown: it would push every later picture one frame late.
  if (sync_ipts < -0.5) return;
  // Between two rates a picture more than half an output frame early belongs to a slot already
  // filled; at the input's own rate only a clearly early one is dropped (timestamps jitter).
  const double early = ost.rate_change ? -0.6 : -1.1;
  if (method == 0) {
    ost.sync_opts = RoundHalfEven(sync_ipts);
  } else if (vdelta < early) {
    nb_frames = 0;
  } else if (method == 2) {
    if (vdelta <= -0.6)
      nb_frames = 0;
    else if (vdelta > 0.6)
      ost.sync_opts = RoundHalfEven(sync_ipts);
  } else if (vdelta > 1.1) {
    // A gap longer than the whole source is a break in its timestamps, not time to fill.
    const bool break_in_time = vdelta * av_q2d(enc->time_base) * 1000000.0 > static_cast<double>(JumpLimit());
    nb_frames = break_in_time ? 1 : RoundHalfEven(vdelta);
  }
  if (!ost.last_picture) ost.last_picture = MakeFrame();
  if (ost.last_picture) {
    av_frame_unref(ost.last_picture.get());
    if (av_frame_ref(ost.last_picture.get(), in_picture) < 0) ost.last_picture.reset();
  }
  EncodePicture(ost, ist, in_picture, nb_frames);
}

void Transcoder::FillVideoToEnd(TAVOutputStream& ost, TAVInputStream& ist) {
  // At a constant frame rate the last picture lasts to the end of its input frame, repeated where
  // the output's frames are shorter than the input's.
  const int method = opt_.VideoOptions().VideoSyncMethod();
  if (!ost.last_picture || method == 0 || method == 2 || ist.next_pts == kNoPts) return;
  const double end = static_cast<double>(ist.next_pts - temp_start_time_) / 1000000.0 / av_q2d(ost.enc->time_base);
  const int64_t nb_frames = RoundHalfEven(end) - ost.sync_opts;
  EncodePicture(ost, ist, ost.last_picture.get(), nb_frames);
}

void Transcoder::EncodePicture(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* in_picture, int64_t nb_frames) {
  AVCodecContext* enc = ost.enc;
  nb_frames = std::min<int64_t>(nb_frames, conv_.MaxFramesFor(AVMEDIA_TYPE_VIDEO) - ost.frame_number);
  // The window's end: frames that would start at or after it are not encoded.
  if (WindowEnd() != kInt64Max) {
    const double limit = WindowEnd() / 1000000.0 / av_q2d(enc->time_base);
    const int64_t room = static_cast<int64_t>(std::ceil(limit - 1e-9)) - ost.sync_opts;
    if (room <= 0) ost.window_ended = true;
    nb_frames = std::min<int64_t>(nb_frames, room);
  }
  if (nb_frames <= 0) return;

  const bool interlaced_coding = (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) != 0;
  const int tff = opt_.VideoOptions().TopFieldFirst();
  const float quality = opt_.VideoOptions().SameQuality() ? ist.quality : ost.quality;
  for (int64_t i = 0; i < nb_frames; ++i) {
    if (i > 0 && conv_.State() == csStopped) break;  // a long run of copies still stops at once
    FramePtr picture(av_frame_clone(in_picture));
    if (!picture) throw Error("Video encoding failed");
    if (interlaced_coding) picture->top_field_first = tff == -1 ? in_picture->top_field_first : tff;
    picture->quality = static_cast<int>(RoundHalfEven(quality));
    if (opt_.VideoOptions().MeThreshold() == 0) picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->pts = ost.sync_opts;
    SendFrame(ost, std::move(picture));
    ost.sync_opts++;
    ost.frame_number++;
  }
  ost.mux_pos = ost.sync_opts * av_q2d(enc->time_base);
  PictureAdvanced(ost);
}

void Transcoder::DoSubtitleOut(TAVOutputStream& ost, TAVInputStream& ist, AVSubtitle& sub, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) throw Error("Subtitle packets must have a pts");
  AVCodecContext* enc = ost.enc;
  if (subtitle_out_.empty()) subtitle_out_.resize(1048576);
  const AVRational out_tb = ost.st->time_base;
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const int nb = dvb ? 2 : 1;
  int64_t start_us = av_rescale_q(pts, ist.st->time_base, AV_TIME_BASE_Q) +
                     av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
  sub.end_display_time -= sub.start_display_time;
  sub.start_display_time = 0;
  // Cues are cut to the window: left out when wholly outside it, shortened when they cross it.
  const bool timed = sub.end_display_time > 0 && sub.end_display_time != UINT32_MAX;
  if (timed) {
    const int64_t end_us = start_us + int64_t{sub.end_display_time} * 1000;
    if (end_us <= 0) return;
    if (start_us < 0) {
      sub.end_display_time = static_cast<uint32_t>(end_us / 1000);
      start_us = 0;
    }
    if (WindowEnd() != kInt64Max && end_us > WindowEnd())
      sub.end_display_time = static_cast<uint32_t>((WindowEnd() - start_us) / 1000);
  } else if (start_us < 0) {
    start_us = 0;
  }
  if (WindowEnd() != kInt64Max && start_us >= WindowEnd()) return;
  const unsigned rects = sub.num_rects;
  for (int i = 0; i < nb; ++i) {
    sub.pts = start_us;
    if (i == 1) sub.num_rects = 0;  // the second packet clears the picture at its end
    const int size = avcodec_encode_subtitle(enc, subtitle_out_.data(), static_cast<int>(subtitle_out_.size()), &sub);
    sub.num_rects = rects;
    if (size < 0) throw Error("Subtitle encoding failed");
    PacketPtr pkt = MakePacket();
    if (!pkt || av_new_packet(pkt.get(), size) < 0) throw Error("Subtitle encoding failed");
    std::memcpy(pkt->data, subtitle_out_.data(), static_cast<size_t>(size));
    pkt->stream_index = ost.index;
    pkt->pts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, out_tb);
    if (dvb) {
      pkt->pts += av_rescale_q(i == 0 ? sub.start_display_time : sub.end_display_time, AVRational{1, 1000}, out_tb);
    } else {
      pkt->duration = av_rescale_q(sub.end_display_time, AVRational{1, 1000}, out_tb);
    }
    pkt->dts = pkt->pts;
    const double end = (pkt->pts + pkt->duration) * av_q2d(out_tb);
    WriteFrame(ost, pkt.get());
    ost.mux_pos = std::max(ost.mux_pos, end);
  }
  ost.frame_number++;
}

void Transcoder::SendFrame(TAVOutputStream& ost, FramePtr frame) {
  if (!frame) throw Error(ost.enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
  if (ost.stage)
    ost.stage->Push(std::move(frame));
  else
    Encode(ost, frame.get());
}

void Transcoder::EndEncoding(TAVOutputStream& ost) {
  if (ost.stage)
    ost.stage->Finish(true);
  else
    Encode(ost, nullptr);
}

void Transcoder::CountEncoded(bool video, int64_t size) {
  // Encoder threads of several streams add up at once.
  std::lock_guard lock(mux_mutex_);
  if (video)
    opt_.SetVideoSize(static_cast<int>(opt_.VideoSize() + size));
  else
    opt_.SetAudioSize(opt_.AudioSize() + size);
}

int Transcoder::Encode(TAVOutputStream& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.enc;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  const char* failure = video ? "Video encoding failed" : "Audio encoding failed";
  int ret = ost.own_encoder ? ost.own_encoder->SendFrame(frame) : avcodec_send_frame(enc, frame);
  if (ret < 0 && ret != AVERROR_EOF) throw Error(failure);
  int last = 0;
  PacketPtr pkt = MakePacket();
  if (!pkt) throw Error(failure);
  for (;;) {
    ret = ost.own_encoder ? ost.own_encoder->ReceivePacket(pkt.get()) : avcodec_receive_packet(enc, pkt.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) throw Error(failure);
    WriteStats(ost);
    last = pkt->size;
    CountEncoded(video, pkt->size);
    pkt->stream_index = ost.index;
    av_packet_rescale_ts(pkt.get(), enc->time_base, ost.st->time_base);
    WriteFrame(ost, pkt.get());
    av_packet_unref(pkt.get());
  }
  return last;
}

void Transcoder::WriteStats(TAVOutputStream& ost) {
  if (ost.logfile && ost.enc->stats_out) std::fputs(ost.enc->stats_out, ost.logfile.get());
}

void Transcoder::WriteFrame(TAVOutputStream& ost, AVPacket* pkt) { WriteThrough(ost, 0, pkt); }

void Transcoder::KeepMonotonic(TAVOutputStream& ost, AVPacket* pkt) {
  const AVOutputFormat* format = OutputContext(ost)->oformat;
  if ((format->flags & AVFMT_NOTIMESTAMPS) || pkt->dts == AV_NOPTS_VALUE) return;
  if (ost.last_mux_dts != AV_NOPTS_VALUE) {
    // Muxers refuse a decoding timestamp that goes back (or, for most, stands still); one such
    // packet must not cost the whole run. It is moved up to the least timestamp the muxer takes.
    const int64_t least = ost.last_mux_dts + ((format->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
    if (pkt->dts < least) {
      Log(AV_LOG_WARNING, fmt::format("Timestamp {} of output stream #{}:{} does not follow {}; written as {}",
                                      pkt->dts, ost.file_index, ost.index, ost.last_mux_dts, least));
      pkt->dts = least;
      if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < least) pkt->pts = least;
    }
  }
  ost.last_mux_dts = pkt->dts;
}

void Transcoder::StartAviAtZero(TAVOutputStream& ost, AVPacket* pkt) {
  // An AVI keeps no times, only the order of its chunks: the sound plays from its first sample,
  // chunk k of the picture fills slot k. A stream starting before 0 (an encoder that holds
  // pictures back for reordering gives the first packets negative decoding times) would have the
  // writer move every other stream up by as much, which puts empty chunks at the start of the
  // sound. That stream starts at 0 instead, its chunks in the same order.
  if (ost.packets_written == 0 && pkt->dts != AV_NOPTS_VALUE && pkt->dts < 0 &&
      std::strcmp(OutputContext(ost)->oformat->name, "avi") == 0)
    ost.avi_lead = -pkt->dts;
  if (ost.avi_lead == 0) return;
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += ost.avi_lead;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += ost.avi_lead;
}

void Transcoder::WriteThrough(TAVOutputStream& ost, size_t level, AVPacket* pkt) {
  if (level == ost.bsf.size()) {
    if (pkt) {
      pkt->stream_index = ost.index;
      StartAviAtZero(ost, pkt);
      KeepMonotonic(ost, pkt);
      std::lock_guard lock(mux_mutex_);
      if (ost.sound_gated) {
        // A packet without a time waits only behind others.
        const AVRational tb = ost.st->time_base;
        const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const double start =
            at != AV_NOPTS_VALUE ? static_cast<double>(at) * av_q2d(tb) : -SoundGate::kNoCut;
        const double end =
            start + static_cast<double>(std::max<int64_t>(pkt->duration, 0)) * av_q2d(tb);
        if (sound_gate_.Cuts(start)) return;
        if (sound_gate_.Take(&ost, pkt, start, end)) {
          MuxReleased(sound_gate_.Advance(sound_gate_.PictureEnd()));  // beyond the bound
          return;
        }
      }
      MuxLocked(ost, pkt);
    }
    return;
  }
  AVBSFContext* bsf = ost.bsf[level].get();
  // A packet the filter refuses goes on unfiltered.
  PacketPtr kept;
  if (pkt) kept.reset(av_packet_clone(pkt));
  if (av_bsf_send_packet(bsf, pkt) < 0) {
    WriteThrough(ost, level + 1, kept.get());
    return;
  }
  PacketPtr out = MakePacket();
  while (av_bsf_receive_packet(bsf, out.get()) == 0) {
    WriteThrough(ost, level + 1, out.get());
    av_packet_unref(out.get());
  }
  if (!pkt) WriteThrough(ost, level + 1, nullptr);  // the end goes on down the chain
}

void Transcoder::MuxLocked(TAVOutputStream& ost, AVPacket* pkt) {
  const int written = av_interleaved_write_frame(OutputContext(ost), pkt);
  if (written < 0)
    throw Error(
        "av_interleaved_write_frame() " + conv_.OutputFiles()[static_cast<size_t>(ost.file_index)],
        AvErrorText(written));
  ost.packets_written++;
}

void Transcoder::MuxReleased(std::vector<SoundGate::Waiting> released) {
  for (SoundGate::Waiting& w : released) MuxLocked(*w.ost, w.pkt.get());
}

void Transcoder::FlushBitstreamFilters(TAVOutputStream& ost) {
  if (!ost.bsf.empty()) WriteThrough(ost, 0, nullptr);
}

}  // namespace tidefin
