// Decoding of the packets read and their dispatch to the output streams they feed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include "engine/Transcoder.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Gain is in 256ths and rounded to nearest, with the product taken in 64 bits so that an int32
// sample times any int gain fits: a sample of 1000 at volume 384 gives (384000 + 128) >> 8 = 1500.
// The result is clamped to [low, high], so too much gain saturates the sample instead of wrapping
// it.
template <class T>
void ScaleInt(uint8_t* data, int count, int volume, int64_t low, int64_t high) {
  T* s = reinterpret_cast<T*>(data);
  for (int i = 0; i < count; ++i) {
    const int64_t v = (static_cast<int64_t>(s[i]) * volume + 128) >> 8;
    s[i] = static_cast<T>(Clamp<int64_t>(v, low, high));
  }
}

// Float samples are multiplied by volume / 256 without clamping, so 512 doubles them and they may
// leave the ±1 range.
template <class T>
void ScaleFloat(uint8_t* data, int count, int volume) {
  T* s = reinterpret_cast<T*>(data);
  const T gain = static_cast<T>(volume) / static_cast<T>(256);
  for (int i = 0; i < count; ++i) s[i] *= gain;
}

}  // namespace

// A volume of 256 is unity and leaves the frame as it is, and so does a frame that cannot be made
// writable. Planar data has one plane per channel with nb_samples values each; packed data has one
// plane with nb_samples × channels values. av_get_packed_sample_fmt folds each planar format onto
// its packed one, so S16P is scaled like S16. Any other format passes unchanged.
void Transcoder::ApplyVolume(AVFrame* frame) const {
  const int volume = opt_.AudioOptions().AudioVolume();
  if (volume == 256) return;
  if (av_frame_make_writable(frame) < 0) return;
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int channels = frame->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const int count = frame->nb_samples * (planar ? 1 : channels);
  for (int p = 0; p < planes; ++p) {
    uint8_t* d = frame->extended_data[p];
    switch (av_get_packed_sample_fmt(fmt)) {
      case AV_SAMPLE_FMT_U8:
        for (int i = 0; i < count; ++i) {
          // Unsigned 8-bit samples sit around 128, so the offset is taken off before scaling and
          // put back after: 200 at volume 512 gives ((72 × 512 + 128) >> 8) + 128 = 272, clamped
          // to 255.
          const int v = (((static_cast<int>(d[i]) - 128) * volume + 128) >> 8) + 128;
          d[i] = static_cast<uint8_t>(Clamp(v, 0, 255));
        }
        break;
      case AV_SAMPLE_FMT_S16: ScaleInt<int16_t>(d, count, volume, -32768, 32767); break;
      case AV_SAMPLE_FMT_S32: ScaleInt<int32_t>(d, count, volume, INT32_MIN, INT32_MAX); break;
      case AV_SAMPLE_FMT_FLT: ScaleFloat<float>(d, count, volume); break;
      case AV_SAMPLE_FMT_DBL: ScaleFloat<double>(d, count, volume); break;
      default: break;
    }
  }
}

// A null packet means the input stream has ended. Returns -1 when the decoder rejects a packet or
// fails to give a frame, and 0 otherwise. Packets first feed the read position, then go either to
// the decoder stage or through the timeline, the copying outputs and the decoder here.
int Transcoder::OutputPacket(TAVInputStream& ist, int ist_index, const AVPacket* pkt) {
  const AVRational tb = ist.st->time_base;
  AVCodecContext* dec = ist.dec;
  // Empty packets (an AVI's dropped frames) carry no picture and say nothing of the stream.
  if (pkt && pkt->size > 0 && (pkt->dts != AV_NOPTS_VALUE || pkt->pts != AV_NOPTS_VALUE)) {
    const int64_t at =
        av_rescale_q(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, tb, AV_TIME_BASE_Q);
    // read_until holds the latest time read so far in microseconds; the first timed packet sets
    // it.
    ist.read_until = ist.read_until == kNoPts ? at : std::max(ist.read_until, at);
  }
  // With a decoder stage, the stage does the decoding and dispatch, so the timeline, copy and
  // decode steps below are skipped.
  if (ist.decoder_stage) return HandToDecoderStage(ist, ist_index, pkt);
  TimelineOnPacket(ist, pkt, tb);

  if (pkt) {
    // Outputs that copy this stream take the packet as it is.
    bool copies = false;
    for (const TAVOutputStream* ost : ost_table_)
      if (ost->source_index == ist_index && ost->stream_copy) copies = true;
    // Without decoding, the time is kept from frame lengths: an audio frame of 1152 samples at
    // 44100 Hz adds 1152 × 1000000 / 44100 = 26122 µs, and a video packet without a duration at 25
    // frames a second adds 40000 µs.
    if (copies || !ist.decoding_needed) {
      if (!ist.decoding_needed) {
        ist.pts = ist.next_pts;
        const AVCodecParameters* par = ist.st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
          if (par->frame_size > 0 && par->sample_rate > 0)
            ist.next_pts += static_cast<int64_t>(par->frame_size) * 1000000 / par->sample_rate;
          else if (pkt->duration > 0)
            ist.next_pts += av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
          if (pkt->duration > 0)
            ist.next_pts += av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
          else if (ist.st->avg_frame_rate.num > 0)
            ist.next_pts += av_rescale_q(1, av_inv_q(ist.st->avg_frame_rate), AV_TIME_BASE_Q);
        }
      }
      // When a window start is set, packets whose time lies before it are not copied.
      if (temp_start_time_ == 0 || ist.pts >= temp_start_time_) DispatchCopy(ist, ist_index, *pkt);
    }
  }
  if (!ist.decoding_needed) return 0;

  if (dec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    if (!pkt) return 0;  // a subtitle still held at the end has no packet to time it: dropped
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(dec, &sub, &got, const_cast<AVPacket*>(pkt)) < 0) return -1;
    if (!got) return 0;
    ist.pts = ist.next_pts;
    if (temp_start_time_ == 0 || ist.pts >= temp_start_time_) {
      try {
        for (TAVOutputStream* ost : ost_table_)
          if (ost->source_index == ist_index && ost->encoding_needed) DoSubtitleOut(*ost, ist, sub, pkt->pts);
      } catch (...) {
        avsubtitle_free(&sub);
        throw;
      }
    }
    avsubtitle_free(&sub);
    return 0;
  }

  // A null packet puts the decoder into draining; EAGAIN and EOF are not failures here, and the
  // loop then takes every frame the decoder has ready.
  int ret = avcodec_send_packet(dec, pkt);
  if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) return -1;  // a damaged packet is lost
  AVFrame* frame = frame_.get();
  const int64_t jump_limit = JumpLimit();
  for (;;) {
    ret = avcodec_receive_frame(dec, frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return -1;
    TimelineOnFrame(ist, frame, dec, ist.st, jump_limit);
    DispatchFrame(ist, ist_index, frame);
    // frame_ is reused for the next frame, so it is released after each dispatch.
    av_frame_unref(frame);
  }
  // Only the end of stream, after the decoder has given its last frames, drains the filters and
  // flushes the encoders.
  if (!pkt) EndOfStream(ist, ist_index);
  return 0;
}

// The packet is cloned because the caller keeps its own; at the end the stage's final timeline is
// copied into the stream before EndOfStream runs.
int Transcoder::HandToDecoderStage(TAVInputStream& ist, int ist_index, const AVPacket* pkt) {
  const DecoderStage::TakeFn take = TakerFor(ist, ist_index);
  if (!pkt) {
    static_cast<StreamTimeline&>(ist) = ist.decoder_stage->Finish(take);
    EndOfStream(ist, ist_index);
    return 0;
  }
  PacketPtr copy(av_packet_clone(pkt));
  if (!copy) throw Error("no memory");
  ist.decoder_stage->Push(std::move(copy), take);
  return 0;
}

// The taker holds this and a reference to ist, so it must not be used after either is gone. Each
// picture first restores the timeline the stage recorded for it, so dispatch sees the times of
// that picture.
DecoderStage::TakeFn Transcoder::TakerFor(TAVInputStream& ist, int ist_index) {
  return [this, &ist, ist_index](DecoderStage::Picture& picture) {
    static_cast<StreamTimeline&>(ist) = picture.timeline;
    DispatchFrame(ist, ist_index, picture.frame.get());
  };
}

// The index i is the ist_index the outputs use as their source_index.
void Transcoder::TakeReadyPictures() {
  for (size_t i = 0; i < ist_table_.size(); ++i) {
    TAVInputStream& ist = ist_table_[i];
    if (ist.decoder_stage) ist.decoder_stage->TakeReady(TakerFor(ist, static_cast<int>(i)));
  }
}

// For filtered video the chain is drained first and every encoded output is filled to the end of
// the last input frame; every stream then flushes its encoders.
void Transcoder::EndOfStream(TAVInputStream& ist, int ist_index) {
  if (ist.dec->codec_type == AVMEDIA_TYPE_VIDEO && ist.filter) {
    DrainFilters(ist, ist_index);
    for (TAVOutputStream* ost : ost_table_)
      if (ost->source_index == ist_index && ost->encoding_needed) FillVideoToEnd(*ost, ist);
  }
  FlushEncoders(ist_index);
}

void Transcoder::DispatchFrame(TAVInputStream& ist, int ist_index, AVFrame* frame) {
  // Rate emulation sleeps until the wall time since ist.start reaches the stream time: pts
  // 2,000,000 µs at 1,500,000 µs elapsed sleeps 500 ms.
  if (opt_.RateEmu()) {
    const int64_t elapsed = av_gettime() - ist.start;
    if (ist.pts > elapsed) std::this_thread::sleep_for(std::chrono::milliseconds((ist.pts - elapsed) / 1000));
  }
  if (ist.dec->codec_type == AVMEDIA_TYPE_AUDIO) {
    // Volume is applied to every decoded audio frame, before the frame is checked against the
    // window start.
    ApplyVolume(frame);
    if (temp_start_time_ != 0 && ist.pts < temp_start_time_) return;
    for (TAVOutputStream* ost : ost_table_)
      if (ost->source_index == ist_index && ost->encoding_needed) DoAudioOut(*ost, ist, frame);
  } else if (ist.dec->codec_type == AVMEDIA_TYPE_VIDEO) {
    DispatchVideo(ist, ist_index, frame);
  }
}

void Transcoder::DispatchVideo(TAVInputStream& ist, int ist_index, AVFrame* frame) {
  if (!ist.filter) return;
  for (const TAVOutputStream* ost : ost_table_) {
    if (ost->source_index != ist_index || !ost->encoding_needed) continue;
    // A change of picture size or pixel format is an error unless the output rescales video.
    if ((frame->width != ost->resample_width || frame->height != ost->resample_height ||
         frame->format != ost->resample_pix_fmt) &&
        !ost->video_resample) {
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
      throw Error(fmt::format("Input Stream #{}.{} frame size changed to {}x{}, {}", ist.file_index, ist.index,
                              frame->width, frame->height, name ? name : "none"));
    }
  }
  frame->pts = ist.pts;
  // A frame the chain refuses is dropped.
  if (ist.filter->Push(frame) < 0) return;
  if (temp_start_time_ != 0 && BeforeWindow(ist)) {
    // Before the window: the chain still sees the picture, nothing leaves it.
    while (ist.filter->Pull(filtered_.get()) == 0) av_frame_unref(filtered_.get());
    return;
  }
  DrainFiltersOnce(ist, ist_index);
}

// Example at a 10 s start: pts 9,999,990 and next_pts 10,033,323 give a half length of 16,666, and
// 10,016,656 is not before the start, so the picture is kept. An untimed picture compares its pts
// alone; the saturating add and the 1e15 cap keep the sum from overflowing.
bool Transcoder::BeforeWindow(const TAVInputStream& ist) const {
  // A picture more than half of which lies in the window belongs to it: times added up from
  // rounded lengths (33,333 µs at 30 a second) fall a little short of the start.
  const bool timed = ist.pts != kNoPts && ist.next_pts != kNoPts && ist.next_pts > ist.pts;
  const double length = timed ? static_cast<double>(ist.next_pts) - static_cast<double>(ist.pts) : 0;
  const auto half = static_cast<int64_t>(std::min(length / 2, 1e15));
  return av_sat_add64(ist.pts, half) < temp_start_time_;
}

void Transcoder::DrainFiltersOnce(TAVInputStream& ist, int ist_index) {
  AVFrame* out = filtered_.get();
  while (ist.filter->Pull(out) == 0) {
    // ist.pts follows each filtered picture, in microseconds, so DoVideoOut syncs on the chain's
    // output time.
    if (out->pts != AV_NOPTS_VALUE) ist.pts = av_rescale_q(out->pts, ist.filter->OutTimeBase(), AV_TIME_BASE_Q);
    try {
      for (TAVOutputStream* ost : ost_table_)
        if (ost->source_index == ist_index && ost->encoding_needed) DoVideoOut(*ost, ist, out);
    } catch (...) {
      av_frame_unref(out);
      throw;
    }
    av_frame_unref(out);
  }
}

void Transcoder::DrainFilters(TAVInputStream& ist, int ist_index) {
  // The null push tells the chain the input ended, so it gives up the pictures it still holds.
  ist.filter->Push(nullptr);
  DrainFiltersOnce(ist, ist_index);
}

void Transcoder::DispatchCopy(TAVInputStream& ist, int ist_index, const AVPacket& pkt) {
  const AVRational in_tb = ist.st->time_base;
  for (TAVOutputStream* ost : ost_table_) {
    if (ost->source_index != ist_index || !ost->stream_copy) continue;
    const AVRational out_tb = ost->st->time_base;
    // The first copied packet must be a key frame unless the option allows otherwise.
    if (ost->frame_number == 0 && !(pkt.flags & AV_PKT_FLAG_KEY) && !opt_.CopyInitialNonkeyframes()) continue;
    // Copied timestamps are moved back by the window start in the output time base: a 5 s start at
    // 1/90000 takes 450000 off each.
    const int64_t start = av_rescale_q(temp_start_time_, AV_TIME_BASE_Q, out_tb);
    // Only copied audio adds to the counted size here.
    if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) CountEncoded(false, pkt.size);
    PacketPtr copy(av_packet_clone(&pkt));
    if (!copy) throw Error("no memory");
    copy->stream_index = ost->index;
    copy->pts = pkt.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(pkt.pts, in_tb, out_tb) - start;
    copy->dts = (pkt.dts == AV_NOPTS_VALUE ? av_rescale_q(ist.pts, AV_TIME_BASE_Q, out_tb) : av_rescale_q(pkt.dts, in_tb, out_tb)) -
                start;
    copy->duration = av_rescale_q(pkt.duration, in_tb, out_tb);
    copy->pos = -1;
    const int64_t end = (copy->pts != AV_NOPTS_VALUE ? copy->pts : copy->dts) + copy->duration;
    // The window's end: a copied packet that starts at or after it is not written. Once one is
    // decoded at or after it too, every later packet is shown later still: the stream is complete.
    if (WindowEnd() != kInt64Max &&
        av_compare_ts(copy->pts != AV_NOPTS_VALUE ? copy->pts : copy->dts, out_tb,
                      WindowEnd(), AV_TIME_BASE_Q) >= 0) {
      // Only a packet also decoded at or after the end marks the stream ended; one merely shown
      // late is skipped.
      if (copy->dts == AV_NOPTS_VALUE ||
          av_compare_ts(copy->dts, out_tb, WindowEnd(), AV_TIME_BASE_Q) >= 0)
        ost->window_ended = true;
      continue;
    }
    WriteFrame(*ost, copy.get());
    ost->mux_pos = std::max(ost->mux_pos, end * av_q2d(out_tb));
    ost->frame_number++;
  }
}

void Transcoder::DrainResampler(TAVOutputStream& ost) {
  // The resampler keeps a few samples back for its filter; they belong to the end of the sound.
  if (!ost.resample || !ost.fifo) return;
  AVCodecContext* enc = ost.enc;
  const int channels = enc->ch_layout.nb_channels;
  for (;;) {
    // Asking for output with no input makes the resampler give up what its filter held back; the
    // window end caps how much is taken.
    int room = swr_get_out_samples(ost.resample.get(), 0);
    if (room <= 0) break;
    if (WindowEnd() != kInt64Max) {
      const int64_t limit = RoundHalfEven(WindowEnd() / 1000000.0 * enc->sample_rate);
      const int64_t left = limit - (ost.sync_opts + av_audio_fifo_size(ost.fifo.get()));
      if (left <= 0) break;
      room = static_cast<int>(std::min<int64_t>(room, left));
    }
    uint8_t** out = audio_scratch_.Reserve(room, channels, enc->sample_fmt);
    const int got = swr_convert(ost.resample.get(), out, room, nullptr, 0);
    if (got <= 0) break;
    av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(out), got);
  }
  // Only framed encoders encode here; an unframed encoder gets the leftover samples as one frame
  // in FlushEncoders.
  if (enc->frame_size > 1) EncodeFifo(ost);
}

void Transcoder::FlushEncoders(int ist_index) {
  for (TAVOutputStream* ost : ost_table_) {
    if (ost->source_index != ist_index || !ost->encoding_needed) continue;
    AVCodecContext* enc = ost->enc;
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
      DrainResampler(*ost);
      const int left = ost->fifo ? av_audio_fifo_size(ost->fifo.get()) : 0;
      if (left > 0) {
        // The last partial frame: encoders that take a short frame get it as it is; the others get
        // it padded with silence, so that no sample is lost.
        const bool small_ok =
            enc->codec && (enc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
        // With a frame size of 1024 and 300 samples left, an encoder that needs full frames gets
        // 1024 samples, 724 of them silence, and sync_opts moves on by 1024; one that takes short
        // frames gets 300.
        const int frame_size = enc->frame_size > 1 && !small_ok ? enc->frame_size : left;
        AVFrame* f = EncoderAudioFrame(enc, frame_size);
        // The whole frame is silenced first and the leftover samples are read over its start, so
        // the padding falls at the end.
        av_samples_set_silence(f->extended_data, 0, frame_size, enc->ch_layout.nb_channels, enc->sample_fmt);
        av_audio_fifo_read(ost->fifo.get(), reinterpret_cast<void**>(f->extended_data), left);
        f->pts = ost->sync_opts;
        ost->sync_opts += frame_size;
        SendFrame(*ost, FramePtr(av_frame_clone(f)));
        av_frame_unref(f);
        ost->mux_pos = ost->sync_opts * av_q2d(enc->time_base);
      }
      // Ending the encoding makes the encoder or its stage give up the packets it still holds.
      EndEncoding(*ost);
    } else if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      EndEncoding(*ost);
    }
  }
}

}  // namespace tidefin
