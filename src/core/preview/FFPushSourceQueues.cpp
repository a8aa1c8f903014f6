// The preview source's sample queues as the sinks see them: pictures (with the bitmap subtitles due
// at their time blended in) and sound, taken in order.
#include <algorithm>
#include <cmath>
#include <utility>

#include "preview/FFPushSourceState.h"

namespace tidefin {

namespace {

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
  return {a, ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
          ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

// Integer weighted average: alpha 255 gives `value`, 0 keeps `old`; old 0, value 255, alpha 128
// gives 128.
uint8_t Blend(int old, int value, int alpha) {
  return static_cast<uint8_t>((old * (255 - alpha) + value * alpha) / 255);
}

// Draws a bitmap subtitle rectangle onto a writable picture, clipped to it.
void DrawRect(const AVSubtitleRect& rect, AVFrame* pic) {
  // rect.data[0] holds one palette index per pixel and rect.data[1] the 0xAARRGGBB palette; rects
  // without both (text subtitles) are skipped.
  if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1]) return;
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  const bool yuv = pic->format == AV_PIX_FMT_YUV420P;
  // Clip the rect to the picture; a rect lying wholly outside leaves it untouched.
  const int x0 = std::max(rect.x, 0);
  const int y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.w, pic->width);
  const int y1 = std::min(rect.y + rect.h, pic->height);
  if (x0 >= x1 || y0 >= y1) return;
  auto colour_at = [&](int x, int y) {
    const int index = rect.data[0][(y - rect.y) * rect.linesize[0] + (x - rect.x)];
    // An index past the palette takes its last entry, and an empty palette takes entry 0.
    return PaletteColour(palette[std::min(index, std::max(rect.nb_colors - 1, 0))], yuv);
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Colour c = colour_at(x, y);
      if (yuv) {
        // This pass blends only luma; the half-size chroma planes are blended below.
        uint8_t* p = pic->data[0] + y * pic->linesize[0] + x;
        *p = Blend(*p, c.c0, c.a);
      } else {
        // Four bytes a pixel; the picture's own alpha byte p[3] is left as it was.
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
      // The summed alpha is divided by 4 even when fewer pixels fall inside, so two opaque pixels
      // (510) blend at 127, about half strength; u / alpha and v / alpha are the alpha-weighted
      // means.
      if (alpha == 0) continue;
      uint8_t* pu = pic->data[1] + cy * pic->linesize[1] + cx;
      uint8_t* pv = pic->data[2] + cy * pic->linesize[2] + cx;
      *pu = Blend(*pu, u / alpha, alpha / 4);
      *pv = Blend(*pv, v / alpha, alpha / 4);
    }
  }
}

}  // namespace

// Called with mu held. A piece ending at or before `seconds` is dropped whole; one straddling it
// is cut by whole frames, e.g. start 1.0, seconds 1.01, 48000 Hz cuts 480 frames and moves start
// to 1.01. Channels are taken as at least 1.
void TFFPushSource::State::DropSoundBefore(double seconds) {
  const auto channels = static_cast<size_t>(std::max(out_channels, 1));
  while (!audio.empty()) {
    AudioPiece& a = audio.front();
    const size_t left = (a.samples->size() - a.offset) / channels;
    if (a.start + static_cast<double>(left) / out_rate <= seconds) {
      audio.pop_front();
      continue;
    }
    if (a.start < seconds) {
      const auto cut =
          std::min(left, static_cast<size_t>(std::llround((seconds - a.start) * out_rate)));
      a.offset += cut * channels;
      a.start += static_cast<double>(cut) / out_rate;
    }
    return;
  }
}

// ---- the sinks' side ----

std::optional<double> TFFPushSource::PeekPictureTime() const {
  std::lock_guard lock(s_->mu);
  if (s_->pictures.empty()) return std::nullopt;
  return s_->pictures.front().start;
}

// Pops the front picture under mu, draws the subtitles due at its time and hands the frame to
// `pic.owner`, so the plane pointers stay valid while a copy of `pic` lives. The callback runs
// after mu is released, and `wake` lets the decoding thread refill the queue.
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
    // The loop stops at the first subtitle starting after this picture, so expired ones are erased
    // only up to there.
    for (auto it = s.subtitles.begin(); it != s.subtitles.end();) {
      if (it->End() < q.start) {
        it = s.subtitles.erase(it);
        continue;
      }
      if (it->Start() > q.start) break;
      if (!drawn) {
        // Made writable once, before the first draw; if that fails, the picture goes out without
        // subtitles.
        if (av_frame_make_writable(f) < 0) break;
        drawn = true;
      }
      for (unsigned i = 0; i < it->Sub().num_rects; ++i) DrawRect(*it->Sub().rects[i], f);
      ++it;
    }
    pic.format = f->format == AV_PIX_FMT_BGRA ? TPreviewPicture::Format::Bgra
                                              : TPreviewPicture::Format::Yuv420p;
    pic.width = f->width;
    pic.height = f->height;
    for (int i = 0; i < 3; ++i) {
      pic.planes[i] = f->data[i];
      pic.strides[i] = f->linesize[i];
    }
    // A missing or invalid aspect ratio leaves the picture's own default.
    if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0) {
      pic.sar_num = f->sample_aspect_ratio.num;
      pic.sar_den = f->sample_aspect_ratio.den;
    }
    pic.start = q.start;
    pic.stop = q.stop;
    // A discontinuity set by a seek is reported once, on the next picture, then cleared.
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

// `max_bytes` caps the 16-bit values taken to whole frames, at least one: 4096 bytes with 2
// channels gives 1024 frames (2048 values); 0 takes the rest of the front piece.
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
    if (max_bytes > 0)
      take = std::min(left, std::max<size_t>(max_bytes / (2 * frame_values), 1) * frame_values);
    // An untouched piece taken whole is handed over without copying; otherwise the taken part is
    // copied and the piece's offset and start move past it.
    if (q.offset == 0 && take == left) {
      out.samples = std::move(q.samples);
      s.audio.pop_front();
    } else {
      const auto first = q.samples->begin() + static_cast<std::ptrdiff_t>(q.offset);
      out.samples = std::make_shared<const std::vector<int16_t>>(
          first, first + static_cast<std::ptrdiff_t>(take));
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

// Counts queued pictures, not frames.
size_t TFFPushSource::QueuedPictures() const {
  std::lock_guard lock(s_->mu);
  return s_->pictures.size();
}

// Counts queued pieces, not samples.
size_t TFFPushSource::QueuedAudio() const {
  std::lock_guard lock(s_->mu);
  return s_->audio.size();
}

bool TFFPushSource::AtEnd() const {
  std::lock_guard lock(s_->mu);
  // True only once the input's end is reached and both queues have been emptied.
  return s_->end_reached && s_->pictures.empty() && s_->audio.empty();
}

std::string TFFPushSource::LastError() const {
  std::lock_guard lock(s_->mu);
  return s_->error;
}
}  // namespace tidefin
