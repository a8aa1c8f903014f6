/*
 * PreviewPlayer drains a push source into a PreviewTaken and sleeps on a counter that the source's
 * queue callback bumps under a shared mutex. PixelValue and Spread read single pixels and pixel
 * ranges for checking pictures.
 */
#include "PreviewPlayback.h"

#include <algorithm>

namespace tidefin::test {

PreviewPlayer::PreviewPlayer(TFFPushSource& source) : source_(source) {
  // The lambda captures the shared_ptr by value, so the Signal outlives the player for as long as
  // the source keeps the callback.
  source_.SetOnQueued([signal = signal_] {
    {
      std::lock_guard lock(signal->mu);
      ++signal->count;
    }
    signal->cv.notify_all();
  });
}

PreviewTaken PreviewPlayer::Take(size_t max_pictures, std::chrono::milliseconds timeout) {
  PreviewTaken taken;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (taken.pictures.size() < max_pictures && std::chrono::steady_clock::now() < deadline) {
    size_t seen;
    {
      std::lock_guard lock(signal_->mu);
      // The count is read before draining, so anything queued after the drain changes it and the
      // wait below returns at once instead of missing that notification.
      seen = signal_->count;
    }
    bool any = false;
    while (auto a = source_.TakeAudio()) {
      taken.audio.push_back(std::move(*a));
      any = true;
    }
    if (auto p = source_.TakePicture()) {
      taken.pictures.push_back(std::move(*p));
      continue;
    }
    if (any) continue;
    if (source_.AtEnd()) {
      taken.ended = true;
      break;
    }
    std::unique_lock lock(signal_->mu);
    // Waits at most 200 ms at a time, so the source is checked again even when no signal comes.
    signal_->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(200)),
                   [&] { return signal_->count != seen; });
  }
  return taken;
}

bool PreviewPlayer::WaitForPicture(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The mutex is held while peeking, so the callback can bump the count only while wait_until has
  // released it, and no notification falls between the peek and the wait.
  std::unique_lock lock(signal_->mu);
  while (!source_.PeekPictureTime()) {
    if (signal_->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline)
      return source_.PeekPictureTime().has_value();
  }
  return true;
}

int PixelValue(const TPreviewPicture& p, int x, int y) {
  // Bgra holds B, G, R, A per pixel, so +1 is green. Other formats are read as one byte per pixel
  // in the first plane. There is no bounds check, so x and y must lie inside the picture.
  if (p.format == TPreviewPicture::Format::Bgra) return p.planes[0][y * p.strides[0] + 4 * x + 1];
  return p.planes[0][y * p.strides[0] + x];
}

int Spread(const TPreviewPicture& p, int x, int y, int w, int h) {
  // With w or h at zero the loops never run and the result is 0 − 255 = −255.
  int lo = 255, hi = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      const int v = PixelValue(p, i, j);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  return hi - lo;
}

}  // namespace tidefin::test
