/*
 * Opens a media file with the library's probing and reads its stream info, then copies container
 * and per-stream fields into a MediaFileInfo. DescribeMedia renders that as a header line, one
 * line per stream and an optional chapter count. Open and probe failures throw Error with the path
 * and the library's message. Once opened, the context is owned by InputFormatPtr, so a throw after
 * that point still closes it.
 */
#include "MediaInfo.h"

#include <fmt/format.h>

#include "media/AvPtr.h"
#include "util/Error.h"

namespace tidefin {

MediaFileInfo ReadMediaInfo(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // On failure avformat_open_input frees the context itself, so no owner is needed yet.
  int ret = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (ret < 0) throw Error(fmt::format("{}: {}", path, AvErrorText(ret)));
  InputFormatPtr ic(raw);
  ret = avformat_find_stream_info(raw, nullptr);
  if (ret < 0) throw Error(fmt::format("{}: {}", path, AvErrorText(ret)));
  MediaFileInfo info;
  info.format = raw->iformat->name;
  // Container duration is in AV_TIME_BASE microseconds: 90500000 becomes 90.5 s, and an unknown or
  // negative value stays 0.
  info.duration = raw->duration > 0 ? raw->duration / 1e6 : 0;
  info.bit_rate = raw->bit_rate;
  // avio_size can return a negative error code, which is stored unchanged.
  info.size = raw->pb ? avio_size(raw->pb) : 0;
  info.chapters = static_cast<int>(raw->nb_chapters);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream* st = raw->streams[i];
    const AVCodecParameters* par = st->codecpar;
    MediaStreamInfo s;
    const char* type = av_get_media_type_string(par->codec_type);
    s.type = type ? type : "unknown";
    s.codec = avcodec_get_name(par->codec_id);
    s.width = par->width;
    s.height = par->height;
    // Avoids dividing by zero when the average frame rate is unknown (0/0).
    s.frame_rate = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate) : 0;
    s.sample_rate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
    s.bit_rate = par->bit_rate;
    // Stream duration is in the stream's own time base: 900000 at 1/90000 is 10 s.
    s.duration = st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0;
    info.streams.push_back(s);
  }
  return info;
}

std::string DescribeMedia(const MediaFileInfo& info) {
  std::string out = fmt::format("container {}, duration {:.3f} s, {} bytes, {} kbit/s\n", info.format, info.duration,
                                info.size, info.bit_rate / 1000);
  for (size_t i = 0; i < info.streams.size(); ++i) {
    const MediaStreamInfo& s = info.streams[i];
    if (s.type == "video")
      out += fmt::format("  #{} video {} {}x{} {:.3f} fps\n", i, s.codec, s.width, s.height, s.frame_rate);
    else if (s.type == "audio")
      out += fmt::format("  #{} audio {} {} Hz {} ch\n", i, s.codec, s.sample_rate, s.channels);
    else
      out += fmt::format("  #{} {} {}\n", i, s.type, s.codec);
  }
  if (info.chapters) out += fmt::format("  {} chapters\n", info.chapters);
  return out;
}

}  // namespace tidefin
