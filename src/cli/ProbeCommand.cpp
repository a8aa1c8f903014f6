// `probe FILE [--json]`: what the media probe finds in a file (or a "stream:" name).
#include <iostream>

#include <fmt/format.h>

#include "ProbeCommand.h"

#include "Extensions.h"
#include "JsonText.h"
#include "sources/AVProbe.h"
#include "util/Error.h"
#include "util/Text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace tidefin::cli {

namespace {

struct ProbeValues {
  std::string file;
  bool json = false;
  bool verbose = false;
};
// CLI11 fills this when `probe` is parsed; the file argument is required.
ProbeValues g_probe;

// The file's duration in seconds; 0 when the container does not know it.
double DurationOf(const TAVProbe& p) {
  const AVFormatContext* ic = p.FormatContext();
  // duration is in AV_TIME_BASE units (microseconds), so 90500000 gives 90.5 s; an unknown or
  // non-positive duration gives 0.
  return ic && ic->duration > 0 ? static_cast<double>(ic->duration) / AV_TIME_BASE : 0.0;
}

// The first picture attached to the file (an audio file's cover), if any.
const AVStream* CoverOf(const TAVProbe& p) {
  const AVFormatContext* ic = p.FormatContext();
  if (!ic) return nullptr;
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (ic->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) return ic->streams[i];
  return nullptr;
}

std::string ProbeJson(const TAVProbe& p) {
  std::string programs;
  // Each program becomes one object, and a comma precedes every object after the first.
  for (const TProbeProgram& prog : p.Programs())
    programs += fmt::format("{}{{\"id\":{},\"name\":{},\"streams\":{},\"chosen\":{}}}", programs.empty() ? "" : ",",
                            prog.id, JsonString(prog.name), prog.streams, prog.chosen);
  // fmt prints the booleans as true and false, which JSON accepts; the frame rate and duration go
  // through JsonNumber, so non-finite values print null.
  return fmt::format(
      "{{\"file\":{},\"has_video\":{},\"video_codec\":{},\"width\":{},\"height\":{},\"frame_rate\":{},"
      "\"video_bitrate\":{},\"has_audio\":{},\"audio_codec\":{},\"sample_rate\":{},\"channels\":{},"
      "\"audio_bitrate\":{},\"duration\":{},\"has_cover\":{},\"programs\":[{}]}}",
      JsonString(p.FileName()), p.HasVideo(), JsonString(p.VideoCodec()), p.Width(), p.Height(),
      JsonNumber(p.FrameRate()), p.VideoBitrate(), p.HasAudio(), JsonString(p.AudioCodec()), p.SampleRate(),
      p.Channels(), p.AudioBitrate(), JsonNumber(DurationOf(p)), CoverOf(p) != nullptr, programs);
}

void OpenProbe(TAVProbe& probe, const std::string& file) {
  probe.SetFileName(file);
  // Activating opens the file; if it stays inactive the file could not be opened, and that is
  // reported as missing. A file that opens but has neither a video nor an audio stream is refused
  // too.
  probe.SetActive(true);
  if (!probe.Active()) throw Error(fmt::format("no such file: {}", file));
  if (!probe.HasVideo() && !probe.HasAudio())
    throw Error(fmt::format("{}: unsupported file format (no video or audio stream)", file));
}

const bool registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand("probe", "describe the first video and audio stream of a media file");
      cmd->add_option("file", g_probe.file, "media file (or stream:N)")->required();
      cmd->add_flag("--json", g_probe.json, "print JSON");
      cmd->add_flag("--verbose", g_probe.verbose, "print the media libraries' warnings while reading the file");
      return cmd;
    },
    [](CliHost&) {
      // Set before the file is opened, so the libraries stay silent during probing unless
      // --verbose is given.
      av_log_set_level(g_probe.verbose ? AV_LOG_WARNING : AV_LOG_QUIET);
      TAVProbe probe;
      OpenProbe(probe, g_probe.file);
      // JSON gets its own newline, while ProbeText already ends each line with one.
      std::cout << (g_probe.json ? ProbeJson(probe) + "\n" : ProbeText(probe));
      return 0;
    },
});

}  // namespace

std::string ProbeText(const TAVProbe& p) {
  std::string out = fmt::format("file: {}\n", p.FileName());
  // Printed only when the duration is known. FormatHMS gets the seconds truncated to a whole
  // number, 90 for 90.5.
  if (const double seconds = DurationOf(p); seconds > 0)
    out += fmt::format("duration: {:.3f} s ({})\n", seconds, FormatHMS(static_cast<int64_t>(seconds)));
  if (p.HasVideo())
    out += fmt::format("video: {} {}x{} {:.3f} fps {} bit/s\n", p.VideoCodec(), p.Width(), p.Height(), p.FrameRate(),
                       p.VideoBitrate());
  if (p.HasAudio())
    out += fmt::format("audio: {} {} Hz {} ch {} bit/s\n", p.AudioCodec(), p.SampleRate(), p.Channels(),
                       p.AudioBitrate());
  for (const TProbeProgram& prog : p.Programs())
    out += fmt::format("program {}{}: {} streams{}\n", prog.id, prog.name.empty() ? "" : " \"" + prog.name + "\"",
                       prog.streams, prog.chosen ? " (the video and audio above; converted)" : "");
  if (const AVStream* cover = CoverOf(p)) {
    // The codec name and the size come from the attached stream's parameters.
    const char* codec = avcodec_get_name(cover->codecpar->codec_id);
    out += fmt::format("cover picture: {} {}x{}\n", codec, cover->codecpar->width, cover->codecpar->height);
  }
  return out;
}

std::string DescribeFile(const std::string& file) {
  // Opens a fresh probe on each call, and OpenProbe's Error propagates to the caller.
  TAVProbe probe;
  OpenProbe(probe, file);
  return ProbeText(probe);
}

}  // namespace tidefin::cli
