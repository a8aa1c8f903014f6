/*
 * Tells from the start times of an opened input's streams whether the library's wrap correction
 * was misled; streams without a start time, or with timestamps of 63 bits or more, are left out.
 */
#include "media/TimestampWrap.h"

#include <algorithm>

namespace tidefin {

bool WrapCorrectionMisled(const AVFormatContext* ic) {
  if (!ic->iformat || !(ic->iformat->flags & AVFMT_TS_DISCONT)) return false;
  double first = 0, last = 0;
  bool any = false;
  for (unsigned s = 0; s < ic->nb_streams; ++s) {
    const AVStream* st = ic->streams[s];
    if (st->start_time == AV_NOPTS_VALUE || st->pts_wrap_bits >= 63) continue;
    const double t = static_cast<double>(st->start_time) * av_q2d(st->time_base);
    first = any ? std::min(first, t) : t;
    last = any ? std::max(last, t) : t;
    any = true;
  }
  return any && last - first > 3600;
}

}  // namespace tidefin
