/*
 * Gives a task's output length in seconds: the source's length after the start time, capped by the
 * recording time, unless the ended run reports a converted length.
 */
#include "tasks/OutputLength.h"

#include <algorithm>

namespace tidefin {

double WindowDuration(const TAVConverter& c) {
  const TAVConvertOptions& o = c.ConvertOptions();
  const double start = static_cast<double>(std::max<int64_t>(o.StartTime(), 0)) / 1000000.0;
  double window = std::max(c.Duration() - start, 0.0);
  // kInt64Max means no recording limit; times are microseconds, so 2500000 caps the window at 2.5
  // s.
  if (o.RecordingTime() != kInt64Max)
    window = std::min(window, static_cast<double>(o.RecordingTime()) / 1000000.0);
  return window;
}

double OutputDuration(const TAVConverter& c) {
  return c.ConvertedDuration() > 0 ? c.ConvertedDuration() : WindowDuration(c);
}

}  // namespace tidefin
