/*
 * Gives the integration tests shared checks on what ffprobe and ffmpeg read back from an output
 * file. The small builders make the `ExpectedStream` values that `ExpectStreams` compares against
 * a probed `MediaInfo`. `ExpectCovers` checks the container duration, the video frame counts and
 * the decoded audio, and it ends with the start-time check from `ExpectStartTogether`. The other
 * helpers pick codecs for a `TestConversion`, check how a run ended, load the profile catalogue
 * once and pull per-kind packet hashes out of a map.
 */
#include "Checks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Clips.h"
#include "profiles/Catalogue.h"

namespace tidefin::test {

namespace {
// Video and audio may start up to 40 ms apart; each tolerance below also adds kEpsilon for
// ffprobe's rounding.
constexpr double kStartSkew = 0.040;
constexpr double kEpsilon = 0.001;  // printing precision of ffprobe's times
}  // namespace

ExpectedStream Video(const std::string& codec, int width, int height) {
  return {"video", codec, width, height, 0, 0};
}

ExpectedStream Audio(const std::string& codec, int sample_rate, int channels) {
  return {"audio", codec, 0, 0, sample_rate, channels};
}

ExpectedStream Subtitle(const std::string& codec) { return {"subtitle", codec, 0, 0, 0, 0}; }

void ExpectStreams(const MediaInfo& info, const std::vector<ExpectedStream>& expected) {
  // Asserting on the count first stops the test before the loop could index past either vector.
  // Subtitle entries are compared on type and codec only.
  ASSERT_EQ(info.streams.size(), expected.size()) << info.Summary();
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("stream #" + std::to_string(i));
    const StreamInfo& s = info.streams[i];
    const ExpectedStream& e = expected[i];
    EXPECT_EQ(s.codec_type, e.type) << info.Summary();
    EXPECT_EQ(s.codec_name, e.codec) << info.Summary();
    if (e.type == "video") {
      EXPECT_EQ(s.width, e.width);
      EXPECT_EQ(s.height, e.height);
    }
    if (e.type == "audio") {
      EXPECT_EQ(s.sample_rate, e.sample_rate);
      EXPECT_EQ(s.channels, e.channels);
    }
  }
}

void ExpectStartTogether(const MediaInfo& info) {
  const StreamInfo* v = info.First("video");
  const StreamInfo* a = info.First("audio");
  if (v == nullptr || a == nullptr) return;
  ASSERT_TRUE(v->start_time && a->start_time) << info.Summary();
  EXPECT_NEAR(*v->start_time, *a->start_time, kStartSkew + kEpsilon)
      << "video and audio do not start together\n"
      << info.Summary();
}

void ExpectCovers(const std::filesystem::path& out, const MediaInfo& info, double seconds) {
  // With no container duration this check is skipped, and only the frame and audio checks run.
  if (info.duration) {
    // The MP3 reader counts the encoder's delay into the duration and reports it as the start.
    const double start = info.format_name == "mp3" ? info.start_time.value_or(0) : 0;
    EXPECT_NEAR(*info.duration - start, seconds, kFrame + kEpsilon) << "container duration\n"
                                                                    << info.Summary();
  }
  for (const auto& s : info.streams) {
    if (s.codec_type != "video") continue;
    // Example: 2 seconds at 25 fps expects 50 frames, and anything from 49 to 51 passes.
    const double fps = s.FrameRate();
    ASSERT_GT(fps, 0) << info.Summary();
    // nb_read_frames stays negative unless the probe counted frames, so a probe without
    // kCountFrames fails here rather than comparing a missing count.
    ASSERT_GE(s.nb_read_frames, 0) << "probe without kCountFrames";
    EXPECT_NEAR(static_cast<double>(s.nb_read_frames), seconds * fps, 1.0)
        << "frames of video stream #" << s.index << "\n"
        << info.Summary();
  }
  if (info.First("audio") != nullptr) {
    // The pitch is measured on the middle half only, here 0.5 s to 1.5 s of a 2 s clip, while
    // a.seconds still covers the whole decoded length.
    const AudioAnalysis a = AnalyzeAudio(out, seconds / 4, seconds * 3 / 4);  // pitch mid-way
    EXPECT_NEAR(a.seconds, seconds, kFrame + kEpsilon) << "decoded audio length\n"
                                                       << info.Summary();
    EXPECT_NEAR(a.frequency, kToneHz, kToneHz * 0.02) << "the tone is not 440 Hz any more";
  }
  ExpectStartTogether(info);
}

void Mpeg4AndAac(TestConversion& run) {
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
}

void ExpectCleanRun(const TestConversion& run) {
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  EXPECT_TRUE(run.Errors().empty()) << run.Describe();
}

const TAVProfileList& Catalogue() {
  // The lambda runs on the first call only, and C++ initialises a function-local static once even
  // across threads. It returns a reference to its own static list, so the list outlives every
  // caller.
  static const TAVProfileList& list = []() -> const TAVProfileList& {
    static TAVProfileList l;
    LoadCatalogue(l);
    return l;
  }();
  return list;
}

std::vector<std::string> HashesOf(const std::map<std::string, std::string>& hashes, char kind) {
  std::vector<std::string> result;
  // std::map orders keys as strings, so "10,v" would sort before "2,v"; stream order holds only
  // while indexes stay below 10. Keys shorter than two characters are skipped.
  for (const auto& [stream, hash] : hashes)  // "0,v", "1,a": map order is stream order below 10
    if (stream.size() >= 2 && stream.back() == kind) result.push_back(hash);
  return result;
}

}  // namespace tidefin::test
