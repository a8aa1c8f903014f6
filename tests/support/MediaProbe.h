#pragma once
// What a media file holds, as the ffprobe and ffmpeg tools see it. The tests judge every output
// this way, never by what the converter says about itself.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidefin::test {

struct StreamInfo {
  int index = -1;
  std::string codec_type;  // "video", "audio", "subtitle", "data"
  std::string codec_name;
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
  std::string r_frame_rate;  // "25/1"
  std::string avg_frame_rate;
  int64_t bit_rate = -1;
  int64_t nb_frames = -1;        // from the container, -1 when not given
  int64_t nb_read_frames = -1;   // with kCountFrames
  int64_t nb_read_packets = -1;  // with kCountPackets
  std::optional<double> start_time;
  std::optional<double> duration;
  std::map<std::string, std::string> tags;
  std::string pix_fmt;      // "yuv420p"
  std::string profile;      // "High", "High 10", ...
  std::string field_order;  // "progressive", "tt", "bb", ...; "" when not given
  // The colour tags: "bt709", "bt2020", "smpte2084", "bt2020nc", "tv", ...; "" when not given
  // ("unknown" when given as unknown).
  std::string color_primaries;
  std::string color_transfer;
  std::string color_space;
  std::string color_range;
  std::optional<double> rotation;  // of the display matrix, degrees counterclockwise

  double FrameRate() const;                     // r_frame_rate as a number, 0 when unknown
  std::string Tag(std::string_view key) const;  // any letter case; "" when absent
};

struct ChapterInfo {
  double start = 0;
  double end = 0;
  std::string title;
};

struct MediaInfo {
  std::string format_name;
  std::optional<double> duration;
  std::optional<double> start_time;
  int64_t bit_rate = -1;
  std::map<std::string, std::string> tags;
  std::vector<StreamInfo> streams;
  std::vector<ChapterInfo> chapters;

  // The first stream of a type, or nullptr.
  const StreamInfo* First(std::string_view codec_type) const;
  int Count(std::string_view codec_type) const;
  std::string Summary() const;                  // one line per stream, for failure messages
  std::string Tag(std::string_view key) const;  // any letter case; "" when absent
};

enum ProbeFlags : unsigned { kProbeHeaders = 0, kCountFrames = 1, kCountPackets = 2 };

// ffprobe -show_format -show_streams -show_chapters (with -count_frames / -count_packets).
// Throws with ffprobe's messages when it cannot read the file.
MediaInfo Probe(const std::filesystem::path& path, unsigned flags = kProbeHeaders);

struct PacketInfo {
  std::optional<double> pts;
  std::optional<double> duration;
  bool key = false;
};
// The packets of the streams chosen by an ffprobe stream specifier ("v", "a:0", "s").
std::vector<PacketInfo> ProbePackets(const std::filesystem::path& path, const std::string& streams);

// Decodes every audio and video stream completely; returns what the decoders complained about
// (empty for a clean file).
std::string DecodeErrors(const std::filesystem::path& path);

// MD5 of each stream's packet data, as "0,v" -> hash ("0,a", ...): equal for stream copies.
std::map<std::string, std::string> PacketHashes(const std::filesystem::path& path);

// The first audio stream decoded and mixed to mono at its own sample rate. Level and pitch are
// measured over [from, to) seconds of the decoded sound (to = 0: up to its end).
struct AudioAnalysis {
  int sample_rate = 0;
  int64_t samples = 0;    // per channel, the whole stream
  double seconds = 0;     // the whole stream
  double rms_db = -1000;  // level relative to full scale
  double frequency = 0;   // from zero crossings: the pitch of a pure tone
};
AudioAnalysis AnalyzeAudio(const std::filesystem::path& path, double from = 0, double to = 0);

// Mean PSNR (dB) of the first video stream of `path` against the first video stream of
// `reference`, frames paired by time; `reference_start`/`reference_length` (seconds, length 0 =
// to the end) cut a window of the reference, and it is scaled to the picture size of `path`.
// Returns a very large value for identical pictures.
double VideoPsnr(const std::filesystem::path& path, const std::filesystem::path& reference,
                 double reference_start = 0, double reference_length = 0);

// The text of the first subtitle stream rendered as SubRip.
std::string SubtitleText(const std::filesystem::path& path);

}  // namespace tidefin::test
