// The preview source's decoding thread: reads packets, puts them on one timeline, decodes them,
// runs the pictures through the filter chain and converts the sound, and queues the results.
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/Transcoder.h"
#include "media/AvLib.h"
#include "preview/FFPushSourceState.h"
#include "util/Error.h"

namespace tidefin {

// Makes an opened decoder from a stream's parameters, or throws Error naming the stream;
// CodecContextPtr frees the context on every throw after allocation.
CodecContextPtr OpenDecoder(AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec)
    throw Error(fmt::format("Unsupported codec (id={}) for input stream #{}",
                            static_cast<int>(st->codecpar->codec_id), st->index));
  CodecContextPtr dec(avcodec_alloc_context3(codec));
  if (!dec) throw Error("no memory");
  int ret = avcodec_parameters_to_context(dec.get(), st->codecpar);
  if (ret < 0) throw Error("Error while opening codec for input stream", AvErrorText(ret));
  // Decoded frames carry times in the stream's time base.
  dec->pkt_timebase = st->time_base;
  dec->workaround_bugs = FF_BUG_AUTODETECT;
  dec->idct_algo = FF_IDCT_AUTO;
  dec->err_recognition = AV_EF_CAREFUL;
  dec->error_concealment = 3;
  // Pictures are decoded with the processors' threads: playing needs little, but after a seek the
  // pictures from the key picture to the target are decoded in one burst.
  dec->thread_count = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
  ret = avcodec_open2(dec.get(), codec, nullptr);
  if (ret < 0)
    throw Error(fmt::format("Error while opening codec for input stream #{}", st->index),
                AvErrorText(ret));
  return dec;
}

// The old chain is swapped out under mu and destroyed only after mu is released, when old goes out
// of scope.
void TFFPushSource::State::SetChain(std::unique_ptr<VideoFilterChain> c) {
  std::unique_ptr<VideoFilterChain> old;
  {
    std::lock_guard lock(mu);
    old = std::exchange(chain, std::move(c));
  }
}

void TFFPushSource::State::BuildChain(const std::string& text, int width, int height, int pix_fmt) {
  // The old chain goes first, so a throw below leaves none. The size and format are recorded even
  // on failure, so FilterPicture does not retry the build for every picture of the same size.
  SetChain(nullptr);
  chain_w = width;
  chain_h = height;
  chain_fmt = pix_fmt;
  AVStream* st = VideoSt();
  VideoChainParams p;
  p.in_width = width;
  p.in_height = height;
  p.in_pix_fmt = pix_fmt;
  p.in_sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : vdec->sample_aspect_ratio;
  // High dynamic range pictures are shown tone-mapped, as the conversion writes them.
  p.in_colour = ColourOf(*st->codecpar);
  p.quarter_turns = DisplayQuarterTurns(st);
  // An odd number of quarter turns stands the picture on its side: 1920×1080 with one turn comes
  // out 1080×1920.
  const bool across = p.quarter_turns % 2 == 1;
  p.out_width = across ? height : width;
  p.out_height = across ? width : height;
  p.out_pix_fmt = rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  p.sws_flags = 4;  // bicubic
  // Fields that come bottom first are woven into whole pictures before anything else.
  p.deinterlace =
      st->codecpar->field_order == AV_FIELD_BB || st->codecpar->field_order == AV_FIELD_BT;
  p.threads = 1;
  p.user_filters = text;
  auto built = std::make_unique<VideoFilterChain>();
  const int ret = built->Configure(p);
  if (ret >= 0) {
    SetChain(std::move(built));
    return;
  }
  if (ret == AVERROR(ENOMEM)) throw Error("Can not create filter");
  // With no user text, the failure lies in the chain itself.
  if (IsBlank(text)) throw Error("line filter failed", AvErrorText(ret));
  // Whether the text or the chain around it failed: the chain without the text tells.
  VideoChainParams bare = p;
  bare.user_filters.clear();
  VideoFilterChain probe;
  // Both messages carry the error of the first build.
  if (probe.Configure(bare) < 0) throw Error("config graph failed", AvErrorText(ret));
  throw Error(fmt::format("Parse Graph Failed with Filter {}", text), AvErrorText(ret));
}

// One picture's length in seconds: a rate of 30000/1001 gives about 0.0334; an unknown rate falls
// back to 25 per second, giving 0.04.
double TFFPushSource::State::PictureSeconds() const {
  AVRational rate = av_guess_frame_rate(ic.get(), VideoSt(), nullptr);
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  return av_q2d(av_inv_q(rate));
}

void TFFPushSource::State::QueuePicture(AVFrame* f) {
  const AVRational tb = chain->OutTimeBase();
  // A picture without a time follows straight on from the last one's end, kept in video_clock.
  double start = f->pts != AV_NOPTS_VALUE ? Seconds(f->pts, tb) - StartTime() : video_clock;
  video_clock = start;
  // Each repeat_pict adds half a picture: at 25 per second with repeat_pict 1, the picture lasts
  // 0.06 s.
  video_clock += PictureSeconds() * (1 + f->repeat_pict / 2.0);
  QueuedPicture q;
  q.frame = MakeFrame();
  if (!q.frame) throw Error("no memory");
  av_frame_move_ref(q.frame.get(), f);
  const double offset = LoopOffset();
  q.start = start + offset;
  q.stop = video_clock + offset;
  {
    std::lock_guard lock(mu);
    // Pictures ending before a seek target are dropped under mu; Notify runs after the lock is
    // released.
    if (PictureBeforeTarget(q.stop)) return;
    pictures.push_back(std::move(q));
  }
  Notify();
}

void TFFPushSource::State::FilterPicture(AVFrame* f, const std::string& filters) {
  // The best time from pts and dts is rescaled from the stream's time base to microseconds before
  // the chain sees it.
  const int64_t best = GuessCorrectPts(pts_ctx, f->pts == AV_NOPTS_VALUE ? kNoPts : f->pts,
                                       f->pkt_dts == AV_NOPTS_VALUE ? kNoPts : f->pkt_dts);
  f->pts = best == kNoPts ? AV_NOPTS_VALUE
                          : av_rescale_q(best, VideoSt()->time_base, AVRational{1, 1000000});
  // A change of size or format mid-stream needs a new chain.
  if (f->width != chain_w || f->height != chain_h || f->format != chain_fmt) {
    try {
      BuildChain(filters, f->width, f->height, f->format);
    } catch (const Error&) {
      return;  // pictures stop until a filter text that builds is set
    }
  }
  if (!chain) return;
  // After a seek the decoder starts at the key picture before the target: the pictures that end
  // before the target would be dropped once filtered, so they are dropped before the filters
  // (scaling to the display's format is the dearest step; a seek shows its picture sooner).
  if (f->pts != AV_NOPTS_VALUE) {
    // The picture's end on the timeline: microseconds to seconds, less the input's start, plus the
    // pass's offset and one picture's length. decoded_to keeps how far decoding got.
    const double stop =
        static_cast<double>(f->pts) / 1000000.0 - StartTime() + LoopOffset() + PictureSeconds();
    decoded_to = stop;
    std::lock_guard lock(mu);
    if (PictureBeforeTarget(stop)) return;
  }
  // A picture the chain refuses is dropped; otherwise every picture the chain has ready is queued,
  // each move leaving filtered empty for the next Pull.
  if (chain->Push(f) < 0) return;
  while (chain->Pull(filtered.get()) >= 0) QueuePicture(filtered.get());
  av_frame_unref(filtered.get());
}

void TFFPushSource::State::ReceivePictures(const std::string& filters) {
  // Takes every picture the decoder has ready, emptying frame after each.
  while (avcodec_receive_frame(vdec.get(), frame.get()) >= 0) {
    FilterPicture(frame.get(), filters);
    av_frame_unref(frame.get());
  }
}

void TFFPushSource::State::ConvertSound(AVFrame* f) {
  // The resampler is kept while the sound's format, rate and layout stay the same, and any change
  // builds a new one. The recorded format is updated only after swr_init succeeds.
  if (!swr || f->format != swr_fmt || f->sample_rate != swr_rate ||
      av_channel_layout_compare(&f->ch_layout, &swr_layout) != 0) {
    swr.reset();
    AVChannelLayout out{};
    av_channel_layout_default(&out, out_channels);
    SwrContext* s = nullptr;
    int ret =
        swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_S16, out_rate, &f->ch_layout,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (ret < 0 || !s) throw Error("Can not convert the sound to 16-bit samples", AvErrorText(ret));
    swr.reset(s);
    if ((ret = swr_init(s)) < 0)
      throw Error("Can not convert the sound to 16-bit samples", AvErrorText(ret));
    swr_fmt = f->format;
    swr_rate = f->sample_rate;
    av_channel_layout_uninit(&swr_layout);
    av_channel_layout_copy(&swr_layout, &f->ch_layout);
  }
  // room is the most output frames this input can yield, resampler delay included. The buffer
  // holds room × channels interleaved 16-bit values and is cut down to what swr_convert wrote.
  const int room = swr_get_out_samples(swr.get(), f->nb_samples);
  if (room <= 0) return;
  auto samples = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(room) * out_channels);
  auto* out = reinterpret_cast<uint8_t*>(samples->data());
  const int got = swr_convert(swr.get(), &out, room, const_cast<const uint8_t**>(f->extended_data),
                              f->nb_samples);
  if (got <= 0) return;
  samples->resize(static_cast<size_t>(got) * out_channels);

  const AVStream* st = AudioSt();
  const double time =
      f->pts != AV_NOPTS_VALUE ? Seconds(f->pts, st->time_base) - StartTime() : audio_clock;
  // audio_clock moves to the sound's end: 1024 frames at 48000 per second add about 0.0213 s.
  audio_clock = time + static_cast<double>(got) / out_rate;
  const double offset = LoopOffset();
  {
    std::lock_guard lock(mu);
    // Sound ending at or before skip_before is dropped; a piece that straddles it is queued and
    // its head is cut off by DropSoundBefore.
    if (audio_clock + offset <= skip_before) return;
    audio.push_back(AudioPiece{std::move(samples), 0, time + offset});
    if (time + offset < skip_before) DropSoundBefore(skip_before);
  }
  Notify();
}

void TFFPushSource::State::ReceiveSound() {
  while (avcodec_receive_frame(adec.get(), frame.get()) >= 0) {
    ConvertSound(frame.get());
    av_frame_unref(frame.get());
  }
}

void TFFPushSource::State::DecodeSubtitle(AVPacket* p) {
  const AVStream* st = SubSt();
  // A packet without a time is placed at 0.
  const double time = p->pts != AV_NOPTS_VALUE ? Seconds(p->pts, st->time_base) - StartTime() : 0;
  auto owned = std::make_unique<OwnedSubtitle>();
  AVSubtitle& sub = owned->sub;
  int got = 0;
  if (avcodec_decode_subtitle2(sdec.get(), &sub, &got, p) < 0 || !got) return;
  // Only pictures are shown; text subtitles are left to the conversion.
  if (sub.format != 0 || sub.num_rects == 0) return;
  for (unsigned i = 0; i < sub.num_rects; ++i)
    if (sub.rects[i]->type != SUBTITLE_BITMAP) return;
  std::lock_guard lock(mu);
  subtitles.push_back(QueuedSubtitle{std::move(owned), time + LoopOffset()});
}

void TFFPushSource::State::DrainDecoders(const std::string& filters) {
  // A null packet puts each decoder into draining, and what it still holds is received. The flush
  // afterwards makes it accept packets again for the next pass. The subtitle decoder is only
  // flushed.
  if (vdec && avcodec_send_packet(vdec.get(), nullptr) >= 0) ReceivePictures(filters);
  if (adec && avcodec_send_packet(adec.get(), nullptr) >= 0) ReceiveSound();
  FlushDecoders();
}

void TFFPushSource::State::ForgetTimestamps() {
  // After this, the next packet of each stream is taken as its first, with no jump measured
  // against earlier times.
  std::fill(last_dts.begin(), last_dts.end(), AV_NOPTS_VALUE);
  std::fill(next_dts.begin(), next_dts.end(), AV_NOPTS_VALUE);
}

bool TFFPushSource::State::ShiftTimestamps(AVPacket* p) {
  const AVStream* st = ic->streams[p->stream_index];
  const AVMediaType type = st->codecpar->codec_type;
  const bool timed = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
  const AVRational us{1, AV_TIME_BASE};
  // While a rebase is pending, packets are dropped until one of the anchor stream has a time and,
  // when video is decoded, is a key picture. The anchor is video when decoded, else audio.
  if (rebase_to) {
    const AVStream* anchor = vdec ? VideoSt() : AudioSt();
    if (st != anchor || (p->pts == AV_NOPTS_VALUE && p->dts == AV_NOPTS_VALUE) ||
        (vdec && !(p->flags & AV_PKT_FLAG_KEY)))
      return false;
    const int64_t raw = av_rescale_q(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, st->time_base, us);
    // ts_offset maps that packet to the wanted time: rebase_to 120 s, a start time of 0.5 s and a
    // raw time of 3,000,000 µs give 120,500,000 − 3,000,000 = 117,500,000 µs.
    ts_offset = static_cast<int64_t>(std::llround((*rebase_to + StartTime()) * AV_TIME_BASE)) - raw;
    rebase_to.reset();
  }
  auto shift = [&](int64_t delta_us) {
    // Offsets are kept in microseconds and rescaled to each stream's time base before being added.
    const int64_t delta = av_rescale_q(delta_us, us, st->time_base);
    if (p->pts != AV_NOPTS_VALUE) p->pts += delta;
    if (p->dts != AV_NOPTS_VALUE) p->dts += delta;
  };
  if (ts_offset != 0) shift(ts_offset);
  // Jumps are only looked for in formats that allow them, on video and audio packets with a dts.
  if (!ts_discont || !timed || p->dts == AV_NOPTS_VALUE) return true;
  const auto index = static_cast<size_t>(p->stream_index);
  if (index >= last_dts.size()) {  // a stream found after the input was opened
    last_dts.resize(index + 1, AV_NOPTS_VALUE);
    next_dts.resize(index + 1, AV_NOPTS_VALUE);
  }
  int64_t dts = av_rescale_q(p->dts, st->time_base, us);
  if (last_dts[index] != AV_NOPTS_VALUE) {
    const int64_t delta = dts - next_dts[index];
    // A dts that goes back, or lands more than jump_limit past the last packet's end, is moved to
    // that end, and ts_offset keeps the correction for later packets. For example, an expected
    // 10,000,000 µs and a dts of 2,000,000 µs give a delta of −8,000,000, so 8 s are added from
    // here on.
    if (dts < last_dts[index] || delta > jump_limit) {
      ts_offset -= delta;
      shift(-delta);
      dts -= delta;
    }
  }
  // The packet's length gives the next expected dts. A video packet without a length counts as one
  // picture at the guessed rate; any other packet without one counts as 0.
  int64_t length = p->duration > 0 ? av_rescale_q(p->duration, st->time_base, us) : 0;
  if (length == 0 && type == AVMEDIA_TYPE_VIDEO) {
    const AVRational rate = av_guess_frame_rate(ic.get(), const_cast<AVStream*>(st), nullptr);
    if (rate.num > 0 && rate.den > 0) length = av_rescale_q(1, av_inv_q(rate), us);
  }
  last_dts[index] = dts;
  next_dts[index] = dts + length;
  return true;
}

void TFFPushSource::State::FlushDecoders() {
  if (vdec) avcodec_flush_buffers(vdec.get());
  if (adec) avcodec_flush_buffers(adec.get());
  if (sdec) avcodec_flush_buffers(sdec.get());
  // Pts guessing restarts with the decoders, so times from before do not steer it.
  InitPtsCorrection(pts_ctx);
}

// ---- the decoding thread ----

void TFFPushSource::DecodeLoop() {
  pthread_setname_np(pthread_self(), "tidefin-preview");
  State& s = *s_;
  try {
    while (true) {
      bool seek = false;
      {
        std::unique_lock lock(s.mu);
        // Wakes to stop, to seek, or to decode while the input has not ended and at least one
        // queue has room.
        s.wake.wait(lock, [&] {
          return s.terminated || s.seek_request ||
                 (!s.end_reached && !(s.VideoFull() && s.AudioFull()));
        });
        if (s.terminated) break;
        seek = s.seek_request;
      }
      if (seek) {
        // Seeks run under stream_mu like packets do, so stream and filter changes never overlap
        // one.
        std::lock_guard stream(s.stream_mu);
        s.DoSeek();
        continue;
      }

      // stream_mu is held through one packet's whole decoding; the configuration methods change
      // decoders and chain between packets.
      std::lock_guard stream(s.stream_mu);
      // The filter text is read under stream_mu, which SetVideoFilters holds while it writes the
      // text.
      const std::string filters = video_filters_;
      AVPacket* pkt = s.pkt.get();
      const int ret = av_read_frame(s.ic.get(), pkt);
      if (ret < 0) {
        // The end of a pass: what the decoders hold comes out, then the next pass or the end.
        s.DrainDecoders(filters);
        // Any read failure, not only the end of the input, ends the pass.
        bool ended = false;
        {
          std::lock_guard lock(s.mu);
          // The next pass starts at duration × (loop_index + 1); without a known duration, the
          // input ends after one pass.
          if (s.loop_index + 1 < s.loop_count && s.duration > 0) {
            s.cur_start = s.duration * (s.loop_index + 1);
          } else {
            s.end_reached = true;
            ended = true;
          }
        }
        // Both run after mu is released; Notify lets OnQueued report the end.
        if (ended)
          s.Notify();
        else
          s.SeekFile();
        continue;
      }
      // Packets are dropped while a rebase waits for its anchor.
      if (!s.ShiftTimestamps(pkt)) {
        av_packet_unref(pkt);
        continue;
      }
      if (s.vdec && pkt->stream_index == s.video_list[s.video_pos]) {
        // last_key_dts is in the stream's time base, after the shift.
        if (pkt->flags & AV_PKT_FLAG_KEY)
          s.last_key_dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        // A damaged packet is skipped; pictures may still be ready.
        avcodec_send_packet(s.vdec.get(), pkt);
        s.ReceivePictures(filters);
      } else if (s.adec && pkt->stream_index == s.audio_list[s.audio_pos]) {
        if (avcodec_send_packet(s.adec.get(), pkt) >= 0) s.ReceiveSound();
      } else if (s.sdec && pkt->stream_index == s.sub_list[s.sub_pos]) {
        s.DecodeSubtitle(pkt);
      }
      av_packet_unref(pkt);
    }
  } catch (const std::exception& e) {
    // A failure ends the thread. The message and the end are recorded under mu, and a copy of
    // OnError is called after mu is released.
    std::function<void(const std::string&)> cb;
    {
      std::lock_guard lock(s.mu);
      s.error = e.what();
      s.end_reached = true;
      cb = s.on_error;
    }
    if (cb) cb(e.what());
  }
  // Reached after a stop or a failure; thread_done and seek_done let a Seek that waits on this
  // thread return.
  std::lock_guard lock(s.mu);
  s.thread_done = true;
  s.seek_done.notify_all();
}

}  // namespace tidefin
