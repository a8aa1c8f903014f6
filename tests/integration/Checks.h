#pragma once
// Expectations shared by the integration tests, phrased on what ffprobe and ffmpeg read back.
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/AVProfile.h"
#include "support/MediaProbe.h"
#include "support/TestConversion.h"

namespace tidefin::test {

// Below this mean PSNR against the source, pictures are shifted, repeated or broken: a frame off
// in the moving test pattern gives about 24 dB, a faithful MPEG-4 encode above 35 dB.
inline constexpr double kMinPsnr = 30.0;

struct ExpectedStream {
  std::string type;   // "video", "audio", "subtitle"
  std::string codec;  // ffprobe's codec_name
  int width = 0;      // video
  int height = 0;
  int sample_rate = 0;  // audio
  int channels = 0;
};

ExpectedStream Video(const std::string& codec, int width = 320, int height = 240);
ExpectedStream Audio(const std::string& codec, int sample_rate = 48000, int channels = 2);
ExpectedStream Subtitle(const std::string& codec);

// The output has exactly these streams, in this order.
void ExpectStreams(const MediaInfo& info, const std::vector<ExpectedStream>& expected);

// Video and audio start within 40 ms of each other.
void ExpectStartTogether(const MediaInfo& info);

// The output holds `seconds` of the source: each video stream has seconds x its frame rate frames
// (within one), the audio decodes to `seconds` with the 440 Hz tone (within one frame of the
// clips), the container's duration agrees within one frame, and video and audio start together.
// `info` must be probed with kCountFrames.
void ExpectCovers(const std::filesystem::path& out, const MediaInfo& info, double seconds);

// Video encoded with "mpeg4", audio with "aac".
void Mpeg4AndAac(TestConversion& run);

// A run that went through without trouble: one OnComplete, no stop, no error box.
void ExpectCleanRun(const TestConversion& run);

// The built-in profile catalogue, loaded once.
const TAVProfileList& Catalogue();

// The packet hashes of one kind of stream ('v' or 'a'), in stream order.
std::vector<std::string> HashesOf(const std::map<std::string, std::string>& hashes, char kind);

}  // namespace tidefin::test
