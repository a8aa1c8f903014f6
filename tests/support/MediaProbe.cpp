/*
 * Runs the ffprobe and ffmpeg tools as child processes and turns their output into the structures
 * declared in MediaProbe.h. Probe and ProbePackets parse ffprobe's JSON through small helpers that
 * treat missing keys, nulls and "N/A" as absent. The ffmpeg-based functions start from
 * FfmpegDecode's argument list and read either decoded data from stdout or messages from stderr.
 * MustRun turns any failed run into an exception; only DecodeErrors reports failure as text.
 * AnalyzeAudio and VideoPsnr call Probe first to learn the sample rate or picture size before
 * decoding.
 */
#include "support/MediaProbe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/Process.h"

namespace tidefin::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ffprobe writes most numbers as strings ("4.000000", "48000") and "N/A" when unknown.
std::optional<double> Number(const json& obj, const char* key) {
  // A missing key, null, or a string strtod cannot consume completely gives nullopt: "4.000000"
  // gives 4.0, "48000" gives 48000, "N/A" and "12abc" give nullopt.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The emptiness test matters: for "" strtod stops at the start, which is also the end, so ""
    // would otherwise read as 0.
    if (!s.empty() && end == s.c_str() + s.size()) return v;
  }
  return std::nullopt;
}

int64_t Integer(const json& obj, const char* key, int64_t fallback = -1) {
  const auto v = Number(obj, key);
  // Rounds to the nearest integer; an absent value gives the fallback, which is -1 unless the
  // caller passes another.
  return v ? static_cast<int64_t>(std::llround(*v)) : fallback;
}

std::string Text(const json& obj, const char* key) {
  auto it = obj.find(key);
  // A non-string value, such as a number, yields "" just like a missing key.
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::map<std::string, std::string> Tags(const json& obj) {
  std::map<std::string, std::string> tags;
  auto it = obj.find("tags");
  // A "tags" member that is not an object is ignored, and so is any non-string tag value.
  if (it != obj.end() && it->is_object())
    for (const auto& [k, v] : it->items())
      if (v.is_string()) tags[k] = v.get<std::string>();
  return tags;
}

ProcessResult MustRun(const std::vector<std::string>& argv) {
  ProcessResult r = RunProcess(argv);
  // The message carries the command, its exit code and its stderr, so a test failure shows what
  // the tool said.
  if (!r.Ok())
    throw std::runtime_error(CommandText(argv) + " failed (exit " + std::to_string(r.exit_code) +
                             "): " + r.err);
  return r;
}

json ParseJson(const ProcessResult& r, const std::vector<std::string>& argv) {
  try {
    // A parse error becomes runtime_error with the command line, matching MustRun's failures.
    return json::parse(r.out);
  } catch (const json::exception& e) {
    throw std::runtime_error(CommandText(argv) + ": unreadable output: " + e.what());
  }
}

std::string FindTag(const std::map<std::string, std::string>& tags, std::string_view key) {
  for (const auto& [k, v] : tags)
    if (k.size() == key.size() && std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) {
          return std::tolower(a) == std::tolower(b);
        }))
      return v;
  return {};
}

std::vector<std::string> FfmpegDecode(const fs::path& path) {
  // "-v error" limits stderr to real errors and "-nostats" drops progress lines; callers append
  // their maps and output.
  return {FfmpegTool(), "-hide_banner", "-nostdin", "-nostats", "-v", "error", "-i", path.string()};
}

}  // namespace

double StreamInfo::FrameRate() const {
  int num = 0, den = 0;
  // "25/1" gives 25.0 and "30000/1001" about 29.97; an unparsable string or a zero denominator
  // ("0/0") gives 0.
  if (std::sscanf(r_frame_rate.c_str(), "%d/%d", &num, &den) != 2 || den == 0) return 0;
  return static_cast<double>(num) / den;
}

std::string StreamInfo::Tag(std::string_view key) const { return FindTag(tags, key); }

std::string MediaInfo::Tag(std::string_view key) const { return FindTag(tags, key); }

const StreamInfo* MediaInfo::First(std::string_view codec_type) const {
  // The pointer refers into streams, so it stays valid only while this MediaInfo lives and streams
  // is not changed.
  for (const auto& s : streams)
    if (s.codec_type == codec_type) return &s;
  return nullptr;
}

int MediaInfo::Count(std::string_view codec_type) const {
  int n = 0;
  // The comparison's bool adds 0 or 1.
  for (const auto& s : streams) n += s.codec_type == codec_type;
  return n;
}

std::string MediaInfo::Summary() const {
  std::ostringstream os;
  os << format_name << " duration " << (duration ? std::to_string(*duration) : "N/A");
  for (const auto& s : streams) {
    os << "\n  #" << s.index << " " << s.codec_type << " " << s.codec_name;
    if (s.codec_type == "video") os << " " << s.width << "x" << s.height << " @" << s.r_frame_rate;
    if (s.codec_type == "audio") os << " " << s.sample_rate << " Hz " << s.channels << " ch";
    os << " start " << (s.start_time ? std::to_string(*s.start_time) : "N/A") << " duration "
       << (s.duration ? std::to_string(*s.duration) : "N/A");
    // The counts are -1 unless Probe was asked to count, so they appear only then.
    if (s.nb_read_frames >= 0) os << " frames " << s.nb_read_frames;
    if (s.nb_read_packets >= 0) os << " packets " << s.nb_read_packets;
  }
  for (const auto& c : chapters) os << "\n  chapter " << c.start << "-" << c.end << " " << c.title;
  return os.str();
}

MediaInfo Probe(const fs::path& path, unsigned flags) {
  std::vector<std::string> argv = {
      FfprobeTool(), "-v",           "error",         "-print_format",
      "json",        "-show_format", "-show_streams", "-show_chapters"};
  // The counting flags make ffprobe read the whole file rather than just the headers.
  if (flags & kCountFrames) argv.push_back("-count_frames");
  if (flags & kCountPackets) argv.push_back("-count_packets");
  argv.push_back(path.string());
  const json doc = ParseJson(MustRun(argv), argv);

  MediaInfo info;
  // Without a "format" object the defaults remain: empty name, no duration, bit_rate -1.
  if (auto f = doc.find("format"); f != doc.end()) {
    info.format_name = Text(*f, "format_name");
    info.duration = Number(*f, "duration");
    info.start_time = Number(*f, "start_time");
    info.bit_rate = Integer(*f, "bit_rate");
    info.tags = Tags(*f);
  }
  // value() with an empty array default makes a missing "streams" key yield no streams instead of
  // throwing.
  for (const auto& s : doc.value("streams", json::array())) {
    StreamInfo st;
    st.index = static_cast<int>(Integer(s, "index"));
    st.codec_type = Text(s, "codec_type");
    st.codec_name = Text(s, "codec_name");
    // Sizes and audio parameters default to 0, not -1, so an audio stream reports width 0.
    st.width = static_cast<int>(Integer(s, "width", 0));
    st.height = static_cast<int>(Integer(s, "height", 0));
    st.sample_rate = static_cast<int>(Integer(s, "sample_rate", 0));
    st.channels = static_cast<int>(Integer(s, "channels", 0));
    st.r_frame_rate = Text(s, "r_frame_rate");
    st.avg_frame_rate = Text(s, "avg_frame_rate");
    st.bit_rate = Integer(s, "bit_rate");
    st.nb_frames = Integer(s, "nb_frames");
    st.nb_read_frames = Integer(s, "nb_read_frames");
    st.nb_read_packets = Integer(s, "nb_read_packets");
    st.start_time = Number(s, "start_time");
    st.duration = Number(s, "duration");
    st.tags = Tags(s);
    st.pix_fmt = Text(s, "pix_fmt");
    st.profile = Text(s, "profile");
    st.field_order = Text(s, "field_order");
    st.color_primaries = Text(s, "color_primaries");
    st.color_transfer = Text(s, "color_transfer");
    st.color_space = Text(s, "color_space");
    st.color_range = Text(s, "color_range");
    for (const auto& side : s.value("side_data_list", json::array()))
      if (Text(side, "side_data_type") == "Display Matrix") st.rotation = Number(side, "rotation");
    info.streams.push_back(std::move(st));
  }
  for (const auto& c : doc.value("chapters", json::array())) {
    ChapterInfo ch;
    ch.start = Number(c, "start_time").value_or(0);
    ch.end = Number(c, "end_time").value_or(0);
    // operator[] on the copied map gives "" for a chapter without a title.
    ch.title = Tags(c)["title"];
    info.chapters.push_back(std::move(ch));
  }
  return info;
}

std::vector<PacketInfo> ProbePackets(const fs::path& path, const std::string& streams) {
  // -show_entries limits the output to these three packet fields, keeping the JSON small.
  const std::vector<std::string> argv = {FfprobeTool(),
                                         "-v",
                                         "error",
                                         "-print_format",
                                         "json",
                                         "-select_streams",
                                         streams,
                                         "-show_entries",
                                         "packet=pts_time,duration_time,flags",
                                         path.string()};
  const json doc = ParseJson(MustRun(argv), argv);
  std::vector<PacketInfo> packets;
  for (const auto& p : doc.value("packets", json::array())) {
    PacketInfo pi;
    pi.pts = Number(p, "pts_time");
    pi.duration = Number(p, "duration_time");
    // A key packet has 'K' in its flags string, e.g. "K__".
    pi.key = Text(p, "flags").find('K') != std::string::npos;
    packets.push_back(pi);
  }
  return packets;
}

std::string DecodeErrors(const fs::path& path) {
  std::vector<std::string> argv = FfmpegDecode(path);
  // The "?" maps are optional, so files lacking video or audio still decode; the null muxer
  // discards the frames.
  argv.insert(argv.end(), {"-map", "0:v?", "-map", "0:a?", "-f", "null", "-"});
  const ProcessResult r = RunProcess(argv);
  // Uses RunProcess rather than MustRun, so a failure becomes a non-empty message instead of an
  // exception; "(no message)" keeps it non-empty when stderr is silent.
  if (r.timed_out || r.exit_code != 0)
    return "exit " + std::to_string(r.exit_code) + ": " + (r.err.empty() ? "(no message)" : r.err);
  return r.err;
}

std::map<std::string, std::string> PacketHashes(const fs::path& path) {
  std::vector<std::string> argv = FfmpegDecode(path);
  // With -c copy the packets are hashed without decoding; each streamhash line looks like
  // "0,v,MD5=<hex>".
  argv.insert(argv.end(), {"-map", "0", "-c", "copy", "-f", "streamhash", "-hash", "md5", "-"});
  const ProcessResult r = MustRun(argv);
  std::map<std::string, std::string> hashes;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find(",MD5=");
    // The key is everything before ",MD5=" and the hash everything after its five characters;
    // other lines are skipped.
    if (eq != std::string::npos) hashes[line.substr(0, eq)] = line.substr(eq + 5);
  }
  return hashes;
}

AudioAnalysis AnalyzeAudio(const fs::path& path, double from, double to) {
  AudioAnalysis a;
  const MediaInfo info = Probe(path);
  const StreamInfo* audio = info.First("audio");
  if (audio == nullptr) throw std::runtime_error(path.string() + " has no audio stream");
  a.sample_rate = audio->sample_rate;

  std::vector<std::string> argv = FfmpegDecode(path);
  // One 16-bit little-endian mono stream on stdout, two bytes per sample.
  argv.insert(argv.end(), {"-map", "0:a:0", "-ac", "1", "-c:a", "pcm_s16le", "-f", "s16le", "-"});
  const ProcessResult r = MustRun(argv);
  const size_t n = r.out.size() / 2;
  a.samples = static_cast<int64_t>(n);
  // E.g. 88200 bytes give 44100 samples, which at 44100 Hz is 1.0 s; an unknown rate gives 0 s.
  a.seconds = a.sample_rate > 0 ? static_cast<double>(n) / a.sample_rate : 0;

  const auto at = [&](double t) {
    // Negative times clamp to sample 0 and times past the end to n; the product is truncated, e.g.
    // 0.5 s at 44100 Hz gives 22050.
    return std::min(n, static_cast<size_t>(std::max(0.0, t) * a.sample_rate));
  };
  const size_t first = at(from);
  // A non-positive `to` means up to the end of the sound.
  const size_t last = to > 0 ? at(to) : n;
  // An empty or inverted window leaves rms_db at -1000 and frequency at 0.
  if (last <= first) return a;
  std::vector<int16_t> pcm(last - first);
  // The window starts at byte 2*first, two bytes per sample.
  std::memcpy(pcm.data(), r.out.data() + 2 * first, pcm.size() * 2);

  double sum = 0;
  for (int16_t s : pcm) sum += static_cast<double>(s) * s;
  const double rms = std::sqrt(sum / static_cast<double>(pcm.size()));
  // Level relative to 32768; a full-scale sine (RMS about 23170) gives about -3 dB, and pure
  // silence gives -1000 instead of minus infinity.
  a.rms_db = rms > 0 ? 20 * std::log10(rms / 32768.0) : -1000;

  // Upward crossings with hysteresis at half the RMS level, so that the near-silence an encoder
  // puts before and after the signal does not count.
  const double threshold = rms / 2;
  int64_t crossings = 0;
  // Starting as not below means a crossing counts only after the signal has first gone under
  // -threshold, so each count needs a full swing.
  bool below = false;
  for (int16_t s : pcm) {
    if (s < -threshold) {
      below = true;
    } else if (below && s > threshold) {
      below = false;
      ++crossings;
    }
  }
  // Crossings per sample times the rate gives cycles per second: 440 crossings in 44100 samples at
  // 44100 Hz give 440 Hz.
  a.frequency = static_cast<double>(crossings) * a.sample_rate / static_cast<double>(pcm.size());
  return a;
}

double VideoPsnr(const fs::path& path, const fs::path& reference, double reference_start,
                 double reference_length) {
  // The probe supplies the picture size that the reference is scaled to.
  const MediaInfo info = Probe(path);
  const StreamInfo* video = info.First("video");
  if (video == nullptr) throw std::runtime_error(path.string() + " has no video stream");

  // "-v info" is needed because the psnr filter prints its summary to stderr at info level.
  std::vector<std::string> argv = {FfmpegTool(), "-hide_banner", "-nostdin", "-nostats",
                                   "-v",         "info",         "-i",       path.string()};
  // Placed before the second -i, -ss and -t are input options and cut only the reference.
  if (reference_start > 0) argv.insert(argv.end(), {"-ss", std::to_string(reference_start)});
  if (reference_length > 0) argv.insert(argv.end(), {"-t", std::to_string(reference_length)});
  argv.insert(argv.end(), {"-i", reference.string()});
  // setpts restarts both streams at zero so frames pair from their first frames, and shortest=1
  // stops at the shorter stream.
  const std::string graph = "[1:v]scale=" + std::to_string(video->width) + ":" +
                            std::to_string(video->height) + ",setpts=PTS-STARTPTS[ref];" +
                            "[0:v]setpts=PTS-STARTPTS[out];[out][ref]psnr=shortest=1";
  argv.insert(argv.end(), {"-lavfi", graph, "-f", "null", "-"});
  const ProcessResult r = MustRun(argv);

  // Finds the summary's "average:" value, a number or "inf".
  static const std::regex average(R"(PSNR .*average:([0-9.]+|inf))");
  std::smatch m;
  if (!std::regex_search(r.err, m, average))
    throw std::runtime_error(CommandText(argv) + ": no PSNR in the output:\n" + r.err);
  // "inf" marks identical pictures and becomes infinity.
  return m[1] == "inf" ? std::numeric_limits<double>::infinity() : std::stod(m[1]);
}

std::string SubtitleText(const fs::path& path) {
  std::vector<std::string> argv = FfmpegDecode(path);
  // The "0:s:0" map is not optional, so a file without subtitles makes ffmpeg fail and MustRun
  // throw.
  argv.insert(argv.end(), {"-map", "0:s:0", "-f", "srt", "-"});
  return MustRun(argv).out;
}

}  // namespace tidefin::test
