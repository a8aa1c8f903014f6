// Every profile the catalogue offers under a category converts a short clip into a file that is
// what the profile promises: the container its extension names, the codecs, frame size, sample
// rate and channels it asks for, and the whole clip. One test per profile; each prints a row of
// the results table ("[ sweep    ] | ... |").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "../Checks.h"
#include "profiles/Catalogue.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 1.0;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
// Muxers round a stream's length to their packets: AMR frames of 20 ms, AAC priming, a DV frame.
constexpr double kDurationTolerance = 0.1;
constexpr double kContainerTolerance = 0.15;

// 1 s of the moving test pattern at 25 fps with a 440 Hz tone in stereo at 44.1 kHz.
fs::path SweepClip() {
  return MakeFixture("sweep-source.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", "-c:v", "mpeg4", "-q:v", "3",
                      "-g", "25", "-c:a", "pcm_s16le", "-shortest"});
}

// The positions of the offered profiles in the catalogue.
std::vector<int> OfferedProfiles() {
  std::vector<int> offered;
  for (int i = 0; i < Catalogue().Count(); ++i)
    if (IsOffered(Catalogue(), Catalogue().Profiles(i))) offered.push_back(i);
  return offered;
}

// How ffprobe names the containers the muxers write.
std::string ProbedFormat(const std::string& muxer) {
  static const std::map<std::string, std::string> names = {
      {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {"mov", "mov,mp4,m4a,3gp,3g2,mj2"}, {"3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"3g2", "mov,mp4,m4a,3gp,3g2,mj2"}, {"ipod", "mov,mp4,m4a,3gp,3g2,mj2"}, {"psp", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"f4v", "mov,mp4,m4a,3gp,3g2,mj2"}, {"avi", "avi"},     {"asf", "asf"},      {"flv", "flv"},
      {"swf", "swf"},                     {"vcd", "mpeg"},    {"svcd", "mpeg"},    {"dvd", "mpeg"},
      {"vob", "mpeg"},                    {"mpeg", "mpeg"},   {"mpegts", "mpegts"}, {"matroska", "matroska,webm"},
      {"mp3", "mp3"},                     {"mp2", "mp3"},     {"ac3", "ac3"},      {"amr", "amr"},
      {"dv", "dv"},                       {"gif", "gif"},     {"image2", "image2"},
  };
  const auto it = names.find(muxer);
  return it == names.end() ? "(unknown muxer " + muxer + ")" : it->second;
}

// The codec an encoder name writes, as ffprobe names it; the container's default for no name.
std::string ProbedCodec(const std::string& encoder, const AVOutputFormat* muxer, const fs::path& target,
                        AVMediaType type) {
  AVCodecID id = AV_CODEC_ID_NONE;
  if (encoder.empty()) {
    id = av_guess_codec(muxer, nullptr, target.c_str(), nullptr, type);
  } else if (encoder == "libfaac") {
    id = AV_CODEC_ID_AAC;
  } else if (encoder == "libopencore_amrnb") {
    id = AV_CODEC_ID_AMR_NB;
  } else if (const AVCodec* c = avcodec_find_encoder_by_name(encoder.c_str())) {
    id = c->id;
  }
  return id == AV_CODEC_ID_NONE ? "" : avcodec_get_name(id);
}

// One row of the results table, printed when the test ends (with its verdict).
struct ResultRow {
  std::string category, description, container, video, audio, size, sound, duration, note;
  ~ResultRow() {
    const bool failed = ::testing::Test::HasFailure();
    std::printf("[ sweep    ] | %s | %s | %s | %s | %s | %s | %s | %s | %s |%s\n", category.c_str(), description.c_str(),
                container.c_str(), video.c_str(), audio.c_str(), size.c_str(), sound.c_str(), duration.c_str(),
                failed ? "FAIL" : "ok", note.empty() ? "" : (" " + note).c_str());
    std::fflush(stdout);
  }
};

std::string Fixed(double v, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

class ProfileSweep : public ::testing::TestWithParam<int> {};

TEST_P(ProfileSweep, ConvertsIntoWhatTheProfilePromises) {
  TAVProfile& profile = Catalogue().Profiles(GetParam());
  ResultRow row;
  row.category = profile.Category();
  row.description = profile.Description();

  TempDir dir;
  const fs::path target = dir / ("clip" + profile.Extension());
  TestConversion run;
  run.Input(SweepClip()).Output(target);
  ASSERT_TRUE(profile.ApplyToConverter(run.Converter()));
  // What the profile asked for (opening the input replaces the frame rate with the input's).
  TAVConvertOptions asked;
  asked.Assign(run.Options());

  const AVOutputFormat* muxer = asked.OutputFormat().empty()
                                    ? av_guess_format(nullptr, target.c_str(), nullptr)
                                    : av_guess_format(asked.OutputFormat().c_str(), nullptr, nullptr);
  ASSERT_NE(muxer, nullptr);
  const AVOutputFormat* by_extension = av_guess_format(nullptr, target.c_str(), nullptr);
  ASSERT_NE(by_extension, nullptr);
  // The container is the one the extension names (an MPEG-2 program stream counts for ".mpg").
  EXPECT_EQ(ProbedFormat(muxer->name), ProbedFormat(by_extension->name)) << muxer->name << " for " << target;

  const bool video = !asked.VideoOptions().VideoDisable() && muxer->video_codec != AV_CODEC_ID_NONE;
  const std::string audio_encoder = asked.AudioOptions().EncoderAudioCodecName();
  const bool audio = !audio_encoder.empty() || muxer->audio_codec != AV_CODEC_ID_NONE;
  const std::string video_codec =
      video ? ProbedCodec(asked.VideoOptions().EncoderVideoCodecName(), muxer, target, AVMEDIA_TYPE_VIDEO) : "";
  const std::string audio_codec = audio ? ProbedCodec(audio_encoder, muxer, target, AVMEDIA_TYPE_AUDIO) : "";
  const int width = asked.VideoOptions().FrameWidth() > 0 ? asked.VideoOptions().FrameWidth() : kWidth;
  const int height = asked.VideoOptions().FrameHeight() > 0 ? asked.VideoOptions().FrameHeight() : kHeight;
  const int rate = asked.AudioOptions().AudioSampleRate() > 0 ? asked.AudioOptions().AudioSampleRate() : kSampleRate;
  const int channels = asked.AudioOptions().AudioChannels() > 0 ? asked.AudioOptions().AudioChannels() : kChannels;

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);

  if (std::string(muxer->name) == "image2") {
    // A numbered picture sequence: clip1, clip2, ... one picture per frame of the clip.
    const std::string ext = target.extension().string();
    int pictures = 0;
    while (fs::exists(dir / ("clip" + std::to_string(pictures + 1) + ext))) ++pictures;
    const fs::path first = dir / ("clip1" + ext);
    ASSERT_TRUE(fs::exists(first)) << first;
    const MediaInfo info = Probe(first);
    row.container = "image2 x" + std::to_string(pictures);
    if (const StreamInfo* v = info.First("video")) {
      row.video = v->codec_name;
      row.size = std::to_string(v->width) + "x" + std::to_string(v->height);
      EXPECT_EQ(v->codec_name, video_codec);
      EXPECT_EQ(v->width, width);
      EXPECT_EQ(v->height, height);
    } else {
      ADD_FAILURE() << "no picture in " << first << "\n" << info.Summary();
    }
    row.duration = Fixed(static_cast<double>(pictures) / kFps);
    EXPECT_NEAR(pictures, kSeconds * kFps, 1) << "pictures in the sequence";
    return;
  }

  ASSERT_TRUE(fs::exists(target)) << target;
  const MediaInfo info = Probe(target, kCountPackets);
  row.container = info.format_name;
  EXPECT_EQ(info.format_name, ProbedFormat(muxer->name)) << info.Summary();
  // The streams asked for, in any order (the DVD muxer adds its navigation packets as data).
  EXPECT_EQ(info.Count("video"), video ? 1 : 0) << info.Summary();
  EXPECT_EQ(info.Count("audio"), audio ? 1 : 0) << info.Summary();
  std::vector<std::string> lengths;
  if (const StreamInfo* v = info.First("video")) {
    row.video = v->codec_name;
    row.size = std::to_string(v->width) + "x" + std::to_string(v->height) + "@" + v->r_frame_rate;
    EXPECT_EQ(v->codec_name, video_codec) << info.Summary();
    EXPECT_EQ(v->width, width) << info.Summary();
    EXPECT_EQ(v->height, height) << info.Summary();
    // Every second of the clip as pictures: frames at the stream's rate (one frame either way).
    ASSERT_GT(v->FrameRate(), 0) << info.Summary();
    const double seconds = static_cast<double>(v->nb_read_packets) / v->FrameRate();
    lengths.push_back("v " + Fixed(seconds));
    EXPECT_NEAR(seconds, kSeconds, 1.0 / v->FrameRate() + 0.001) << info.Summary();
  }
  if (const StreamInfo* a = info.First("audio")) {
    row.audio = a->codec_name;
    row.sound = std::to_string(a->sample_rate) + "/" + std::to_string(a->channels);
    EXPECT_EQ(a->codec_name, audio_codec) << info.Summary();
    EXPECT_EQ(a->sample_rate, rate) << info.Summary();
    EXPECT_EQ(a->channels, channels) << info.Summary();
    // Every second of the clip as sound, and the tone still in it.
    const AudioAnalysis sound = AnalyzeAudio(target);
    lengths.push_back("a " + Fixed(sound.seconds));
    EXPECT_NEAR(sound.seconds, kSeconds, kDurationTolerance) << info.Summary();
    EXPECT_GT(sound.rms_db, -40) << "no sound\n" << info.Summary();
  }
  if (info.duration) {
    // The container's own length: the MP3 reader counts the encoder's delay into the duration
    // and reports it as the start; an AVI with B-frames counts the pictures' reordering delay
    // into the sound's length (as the ffmpeg tool's AVI files do).
    const double start = info.format_name == "mp3" ? info.start_time.value_or(0) : 0;
    lengths.insert(lengths.begin(), Fixed(*info.duration - start));
    EXPECT_NEAR(*info.duration - start, kSeconds, kContainerTolerance) << info.Summary();
  } else {
    lengths.insert(lengths.begin(), "-");
  }
  for (const std::string& l : lengths) row.duration += (row.duration.empty() ? "" : " ") + l;
  EXPECT_EQ(DecodeErrors(target), "");
}

std::string ProfileName(const ::testing::TestParamInfo<int>& info) {
  const TAVProfile& p = Catalogue().Profiles(info.param);
  std::string name = "P" + std::string(info.param < 100 ? (info.param < 10 ? "00" : "0") : "") +
                     std::to_string(info.param) + "_";
  for (char c : p.Description())
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ProfileSweep, ::testing::ValuesIn(OfferedProfiles()), ProfileName);

TEST(ProfileSweepCoverage, EveryOfferedProfileIsInTheSweep) { EXPECT_EQ(OfferedProfiles().size(), 140u); }

}  // namespace
}  // namespace tidefin::test
