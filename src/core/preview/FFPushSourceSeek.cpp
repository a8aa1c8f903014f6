// Seeking the preview source: the caller's request and the decoding thread's seek of the input.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
}

#include "preview/FFPushSourceState.h"
#include "util/Error.h"

namespace tidefin {

namespace {
// Without an index to tell where key pictures lie, a seek up to this far ahead of what is decoded
// (seconds) decodes on instead of seeking.
constexpr double kShortestSeek = 1.0;
}  // namespace

bool TFFPushSource::State::DecodeOnTo(double target) {
  if (!vdec || !decoded_to || duration <= 0 || cur_start / duration != loop_index) return false;
  {
    std::lock_guard lock(mu);
    if (end_reached) return false;
    // The sound must still hold the target: the player may already have taken sound beyond it,
    // and decoding on would then start the sound late.
    if (adec && (audio.empty() || audio.front().start > target + kSameTime)) return false;
    // The picture due at the target is decoded and waiting in the queue.
    if (*decoded_to > target + kSameTime)
      return !pictures.empty() && pictures.front().start <= target + kSameTime;
  }
  // Everything decoded lies before the target: decoding on reaches it. That is cheaper than a
  // seek unless the input's index knows a key picture between the decoder and the target.
  const AVStream* st = VideoSt();
  if (!byte_seek && ts_offset == 0 && last_key_dts != AV_NOPTS_VALUE) {
    const double in_pass = target - LoopOffset() + StartTime();
    const int64_t ts = av_rescale_q(static_cast<int64_t>(std::llround(in_pass * AV_TIME_BASE)),
                                    AVRational{1, AV_TIME_BASE}, st->time_base);
    const int i = av_index_search_timestamp(const_cast<AVStream*>(st), ts, AVSEEK_FLAG_BACKWARD);
    if (i >= 0)
      return avformat_index_get_entry(const_cast<AVStream*>(st), i)->timestamp <= last_key_dts;
  }
  // Without an index, a short way is decoded on.
  return target - *decoded_to <= kShortestSeek;
}

void TFFPushSource::State::DoSeek() {
  double target;
  {
    std::lock_guard lock(mu);
    target = skip_before;
  }
  if (DecodeOnTo(target)) {
    // Only what lies before the target goes; the decoders go on where they are.
    std::lock_guard lock(mu);
    while (!pictures.empty() && PictureBeforeTarget(pictures.front().stop)) pictures.pop_front();
    DropSoundBefore(target);
  } else {
    SeekFile();
    FlushDecoders();
    std::lock_guard lock(mu);
    pictures.clear();
    subtitles.clear();
    audio.clear();
  }
  std::lock_guard lock(mu);
  video_disc = audio_disc = true;
  end_reached = false;
  seek_request = false;
  seek_done.notify_all();
}

void TFFPushSource::State::SeekFile() {
  decoded_to.reset();
  last_key_dts = AV_NOPTS_VALUE;
  if (duration <= 0) return;
  int64_t cur;
  {
    std::lock_guard lock(mu);
    loop_index = cur_start / duration;
    cur = cur_start % duration;
  }
  ForgetTimestamps();
  ts_offset = 0;
  if (byte_seek) {
    SeekBytes(static_cast<double>(cur) / kUnitsPerSecond);
    return;
  }
  if (!raw_keys.empty()) {
    // The key picture at or before the target; the pictures are timed by counting from it.
    const double seconds = static_cast<double>(cur) / kUnitsPerSecond;
    const double picture = PictureSeconds();
    auto key = std::upper_bound(raw_keys.begin(), raw_keys.end(), seconds + kSameTime,
                                [&](double t, const RawKey& k) { return t < static_cast<double>(k.picture) * picture; });
    if (key != raw_keys.begin()) --key;
    {
      std::lock_guard lock(mu);
      last_seek.reset();
    }
    if (av_seek_frame(ic.get(), -1, key->pos, AVSEEK_FLAG_BYTE) < 0)
      av_log(nullptr, AV_LOG_WARNING, "preview: could not seek to byte %lld\n", static_cast<long long>(key->pos));
    if (ic->pb) ic->pb->eof_reached = 0;
    video_clock = static_cast<double>(key->picture) * picture;
    return;
  }
  const int64_t origin = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  SeekRange r;
  r.target = cur / 10 + origin;
  r.min = std::numeric_limits<int64_t>::min();
  r.max = r.target;
  {
    std::lock_guard lock(mu);
    last_seek = r;
  }
  // Nothing at or before the target (a first key picture a little after the input's start): the
  // nearest key picture after it.
  if (avformat_seek_file(ic.get(), -1, r.min, r.target, r.max, 0) < 0 &&
      avformat_seek_file(ic.get(), -1, r.min, r.target, std::numeric_limits<int64_t>::max(), 0) < 0)
    av_log(nullptr, AV_LOG_WARNING, "preview: could not seek to %.3f s\n",
           static_cast<double>(cur) / kUnitsPerSecond);
  if (ic->pb) ic->pb->eof_reached = 0;
}

void TFFPushSource::State::MeasureLength() {
  if (!ic->pb || !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL) ||
      !(ic->iformat->flags & AVFMT_GENERIC_INDEX))
    return;
  PacketPtr p = MakePacket();
  if (!p) throw Error("no memory");
  const AVRational us{1, AV_TIME_BASE};
  const AVStream* video = VideoSt();
  int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE, pictures = 0;
  std::vector<RawKey> keys;
  while (av_read_frame(ic.get(), p.get()) >= 0) {
    const AVStream* st = ic->streams[p->stream_index];
    if (st == video) {
      if ((p->flags & AV_PKT_FLAG_KEY) && p->pos >= 0) keys.push_back(RawKey{pictures, p->pos});
      ++pictures;
    }
    const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (ts != AV_NOPTS_VALUE) {
      const int64_t length = p->duration > 0 ? av_rescale_q(p->duration, st->time_base, us) : 0;
      const int64_t at = av_rescale_q(ts, st->time_base, us);
      if (first == AV_NOPTS_VALUE || at < first) first = at;
      if (end == AV_NOPTS_VALUE || at + length > end) end = at + length;
    }
    av_packet_unref(p.get());
  }
  if (end == AV_NOPTS_VALUE && video) {
    // No timestamps at all: the pictures are counted, and a seek goes by the bytes of the key
    // picture before its target (see SeekFile).
    raw_keys = std::move(keys);
    end = static_cast<int64_t>(std::llround(static_cast<double>(pictures) * PictureSeconds() * AV_TIME_BASE));
    first = 0;
  }
  if (!raw_keys.empty() || avformat_seek_file(ic.get(), -1, std::numeric_limits<int64_t>::min(),
                                              first != AV_NOPTS_VALUE ? first : 0,
                                              first != AV_NOPTS_VALUE ? first : 0, 0) < 0)
    av_seek_frame(ic.get(), -1, 0, AVSEEK_FLAG_BYTE);
  ic->pb->eof_reached = 0;
  const int64_t origin = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  if (end != AV_NOPTS_VALUE && end > origin) duration = (end - origin) * 10;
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

void TFFPushSource::Seek(double seconds) {
  State& s = *s_;
  if (!thread_.joinable()) return;
  const int64_t total = s.duration * s.loop_count;
  int64_t units =
      std::isfinite(seconds) ? static_cast<int64_t>(std::nearbyint(seconds * kUnitsPerSecond)) : 0;
  units = std::clamp<int64_t>(units, 0, std::max<int64_t>(total - 1, 0));
  std::unique_lock lock(s.mu);
  if (s.thread_done) return;
  s.cur_start = units;
  s.skip_before = static_cast<double>(units) / kUnitsPerSecond;
  s.seek_request = true;
  s.wake.notify_all();
  s.seek_done.wait(lock, [&] { return !s.seek_request || s.thread_done; });
}

std::optional<TFFPushSource::SeekRange> TFFPushSource::LastSeekRange() const {
  std::lock_guard lock(s_->mu);
  return s_->last_seek;
}

}  // namespace tidefin
