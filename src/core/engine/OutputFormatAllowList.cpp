#include "engine/OutputFormatAllowList.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tidefin {

namespace {

// Muxers that write exactly the one file they are given (the picture muxer writes the numbered
// pictures of its pattern), in name order.
constexpr std::array<std::string_view, 75> kOneFileMuxers = {
    "3g2",        "3gp",        "ac3",    "adts",     "aiff",    "amr",    "apng", "asf",  "ass",
    "au",         "avi",        "avm2",   "caf",      "dirac",   "dnxhd",  "dts",  "dv",   "dvd",
    "eac3",       "f4v",        "flac",   "flv",      "g722",    "gif",    "gsm",  "gxf",  "h261",
    "h263",       "h264",       "hevc",   "image2",   "ipod",    "ismv",   "ivf",  "latm", "m4v",
    "matroska",   "mjpeg",      "mlp",    "mmf",      "mov",     "mp2",    "mp3",  "mp4",  "mpeg",
    "mpeg1video", "mpeg2video", "mpegts", "mxf",      "mxf_d10", "nut",    "obu",  "oga",  "ogg",
    "ogv",        "opus",       "psp",    "rawvideo", "rm",      "smjpeg", "sox",  "spx",  "srt",
    "svcd",       "swf",        "truehd", "tta",      "vc1",     "vcd",    "vob",  "voc",  "w64",
    "wav",        "webm",       "wv",
};

// Muxers whose refusal is worth a reason of its own.
struct Known {
  std::string_view name;
  const char* does;
};
constexpr Known kKnownRefusals[] = {
    {"tee", "writes several outputs of its own choosing"},
    {"segment", "writes segment files and a list beside the target"},
    {"stream_segment", "writes segment files beside the target"},
    {"hls", "writes segment files and a playlist beside the target"},
    {"dash", "writes segment files and a manifest beside the target"},
    {"smoothstreaming", "writes a folder of fragments"},
    {"fifo", "hands the packets to another muxer"},
    {"fifo_test", "is a test of the fifo muxer"},
    {"rtp", "sends a network stream"},
    {"rtp_mpegts", "sends a network stream"},
    {"rtsp", "sends a network stream"},
    {"null", "writes nothing"},
};

}  // namespace

bool AllowedOutputFormat(std::string_view name) {
  return std::binary_search(kOneFileMuxers.begin(), kOneFileMuxers.end(), name);
}

std::optional<std::string> RefusedOutputFormat(const AVOutputFormat* format) {
  if (!format || !format->name) return std::string("no output format was found");
  // A muxer with several names lists them with commas ("stream_segment,ssegment"): the first one
  // is its own.
  std::string_view name = format->name;
  name = name.substr(0, name.find(','));
  if (AllowedOutputFormat(name)) return std::nullopt;
  for (const Known& k : kKnownRefusals)
    if (k.name == name) return fmt::format("{} {}, not one local file", name, k.does);
  if (name.ends_with("pipe"))
    return fmt::format("{} writes a stream for a pipe, not one local file", name);
  return fmt::format("{} is not one of the output formats that write one local file", name);
}

}  // namespace tidefin
