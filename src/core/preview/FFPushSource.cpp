#include "FFPushSource.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "engine/AVConverter.h"
#include "engine/Transcoder.h"
#include "engine/graph/VideoFilterChain.h"
#include "media/AvLib.h"
#include "media/AvPtr.h"
#include "media/StreamRegistry.h"
#include "util/Error.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace tidefin {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // positions are kept in 100-ns units

// A decoded subtitle, freed with the library's call.
struct OwnedSubtitle {
  AVSubtitle sub{};
  OwnedSubtitle() = default;
  OwnedSubtitle(const OwnedSubtitle&) = delete;
  OwnedSubtitle& operator=(const OwnedSubtitle&) = delete;
  ~OwnedSubtitle() { avsubtitle_free(&sub); }
};

struct QueuedPicture {
  FramePtr frame;
  double start = 0;
  double stop = 0;
};

struct QueuedSubtitle {
  std::unique_ptr<OwnedSubtitle> owned;
  double time = 0;
  const AVSubtitle& Sub() const { return owned->sub; }
  double Start() const { return Sub().start_display_time / 1000.0 + time; }
  double End() const { return Sub().end_display_time / 1000.0 + time; }
};

struct AudioPiece {
  std::shared_ptr<const std::vector<int16_t>> samples;
  size_t offset = 0;  // values already taken
  double start = 0;
};

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

double Seconds(int64_t ts, AVRational tb) { return static_cast<double>(ts) * av_q2d(tb); }

// Values of one palette entry (0xAARRGGBB) in the picture's own colour space.
struct Colour {
  int a, c0, c1, c2;  // Bgra: b, g, r; Yuv420p: y, u, v
};

Colour PaletteColour(uint32_t argb, bool yuv) {
  const int a = static_cast<int>(argb >> 24);
  const int r = static_cast<int>((argb >> 16) & 0xFF);
  const int g = static_cast<int>((argb >> 8) & 0xFF);
  const int b = static_cast<int>(argb & 0xFF);
  if (!yuv) return {a, b, g, r};
  // ITU-R BT.601 (studio range), as the pictures of a video source are.
  return {a, ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

uint8_t Blend(int old, int value, int alpha) { return static_cast<uint8_t>((old * (255 - alpha) + value * alpha) / 255); }

// Draws a bitmap subtitle rectangle onto a writable picture, clipped to it.
void DrawRect(const AVSubtitleRect& rect, AVFrame* pic) {
  if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1]) return;
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  const bool yuv = pic->format == AV_PIX_FMT_YUV420P;
  const int x0 = std::max(rect.x, 0);
  const int y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.w, pic->width);
  const int y1 = std::min(rect.y + rect.h, pic->height);
  if (x0 >= x1 || y0 >= y1) return;
  auto colour_at = [&](int x, int y) {
    const int index = rect.data[0][(y - rect.y) * rect.linesize[0] + (x - rect.x)];
    return PaletteColour(palette[std::min(index, std::max(rect.nb_colors - 1, 0))], yuv);
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Colour c = colour_at(x, y);
      if (yuv) {
        uint8_t* p = pic->data[0] + y * pic->linesize[0] + x;
        *p = Blend(*p, c.c0, c.a);
      } else {
        uint8_t* p = pic->data[0] + y * pic->linesize[0] + 4 * x;
        p[0] = Blend(p[0], c.c0, c.a);
        p[1] = Blend(p[1], c.c1, c.a);
        p[2] = Blend(p[2], c.c2, c.a);
      }
    }
  }
  if (!yuv) return;
  // Each chroma sample takes the average alpha and the alpha-weighted colour of its 2 × 2 pixels.
  for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
    for (int cx = x0 / 2; cx <= (x1 - 1) / 2; ++cx) {
      int alpha = 0, u = 0, v = 0;
      for (int y = 2 * cy; y < 2 * cy + 2; ++y)
        for (int x = 2 * cx; x < 2 * cx + 2; ++x) {
          if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
          const Colour c = colour_at(x, y);
          alpha += c.a;
          u += c.c1 * c.a;
          v += c.c2 * c.a;
        }
      if (alpha == 0) continue;
      uint8_t* pu = pic->data[1] + cy * pic->linesize[1] + cx;
      uint8_t* pv = pic->data[2] + cy * pic->linesize[2] + cx;
      *pu = Blend(*pu, u / alpha, alpha / 4);
      *pv = Blend(*pv, v / alpha, alpha / 4);
    }
  }
}

CodecContextPtr OpenDecoder(AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) throw Error(fmt::format("Unsupported codec (id={}) for input stream #{}", static_cast<int>(st->codecpar->codec_id), st->index));
  CodecContextPtr dec(avcodec_alloc_context3(codec));
  if (!dec) throw Error("no memory");
  int ret = avcodec_parameters_to_context(dec.get(), st->codecpar);
  if (ret < 0) throw Error("Error while opening codec for input stream", AvErrorText(ret));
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
    throw Error(fmt::format("Error while opening codec for input stream #{}", st->index), AvErrorText(ret));
  return dec;
}

}  // namespace

struct TFFPushSource::State {
  InputFormatPtr ic;
  std::vector<int> video_list, audio_list, sub_list;
  int video_pos = -1, audio_pos = -1, sub_pos = -1;
  CodecContextPtr vdec, adec, sdec;
  bool rgb = false;
  int loop_count = 1;

  // Video filter chain and the picture format it was built for.
  std::unique_ptr<VideoFilterChain> chain;
  int chain_w = 0, chain_h = 0, chain_fmt = -1;
  TPtsCorrectionContext pts_ctx;
  double video_clock = 0, audio_clock = 0;

  // Sound conversion to interleaved signed 16-bit.
  SwrPtr swr;
  int swr_fmt = -1, swr_rate = 0;
  AVChannelLayout swr_layout{};
  int out_channels = 0, out_rate = 0;

  PacketPtr pkt = MakePacket();
  FramePtr frame = MakeFrame();
  FramePtr filtered = MakeFrame();

  int64_t duration = 0;  // one pass, 100-ns units

  // One timeline over timestamp jumps. Formats whose timestamps may restart (program and transport
  // streams; a disc title restarts them at every chapter) get an offset, in microseconds, added to
  // every packet; when a sound or picture packet jumps back, or ahead by more than jump_limit, the
  // offset changes so that the packet follows its stream's previous one. Decoders, the pictures,
  // the sound and the subtitles all see the shifted times.
  bool ts_discont = false;
  int64_t jump_limit = 0;  // microseconds
  int64_t ts_offset = 0;
  std::vector<int64_t> last_dts, next_dts;  // per stream, shifted, microseconds
  // Inputs whose timestamps cannot be sought (a disc title) are sought by bytes: to the mark
  // (chapter) at or before the target, else to the target's share of the size. The first key
  // picture read after such a seek (the first sound without pictures) then sets the offset so
  // that it lies at rebase_to (seconds on the pass's timeline); see ShiftTimestamps.
  bool byte_seek = false;
  int64_t byte_size = 0;
  std::vector<TByteStream::TimeMark> marks;
  std::optional<double> rebase_to;
  // Guarded by mu below (read by the decoding thread under stream_mu too).
  int64_t loop_index = 0;
  int64_t cur_start = 0, prev_start = 0;
  double skip_before = -1;  // samples ending before this time (seconds) are dropped after a seek
  // The next seek decodes again from the target on (after a filter change): it must land at or
  // before the target, whatever the previous position was.
  bool seek_redecode = false;

  std::mutex stream_mu;  // the decoding step, stream and filter changes
  mutable std::mutex mu;  // queues, flags, positions, callbacks
  std::condition_variable wake;  // the decoding thread waits here
  std::condition_variable seek_done;
  bool terminated = false, seek_request = false, end_reached = false, thread_done = false;
  bool video_disc = true, audio_disc = true;
  std::deque<QueuedPicture> pictures;
  std::deque<QueuedSubtitle> subtitles;
  std::deque<AudioPiece> audio;
  std::optional<SeekRange> last_seek;
  std::string error;
  TFFOnBufferEvent on_buffer;
  TFFOnAudioBufferEvent on_audio;
  std::function<void()> on_queued;
  std::function<void(const std::string&)> on_error;

  ~State() { av_channel_layout_uninit(&swr_layout); }

  AVStream* VideoSt() const { return video_pos >= 0 ? ic->streams[video_list[video_pos]] : nullptr; }
  AVStream* AudioSt() const { return audio_pos >= 0 ? ic->streams[audio_list[audio_pos]] : nullptr; }
  AVStream* SubSt() const { return sub_pos >= 0 ? ic->streams[sub_list[sub_pos]] : nullptr; }

  // Seconds subtracted from every time: the selected video stream's start, else the audio's.
  double StartTime() const {
    const AVStream* st = VideoSt() ? VideoSt() : AudioSt();
    if (!st || st->start_time == AV_NOPTS_VALUE) return 0;
    return Seconds(st->start_time, st->time_base);
  }
  double LoopOffset() const { return static_cast<double>(duration * loop_index) / kUnitsPerSecond; }

  bool VideoFull() const { return !vdec || !chain || pictures.size() >= kMaxQueued; }
  bool AudioFull() const { return !adec || audio.size() >= kMaxQueued; }

  void Notify() {
    std::function<void()> cb;
    {
      std::lock_guard lock(mu);
      cb = on_queued;
    }
    if (cb) cb();
  }

  // ---- filter chain ----
  // The chain is used by the decoding thread under stream_mu; whether there is one is also read
  // under mu (the decoding thread's wait), so it is replaced holding both.
  void SetChain(std::unique_ptr<VideoFilterChain> c) {
    std::unique_ptr<VideoFilterChain> old;
    {
      std::lock_guard lock(mu);
      old = std::exchange(chain, std::move(c));
    }
  }

  void BuildChain(const std::string& text, int width, int height, int pix_fmt) {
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
    p.quarter_turns = DisplayQuarterTurns(st);
    const bool across = p.quarter_turns % 2 == 1;
    p.out_width = across ? height : width;
    p.out_height = across ? width : height;
    p.out_pix_fmt = rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
    p.sws_flags = 4;  // bicubic
    // Fields that come bottom first are woven into whole pictures before anything else.
    p.deinterlace = st->codecpar->field_order == AV_FIELD_BB || st->codecpar->field_order == AV_FIELD_BT;
    p.threads = 1;
    p.user_filters = text;
    auto built = std::make_unique<VideoFilterChain>();
    const int ret = built->Configure(p);
    if (ret >= 0) {
      SetChain(std::move(built));
      return;
    }
    if (ret == AVERROR(ENOMEM)) throw Error("Can not create filter");
    if (IsBlank(text)) throw Error("line filter failed", AvErrorText(ret));
    // Whether the text or the chain around it failed: the chain without the text tells.
    VideoChainParams bare = p;
    bare.user_filters.clear();
    VideoFilterChain probe;
    if (probe.Configure(bare) < 0) throw Error("config graph failed", AvErrorText(ret));
    throw Error(fmt::format("Parse Graph Failed with Filter {}", text), AvErrorText(ret));
  }

  // ---- decoding (decoding thread, under stream_mu) ----
  // Seconds a picture of the video stream lasts (25 a second when the stream does not tell).
  double PictureSeconds() const {
    AVRational rate = av_guess_frame_rate(ic.get(), VideoSt(), nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    return av_q2d(av_inv_q(rate));
  }

  void QueuePicture(AVFrame* f) {
    const AVRational tb = chain->OutTimeBase();
    double start = f->pts != AV_NOPTS_VALUE ? Seconds(f->pts, tb) - StartTime() : video_clock;
    video_clock = start;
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
      if (q.stop <= skip_before) return;
      pictures.push_back(std::move(q));
    }
    Notify();
  }

  void FilterPicture(AVFrame* f, const std::string& filters) {
    const int64_t best = GuessCorrectPts(pts_ctx, f->pts == AV_NOPTS_VALUE ? kNoPts : f->pts,
                                         f->pkt_dts == AV_NOPTS_VALUE ? kNoPts : f->pkt_dts);
    f->pts = best == kNoPts ? AV_NOPTS_VALUE : av_rescale_q(best, VideoSt()->time_base, AVRational{1, 1000000});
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
      const double stop = static_cast<double>(f->pts) / 1000000.0 - StartTime() + LoopOffset() + PictureSeconds();
      std::lock_guard lock(mu);
      if (stop <= skip_before) return;
    }
    if (chain->Push(f) < 0) return;
    while (chain->Pull(filtered.get()) >= 0) QueuePicture(filtered.get());
    av_frame_unref(filtered.get());
  }

  void ReceivePictures(const std::string& filters) {
    while (avcodec_receive_frame(vdec.get(), frame.get()) >= 0) {
      FilterPicture(frame.get(), filters);
      av_frame_unref(frame.get());
    }
  }

  void ConvertSound(AVFrame* f) {
    if (!swr || f->format != swr_fmt || f->sample_rate != swr_rate ||
        av_channel_layout_compare(&f->ch_layout, &swr_layout) != 0) {
      swr.reset();
      AVChannelLayout out{};
      av_channel_layout_default(&out, out_channels);
      SwrContext* s = nullptr;
      int ret = swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_S16, out_rate, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&out);
      if (ret < 0 || !s) throw Error("Can not convert the sound to 16-bit samples", AvErrorText(ret));
      swr.reset(s);
      if ((ret = swr_init(s)) < 0) throw Error("Can not convert the sound to 16-bit samples", AvErrorText(ret));
      swr_fmt = f->format;
      swr_rate = f->sample_rate;
      av_channel_layout_uninit(&swr_layout);
      av_channel_layout_copy(&swr_layout, &f->ch_layout);
    }
    const int room = swr_get_out_samples(swr.get(), f->nb_samples);
    if (room <= 0) return;
    auto samples = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(room) * out_channels);
    auto* out = reinterpret_cast<uint8_t*>(samples->data());
    const int got = swr_convert(swr.get(), &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got <= 0) return;
    samples->resize(static_cast<size_t>(got) * out_channels);

    const AVStream* st = AudioSt();
    const double time = f->pts != AV_NOPTS_VALUE ? Seconds(f->pts, st->time_base) - StartTime() : audio_clock;
    audio_clock = time + static_cast<double>(got) / out_rate;
    const double offset = LoopOffset();
    {
      std::lock_guard lock(mu);
      if (audio_clock + offset <= skip_before) return;
      audio.push_back(AudioPiece{std::move(samples), 0, time + offset});
    }
    Notify();
  }

  void ReceiveSound() {
    while (avcodec_receive_frame(adec.get(), frame.get()) >= 0) {
      ConvertSound(frame.get());
      av_frame_unref(frame.get());
    }
  }

  void DecodeSubtitle(AVPacket* p) {
    const AVStream* st = SubSt();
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

  // Everything the decoders still hold at the end of a pass.
  void DrainDecoders(const std::string& filters) {
    if (vdec && avcodec_send_packet(vdec.get(), nullptr) >= 0) ReceivePictures(filters);
    if (adec && avcodec_send_packet(adec.get(), nullptr) >= 0) ReceiveSound();
    FlushDecoders();
  }

  void ForgetTimestamps() {
    std::fill(last_dts.begin(), last_dts.end(), AV_NOPTS_VALUE);
    std::fill(next_dts.begin(), next_dts.end(), AV_NOPTS_VALUE);
  }

  // Puts a packet read from the input on the timeline (see ts_offset); false when the packet is to
  // be dropped: after a seek by bytes, everything before the packet that fixes the timeline (the
  // first key picture, or without pictures the first sound) has no known time.
  bool ShiftTimestamps(AVPacket* p) {
    const AVStream* st = ic->streams[p->stream_index];
    const AVMediaType type = st->codecpar->codec_type;
    const bool timed = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
    const AVRational us{1, AV_TIME_BASE};
    if (rebase_to) {
      const AVStream* anchor = vdec ? VideoSt() : AudioSt();
      if (st != anchor || (p->pts == AV_NOPTS_VALUE && p->dts == AV_NOPTS_VALUE) ||
          (vdec && !(p->flags & AV_PKT_FLAG_KEY)))
        return false;
      const int64_t raw = av_rescale_q(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, st->time_base, us);
      ts_offset = static_cast<int64_t>(std::llround((*rebase_to + StartTime()) * AV_TIME_BASE)) - raw;
      rebase_to.reset();
    }
    auto shift = [&](int64_t delta_us) {
      const int64_t delta = av_rescale_q(delta_us, us, st->time_base);
      if (p->pts != AV_NOPTS_VALUE) p->pts += delta;
      if (p->dts != AV_NOPTS_VALUE) p->dts += delta;
    };
    if (ts_offset != 0) shift(ts_offset);
    if (!ts_discont || !timed || p->dts == AV_NOPTS_VALUE) return true;
    const auto index = static_cast<size_t>(p->stream_index);
    if (index >= last_dts.size()) {  // a stream found after the input was opened
      last_dts.resize(index + 1, AV_NOPTS_VALUE);
      next_dts.resize(index + 1, AV_NOPTS_VALUE);
    }
    int64_t dts = av_rescale_q(p->dts, st->time_base, us);
    if (last_dts[index] != AV_NOPTS_VALUE) {
      const int64_t delta = dts - next_dts[index];
      if (dts < last_dts[index] || delta > jump_limit) {
        ts_offset -= delta;
        shift(-delta);
        dts -= delta;
      }
    }
    int64_t length = p->duration > 0 ? av_rescale_q(p->duration, st->time_base, us) : 0;
    if (length == 0 && type == AVMEDIA_TYPE_VIDEO) {
      const AVRational rate = av_guess_frame_rate(ic.get(), const_cast<AVStream*>(st), nullptr);
      if (rate.num > 0 && rate.den > 0) length = av_rescale_q(1, av_inv_q(rate), us);
    }
    last_dts[index] = dts;
    next_dts[index] = dts + length;
    return true;
  }

  void FlushDecoders() {
    if (vdec) avcodec_flush_buffers(vdec.get());
    if (adec) avcodec_flush_buffers(adec.get());
    if (sdec) avcodec_flush_buffers(sdec.get());
    InitPtsCorrection(pts_ctx);
  }

  // Seeks the input to cur_start within its pass. A seek forward may not land before the previous
  // position, a backward one not after it; equal positions allow ±2 µs; a re-decoding seek lands
  // at or before its target. The bounds are on the same timeline as the target (the input's start
  // time included).
  void SeekFile() {
    if (duration <= 0) return;
    int64_t cur, prev;
    bool redecode;
    {
      std::lock_guard lock(mu);
      loop_index = cur_start / duration;
      cur = cur_start % duration;
      prev = prev_start % duration;
      redecode = std::exchange(seek_redecode, false);
    }
    ForgetTimestamps();
    ts_offset = 0;
    if (byte_seek) {
      SeekBytes(static_cast<double>(cur) / kUnitsPerSecond);
      return;
    }
    const int64_t origin = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    const int64_t prev_us = prev / 10 + origin;
    SeekRange r;
    r.target = cur / 10 + origin;
    if (redecode) {
      r.min = std::numeric_limits<int64_t>::min();
      r.max = r.target;
    } else if (cur > prev) {
      r.min = prev_us + 2;
      r.max = std::numeric_limits<int64_t>::max();
    } else if (cur < prev) {
      r.min = std::numeric_limits<int64_t>::min();
      r.max = prev_us - 2;
    } else {
      r.min = prev_us - 2;
      r.max = prev_us + 2;
    }
    r.target = std::clamp(r.target, r.min, r.max);
    {
      std::lock_guard lock(mu);
      last_seek = r;
    }
    if (avformat_seek_file(ic.get(), -1, r.min, r.target, r.max, 0) < 0)
      av_log(nullptr, AV_LOG_WARNING, "preview: could not seek to %.3f s\n", static_cast<double>(cur) / kUnitsPerSecond);
    if (ic->pb) ic->pb->eof_reached = 0;
  }

  // Seeks by bytes to `seconds` of the pass; see byte_seek.
  void SeekBytes(double seconds) {
    double base = seconds;
    int64_t pos = 0;
    const auto mark = std::find_if(marks.rbegin(), marks.rend(), [&](const TByteStream::TimeMark& m) { return m.seconds <= seconds; });
    if (mark != marks.rend()) {
      base = mark->seconds;
      pos = mark->offset;
    } else {
      const double whole = static_cast<double>(duration) / kUnitsPerSecond;
      pos = static_cast<int64_t>(static_cast<double>(byte_size) * std::clamp(seconds / whole, 0.0, 1.0));
    }
    {
      std::lock_guard lock(mu);
      last_seek.reset();
    }
    if (av_seek_frame(ic.get(), -1, pos, AVSEEK_FLAG_BYTE) < 0)
      av_log(nullptr, AV_LOG_WARNING, "preview: could not seek to byte %lld\n", static_cast<long long>(pos));
    if (ic->pb) ic->pb->eof_reached = 0;
    rebase_to = base;
  }
};

// ---- construction ----

TFFPushSource::TFFPushSource() : s_(std::make_unique<State>()) {
  LoadAVLibs();
  if (!s_->pkt || !s_->frame || !s_->filtered) throw Error("no memory");
}

TFFPushSource::~TFFPushSource() {
  {
    std::lock_guard lock(s_->mu);
    s_->terminated = true;
  }
  s_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TFFPushSource::Load(const std::string& name) {
  State& s = *s_;
  if (s.ic) FailAssertion("FFPushSource", "Load called twice");
  AVFormatContext* raw = nullptr;
  int ret = OpenMediaInput(&raw, name, nullptr, nullptr);
  if (ret < 0) throw Error(fmt::format("Could not open file:{}", name), AvErrorText(ret));
  InputFormatPtr ic(raw);
  // Inputs without a header (program streams, DVD titles) need a longer look to find all streams.
  if (ic->ctx_flags & AVFMTCTX_NOHEADER) {
    ic->probesize *= 10;
    ic->max_analyze_duration = (ic->max_analyze_duration > 0 ? ic->max_analyze_duration : 5 * AV_TIME_BASE) * 10;
  }
  ret = avformat_find_stream_info(ic.get(), nullptr);
  if (ret < 0) throw Error(fmt::format("Could not find stream parameters of {}", name), AvErrorText(ret));
  ApplyStreamDetails(ic.get(), name);
  if (ic->pb) ic->pb->eof_reached = 0;

  s.rgb = rgb_output_;
  s.loop_count = loop_count_;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVMediaType type = ic->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && !(ic->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
      s.video_list.push_back(static_cast<int>(i));
    else if (type == AVMEDIA_TYPE_AUDIO && !disable_audio_)
      s.audio_list.push_back(static_cast<int>(i));
    else if (type == AVMEDIA_TYPE_SUBTITLE)
      s.sub_list.push_back(static_cast<int>(i));
  }
  if (s.video_list.empty() && s.audio_list.empty())
    throw Error(fmt::format("{} has neither a video nor an audio stream", name));
  s.ic = std::move(ic);
  auto pick = [](int& pos, const std::vector<int>& list) { pos = list.empty() ? -1 : std::clamp(pos, 0, static_cast<int>(list.size()) - 1); };
  pick(s.video_pos, s.video_list);
  pick(s.audio_pos, s.audio_list);
  pick(s.sub_pos, s.sub_list);

  try {
    if (AVStream* st = s.VideoSt()) {
      s.vdec = OpenDecoder(st);
      if (AVStream* sub = s.SubSt()) {
        try {
          s.sdec = OpenDecoder(sub);
        } catch (const Error&) {
          s.sub_pos = -1;  // subtitles are an extra: the preview plays without them
        }
      }
    }
    if (AVStream* st = s.AudioSt()) {
      s.adec = OpenDecoder(st);
      s.out_rate = s.adec->sample_rate;
      s.out_channels = s.adec->ch_layout.nb_channels == 1 ? 1 : 2;
    }
    if (s.vdec) s.BuildChain(video_filters_, s.vdec->width, s.vdec->height, s.vdec->pix_fmt);
  } catch (...) {
    s.vdec.reset();
    s.adec.reset();
    s.sdec.reset();
    s.chain.reset();
    s.ic.reset();
    s.video_list.clear();
    s.audio_list.clear();
    s.sub_list.clear();
    throw;
  }
  s.duration = s.ic->duration != AV_NOPTS_VALUE && s.ic->duration > 0 ? s.ic->duration * 10 : 0;
  // A program stream's length is only estimated from its bit rate; a disc title knows its own.
  // Its timestamps are of no use for seeking either (they restart at every chapter): it is sought
  // by bytes.
  if (const auto stream = StreamFromUrl(name); stream && stream->PlayingSeconds() > 0) {
    s.duration = static_cast<int64_t>(stream->PlayingSeconds() * kUnitsPerSecond);
    s.byte_size = s.ic->pb ? avio_size(s.ic->pb) : -1;
    s.byte_seek = s.byte_size > 0;
    s.marks = stream->TimeMarks();
  }
  s.ts_discont = (s.ic->iformat->flags & AVFMT_TS_DISCONT) != 0;
  s.jump_limit = static_cast<int64_t>(TAVConvertOptions().DtsDeltaThreshold() * AV_TIME_BASE);
  s.last_dts.assign(s.ic->nb_streams, AV_NOPTS_VALUE);
  s.next_dts.assign(s.ic->nb_streams, AV_NOPTS_VALUE);
  InitPtsCorrection(s.pts_ctx);
  file_ = name;
  thread_ = std::thread([this] { DecodeLoop(); });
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
        s.wake.wait(lock, [&] {
          return s.terminated || s.seek_request || (!s.end_reached && !(s.VideoFull() && s.AudioFull()));
        });
        if (s.terminated) break;
        seek = s.seek_request;
      }
      if (seek) {
        std::lock_guard stream(s.stream_mu);
        s.SeekFile();
        s.FlushDecoders();
        std::lock_guard lock(s.mu);
        s.pictures.clear();
        s.subtitles.clear();
        s.audio.clear();
        s.video_disc = s.audio_disc = true;
        s.end_reached = false;
        s.seek_request = false;
        s.seek_done.notify_all();
        continue;
      }

      std::lock_guard stream(s.stream_mu);
      const std::string filters = video_filters_;
      AVPacket* pkt = s.pkt.get();
      const int ret = av_read_frame(s.ic.get(), pkt);
      if (ret < 0) {
        // The end of a pass: what the decoders hold comes out, then the next pass or the end.
        s.DrainDecoders(filters);
        bool ended = false;
        {
          std::lock_guard lock(s.mu);
          if (s.loop_index + 1 < s.loop_count && s.duration > 0) {
            s.prev_start = s.cur_start;
            s.cur_start = s.duration * (s.loop_index + 1);
          } else {
            s.end_reached = true;
            ended = true;
          }
        }
        if (ended)
          s.Notify();
        else
          s.SeekFile();
        continue;
      }
      if (!s.ShiftTimestamps(pkt)) {
        av_packet_unref(pkt);
        continue;
      }
      if (s.vdec && pkt->stream_index == s.video_list[s.video_pos]) {
        avcodec_send_packet(s.vdec.get(), pkt);  // a damaged packet is skipped; pictures may still be ready
        s.ReceivePictures(filters);
      } else if (s.adec && pkt->stream_index == s.audio_list[s.audio_pos]) {
        if (avcodec_send_packet(s.adec.get(), pkt) >= 0) s.ReceiveSound();
      } else if (s.sdec && pkt->stream_index == s.sub_list[s.sub_pos]) {
        s.DecodeSubtitle(pkt);
      }
      av_packet_unref(pkt);
    }
  } catch (const std::exception& e) {
    std::function<void(const std::string&)> cb;
    {
      std::lock_guard lock(s.mu);
      s.error = e.what();
      s.end_reached = true;
      cb = s.on_error;
    }
    if (cb) cb(e.what());
  }
  std::lock_guard lock(s.mu);
  s.thread_done = true;
  s.seek_done.notify_all();
}

// ---- IAVConfig ----

bool TFFPushSource::HasVideo() const { return !s_->video_list.empty(); }
bool TFFPushSource::HasAudio() const { return !s_->audio_list.empty() && !disable_audio_; }
bool TFFPushSource::HasSubtitle() const { return !s_->sub_list.empty(); }
int TFFPushSource::AudioStreamCount() const { return static_cast<int>(s_->audio_list.size()); }
int TFFPushSource::VideoStreamCount() const { return static_cast<int>(s_->video_list.size()); }
int TFFPushSource::SubtitleStreamCount() const { return static_cast<int>(s_->sub_list.size()); }

int TFFPushSource::VideoWidth() const {
  std::lock_guard lock(s_->stream_mu);
  if (s_->chain) return s_->chain->OutWidth();
  return s_->vdec ? s_->vdec->width : 0;
}

int TFFPushSource::VideoHeight() const {
  std::lock_guard lock(s_->stream_mu);
  if (s_->chain) return s_->chain->OutHeight();
  return s_->vdec ? s_->vdec->height : 0;
}

void TFFPushSource::SetVideoFilters(const std::string& text) {
  State& s = *s_;
  if (!thread_.joinable() || !s.vdec) {
    video_filters_ = text;
    return;
  }
  std::optional<double> resume;
  {
    std::lock_guard stream(s.stream_mu);
    video_filters_ = text;
    {
      std::lock_guard lock(s.mu);
      if (!s.pictures.empty()) resume = s.pictures.front().start;
      s.pictures.clear();
      s.video_disc = true;
    }
    s.BuildChain(text, s.chain_w, s.chain_h, s.chain_fmt);
  }
  s.wake.notify_all();
  // The pictures dropped are decoded again, through the new chain, from a key picture at or
  // before the first of them (a forward seek's rule would skip to the next key picture).
  if (resume) SeekTo(*resume, true);
}

void TFFPushSource::SetDisableAudio(bool disable) { disable_audio_ = disable; }

void TFFPushSource::SetOnBuffer(TFFOnBufferEvent event) {
  std::lock_guard lock(s_->mu);
  s_->on_buffer = std::move(event);
}

void TFFPushSource::SetOnAudioBuffer(TFFOnAudioBufferEvent event) {
  std::lock_guard lock(s_->mu);
  s_->on_audio = std::move(event);
}

void TFFPushSource::SetOnQueued(std::function<void()> event) {
  std::lock_guard lock(s_->mu);
  s_->on_queued = std::move(event);
}

void TFFPushSource::SetOnError(std::function<void(const std::string&)> event) {
  std::lock_guard lock(s_->mu);
  s_->on_error = std::move(event);
}

void TFFPushSource::SetLoopCount(int count) {
  if (count < 1) throw Error("Loop count must be larger than 0");
  loop_count_ = count;
}

void TFFPushSource::SetRGBOutput(bool rgb) { rgb_output_ = rgb; }

int TFFPushSource::AudioStream() const {
  std::lock_guard lock(s_->mu);
  return s_->audio_pos;
}
int TFFPushSource::VideoStream() const {
  std::lock_guard lock(s_->mu);
  return s_->video_pos;
}
int TFFPushSource::SubtitleStream() const {
  std::lock_guard lock(s_->mu);
  return s_->sub_pos;
}
int TFFPushSource::AudioSampleRate() const { return s_->adec ? s_->out_rate : 0; }
int TFFPushSource::AudioChannels() const { return s_->adec ? s_->out_channels : 0; }

void TFFPushSource::SetAudioStream(int position) {
  State& s = *s_;
  if (position < 0 || position >= static_cast<int>(s.audio_list.size()) || position == s.audio_pos) return;
  {
    std::lock_guard stream(s.stream_mu);
    CodecContextPtr dec = OpenDecoder(s.ic->streams[s.audio_list[position]]);
    std::lock_guard lock(s.mu);
    s.audio_pos = position;
    s.adec = std::move(dec);
    s.out_rate = s.adec->sample_rate;
    s.out_channels = s.adec->ch_layout.nb_channels == 1 ? 1 : 2;
    s.swr.reset();
    s.audio.clear();
    s.audio_disc = true;
  }
  s.wake.notify_all();
}

void TFFPushSource::SetVideoStream(int position) {
  State& s = *s_;
  if (position < 0 || position >= static_cast<int>(s.video_list.size()) || position == s.video_pos) return;
  {
    std::lock_guard stream(s.stream_mu);
    AVStream* st = s.ic->streams[s.video_list[position]];
    CodecContextPtr dec = OpenDecoder(st);
    {
      std::lock_guard lock(s.mu);
      s.video_pos = position;
      s.vdec = std::move(dec);
      s.pictures.clear();
      s.subtitles.clear();
      s.video_disc = true;
    }
    InitPtsCorrection(s.pts_ctx);
    s.BuildChain(video_filters_, s.vdec->width, s.vdec->height, s.vdec->pix_fmt);
  }
  s.wake.notify_all();
}

void TFFPushSource::SetSubtitleStream(int position) {
  State& s = *s_;
  if (position < 0 || position >= static_cast<int>(s.sub_list.size()) || position == s.sub_pos) return;
  {
    std::lock_guard stream(s.stream_mu);
    CodecContextPtr dec = s.vdec ? OpenDecoder(s.ic->streams[s.sub_list[position]]) : nullptr;
    std::lock_guard lock(s.mu);
    s.sub_pos = position;
    s.sdec = std::move(dec);
    s.subtitles.clear();
  }
  s.wake.notify_all();
}

// ---- the sinks' side ----

std::optional<double> TFFPushSource::PeekPictureTime() const {
  std::lock_guard lock(s_->mu);
  if (s_->pictures.empty()) return std::nullopt;
  return s_->pictures.front().start;
}

std::optional<TPreviewPicture> TFFPushSource::TakePicture() {
  State& s = *s_;
  TPreviewPicture pic;
  TFFOnBufferEvent cb;
  {
    std::lock_guard lock(s.mu);
    if (s.pictures.empty()) return std::nullopt;
    QueuedPicture q = std::move(s.pictures.front());
    s.pictures.pop_front();
    AVFrame* f = q.frame.get();
    // Bitmap subtitles showing at the picture's time are drawn on it; expired ones are dropped.
    bool drawn = false;
    for (auto it = s.subtitles.begin(); it != s.subtitles.end();) {
      if (it->End() < q.start) {
        it = s.subtitles.erase(it);
        continue;
      }
      if (it->Start() > q.start) break;
      if (!drawn) {
        if (av_frame_make_writable(f) < 0) break;
        drawn = true;
      }
      for (unsigned i = 0; i < it->Sub().num_rects; ++i) DrawRect(*it->Sub().rects[i], f);
      ++it;
    }
    pic.format = f->format == AV_PIX_FMT_BGRA ? TPreviewPicture::Format::Bgra : TPreviewPicture::Format::Yuv420p;
    pic.width = f->width;
    pic.height = f->height;
    for (int i = 0; i < 3; ++i) {
      pic.planes[i] = f->data[i];
      pic.strides[i] = f->linesize[i];
    }
    if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0) {
      pic.sar_num = f->sample_aspect_ratio.num;
      pic.sar_den = f->sample_aspect_ratio.den;
    }
    pic.start = q.start;
    pic.stop = q.stop;
    pic.discontinuity = std::exchange(s.video_disc, false);
    pic.owner = std::shared_ptr<const AVFrame>(q.frame.release(), FrameDeleter());
    cb = s.on_buffer;
  }
  s.wake.notify_all();
  if (cb) cb(pic);
  return pic;
}

std::optional<double> TFFPushSource::PeekAudioTime() const {
  std::lock_guard lock(s_->mu);
  if (s_->audio.empty()) return std::nullopt;
  return s_->audio.front().start;
}

std::optional<TPreviewAudio> TFFPushSource::TakeAudio(size_t max_bytes) {
  State& s = *s_;
  TPreviewAudio out;
  TFFOnAudioBufferEvent cb;
  {
    std::lock_guard lock(s.mu);
    if (s.audio.empty()) return std::nullopt;
    AudioPiece& q = s.audio.front();
    out.sample_rate = s.out_rate;
    out.channels = s.out_channels;
    out.start = q.start;
    const size_t frame_values = static_cast<size_t>(s.out_channels);
    const size_t left = q.samples->size() - q.offset;
    size_t take = left;
    if (max_bytes > 0) take = std::min(left, std::max<size_t>(max_bytes / (2 * frame_values), 1) * frame_values);
    if (q.offset == 0 && take == left) {
      out.samples = std::move(q.samples);
      s.audio.pop_front();
    } else {
      const auto first = q.samples->begin() + static_cast<std::ptrdiff_t>(q.offset);
      out.samples = std::make_shared<const std::vector<int16_t>>(first, first + static_cast<std::ptrdiff_t>(take));
      q.offset += take;
      q.start += static_cast<double>(take / frame_values) / s.out_rate;
      if (q.offset >= q.samples->size()) s.audio.pop_front();
    }
    out.stop = out.start + static_cast<double>(out.FrameCount()) / out.sample_rate;
    out.discontinuity = std::exchange(s.audio_disc, false);
    cb = s.on_audio;
  }
  s.wake.notify_all();
  if (cb) cb(out);
  return out;
}

size_t TFFPushSource::QueuedPictures() const {
  std::lock_guard lock(s_->mu);
  return s_->pictures.size();
}

size_t TFFPushSource::QueuedAudio() const {
  std::lock_guard lock(s_->mu);
  return s_->audio.size();
}

bool TFFPushSource::AtEnd() const {
  std::lock_guard lock(s_->mu);
  return s_->end_reached && s_->pictures.empty() && s_->audio.empty();
}

std::string TFFPushSource::LastError() const {
  std::lock_guard lock(s_->mu);
  return s_->error;
}

// ---- seeking ----

double TFFPushSource::Duration() const {
  return static_cast<double>(s_->duration * s_->loop_count) / kUnitsPerSecond;
}

double TFFPushSource::CurrentStart() const {
  std::lock_guard lock(s_->mu);
  return static_cast<double>(s_->cur_start) / kUnitsPerSecond;
}

void TFFPushSource::Seek(double seconds) { SeekTo(seconds, false); }

void TFFPushSource::SeekTo(double seconds, bool redecode) {
  State& s = *s_;
  if (!thread_.joinable()) return;
  const int64_t total = s.duration * s.loop_count;
  int64_t units = std::isfinite(seconds) ? static_cast<int64_t>(std::nearbyint(seconds * kUnitsPerSecond)) : 0;
  units = std::clamp<int64_t>(units, 0, std::max<int64_t>(total - 1, 0));
  std::unique_lock lock(s.mu);
  if (s.thread_done) return;
  s.prev_start = s.cur_start;
  s.cur_start = units;
  s.skip_before = static_cast<double>(units) / kUnitsPerSecond;
  s.seek_redecode = redecode;
  s.seek_request = true;
  s.wake.notify_all();
  s.seek_done.wait(lock, [&] { return !s.seek_request || s.thread_done; });
}

std::optional<TFFPushSource::SeekRange> TFFPushSource::LastSeekRange() const {
  std::lock_guard lock(s_->mu);
  return s_->last_seek;
}

}  // namespace tidefin
