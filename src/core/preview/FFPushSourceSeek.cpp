// Seeking the preview source: the caller's request and the decoding thread's seek of the input.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "preview/FFPushSourceState.h"

namespace tidefin {

void TFFPushSource::State::SeekFile() {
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
    av_log(nullptr, AV_LOG_WARNING, "preview: could not seek to %.3f s\n",
           static_cast<double>(cur) / kUnitsPerSecond);
  if (ic->pb) ic->pb->eof_reached = 0;
}

void TFFPushSource::State::SeekBytes(double seconds) {
  double base = seconds;
  int64_t pos = 0;
  const auto mark = std::find_if(marks.rbegin(), marks.rend(), [&](const TByteStream::TimeMark& m) {
    return m.seconds <= seconds;
  });
  if (mark != marks.rend()) {
    base = mark->seconds;
    pos = mark->offset;
  } else {
    const double whole = static_cast<double>(duration) / kUnitsPerSecond;
    pos = static_cast<int64_t>(static_cast<double>(byte_size) *
                               std::clamp(seconds / whole, 0.0, 1.0));
  }
  {
    std::lock_guard lock(mu);
    last_seek.reset();
  }
  if (av_seek_frame(ic.get(), -1, pos, AVSEEK_FLAG_BYTE) < 0)
    av_log(nullptr, AV_LOG_WARNING, "preview: could not seek to byte %lld\n",
           static_cast<long long>(pos));
  if (ic->pb) ic->pb->eof_reached = 0;
  rebase_to = base;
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
  int64_t units =
      std::isfinite(seconds) ? static_cast<int64_t>(std::nearbyint(seconds * kUnitsPerSecond)) : 0;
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
