#pragma once
// A short description of a media file's container and streams, as the library reads it.
#include <string>
#include <vector>

namespace tidefin {

struct MediaStreamInfo {
  std::string type;   // "video", "audio", "subtitle", "data", "attachment"
  std::string codec;  // codec short name
  int width = 0;
  int height = 0;
  double frame_rate = 0;
  int sample_rate = 0;
  int channels = 0;
  int64_t bit_rate = 0;
  double duration = 0;  // seconds, 0 when unknown
};

struct MediaFileInfo {
  std::string format;  // container short name
  double duration = 0; // seconds
  int64_t bit_rate = 0;
  int64_t size = 0;
  std::vector<MediaStreamInfo> streams;
  int chapters = 0;
};

// Raises Error with the library's reason when the file cannot be read.
MediaFileInfo ReadMediaInfo(const std::string& path);
std::string DescribeMedia(const MediaFileInfo& info);

}  // namespace tidefin
