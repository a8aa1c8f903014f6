/*
 * Turns a picture file name into the image muxer's numbered pattern, escaping every literal '%'.
 */
#include "ImageSequence.h"

#include <cctype>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tidefin {

std::string LiteralInPattern(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool ImageSequencePattern(const std::string& name, std::string& pattern, int& start_number) {
  // A name that already holds a frame-number pattern is used as it stands.
  if (av_filename_number_test(name.c_str())) return false;
  const size_t slash = name.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder, so the digits are sought at the name's end.
  if (dot == std::string::npos || dot < base) dot = name.size();
  size_t first = dot;
  while (first > base && std::isdigit(static_cast<unsigned char>(name[first - 1]))) --first;
  const size_t digits = dot - first;
  // Up to nine digits always fit stoi's int.
  if (digits == 0 || digits > 9) return false;
  start_number = std::stoi(name.substr(first, digits));
  // "clip001.jpg" gives "%03d", pattern "clip%03d.jpg", start 1; "clip1.jpg" gives "clip%d.jpg".
  const std::string width = name[first] == '0' && digits > 1 ? fmt::format("0{}", digits) : std::string();
  pattern = LiteralInPattern(name.substr(0, first)) + "%" + width + "d" +
            LiteralInPattern(name.substr(dot));
  return true;
}

}  // namespace tidefin
