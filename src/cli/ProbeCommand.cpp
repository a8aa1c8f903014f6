// `probe FILE [--json]`: what the media probe finds in a file (or a "stream:" name).
#include <iostream>

#include <fmt/format.h>

#include "ProbeCommand.h"

#include "Extensions.h"
#include "JsonText.h"
#include "sources/AVProbe.h"
#include "util/Error.h"

namespace tidefin::cli {

namespace {

struct ProbeValues {
  std::string file;
  bool json = false;
};
ProbeValues g_probe;

std::string ProbeJson(const TAVProbe& p) {
  return fmt::format(
      "{{\"file\":{},\"has_video\":{},\"video_codec\":{},\"width\":{},\"height\":{},\"frame_rate\":{},"
      "\"video_bitrate\":{},\"has_audio\":{},\"audio_codec\":{},\"sample_rate\":{},\"channels\":{},"
      "\"audio_bitrate\":{}}}",
      JsonString(p.FileName()), p.HasVideo(), JsonString(p.VideoCodec()), p.Width(), p.Height(),
      JsonNumber(p.FrameRate()), p.VideoBitrate(), p.HasAudio(), JsonString(p.AudioCodec()), p.SampleRate(),
      p.Channels(), p.AudioBitrate());
}

void OpenProbe(TAVProbe& probe, const std::string& file) {
  probe.SetFileName(file);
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
      return cmd;
    },
    [](CliHost&) {
      TAVProbe probe;
      OpenProbe(probe, g_probe.file);
      std::cout << (g_probe.json ? ProbeJson(probe) + "\n" : ProbeText(probe));
      return 0;
    },
});

}  // namespace

std::string ProbeText(const TAVProbe& p) {
  std::string out = fmt::format("file: {}\n", p.FileName());
  if (p.HasVideo())
    out += fmt::format("video: {} {}x{} {:.3f} fps {} bit/s\n", p.VideoCodec(), p.Width(), p.Height(), p.FrameRate(),
                       p.VideoBitrate());
  if (p.HasAudio())
    out += fmt::format("audio: {} {} Hz {} ch {} bit/s\n", p.AudioCodec(), p.SampleRate(), p.Channels(),
                       p.AudioBitrate());
  return out;
}

std::string DescribeFile(const std::string& file) {
  TAVProbe probe;
  OpenProbe(probe, file);
  return ProbeText(probe);
}

}  // namespace tidefin::cli
