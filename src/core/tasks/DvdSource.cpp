#include "tasks/DvdSource.h"

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "media/StreamRegistry.h"
#include "sources/DvdDrives.h"
#include "util/Error.h"

namespace tidefin {

namespace {

// The title streams handed to conversions. A stored task names its stream by id, so the object
// stays for the life of the process.
void KeepAlive(const std::shared_ptr<TDvdStream>& stream) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<TDvdStream>> streams;
  std::lock_guard lock(mutex);
  streams.push_back(stream);
}

}  // namespace

std::shared_ptr<TDvdStream> SetDvdSource(TConversionSettings& s, const std::string& path, int title, int angle,
                                         int first, int last) {
  auto stream = std::make_shared<TDvdStream>(path, title, angle, first, last);
  if (angle < 1 || angle > stream->Title().angle_count)
    throw Error(fmt::format("title {} has {} angle(s)", title, stream->Title().angle_count));
  const int id = RegisterStream(stream);
  KeepAlive(stream);
  s.SetSourceFile(StreamUrl(id));
  s.SetSourceType(stDvd);
  s.SetDvdDriver(path);
  s.SetDvdTitle(title);
  s.SetDvdChapter(first);
  s.SetDvdThrough(last);
  s.SetDvdAngle(angle);
  s.SetDvdVolume(GetVolumeLabel(path));
  // The length of the chapters asked for: the stream's own timestamps restart at each cell, so
  // the container cannot tell it. One chapter of unknown length (0) leaves the whole unknown.
  double length = 0;
  const auto& chapters = stream->Title().chapters;
  for (int c = first; c <= last && c <= static_cast<int>(chapters.size()); ++c) {
    const double seconds = chapters[static_cast<size_t>(c - 1)].seconds;
    if (seconds <= 0) {
      length = 0;
      break;
    }
    length += seconds;
  }
  if (length > 0) s.SetDuration(length);
  return stream;
}

}  // namespace tidefin
