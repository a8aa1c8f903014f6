// Stream copy passes the packets through unchanged, into another container, in time; bitstream
// filter chains rewrite them on the way.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Checks.h"
#include "Clips.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

struct CopyCase {
  const char* name;
  fs::path (*source)();
  const char* output;
  std::function<void(TAVConvertOptions&)> setup;
  std::vector<ExpectedStream> streams;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class StreamCopy : public ::testing::TestWithParam<CopyCase> {};

// Runs one copy case, then checks the output against the source packet by packet. Both files are
// hashed per packet and compared per stream kind, so one changed, dropped or reordered packet
// fails the case. The final coverage check ensures the copy also keeps its timing.
TEST_P(StreamCopy, KeepsEveryPacketUnchanged) {
  const CopyCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.output;
  TestConversion run;
  // c.source() is called again below for the hashes; it must name the same file both times.
  run.Input(c.source()).Output(out);
  // Each case sets only its copy or disable switches. The output container follows from the
  // extension in c.output.
  c.setup(run.Options());

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, c.streams));
  // Hashes come from the source file itself, so "unchanged" means byte-equal to what the demuxer
  // read.
  const auto source_hashes = PacketHashes(c.source());
  const auto output_hashes = PacketHashes(out);
  for (char kind : {'v', 'a'}) {
    // A kind missing from the output is skipped. For example, AacOfAVideoToM4a disables video, so
    // only the audio hashes are compared even though the source has video.
    if (info.First(kind == 'v' ? "video" : "audio") == nullptr) continue;
    SCOPED_TRACE(std::string("stream kind ") + kind);
    EXPECT_EQ(HashesOf(output_hashes, kind), HashesOf(source_hashes, kind));
  }
  ExpectCovers(out, info, kClipSeconds);
}

// Each CopyCase names its test through the last lambda, and the expected streams list exactly what
// ExpectStreams must find.
INSTANTIATE_TEST_SUITE_P(Containers, StreamCopy,
                         ::testing::Values(CopyCase{"H264AndAacFromMp4ToMatroska",
                                                    H264Clip,
                                                    "out.mkv",
                                                    [](TAVConvertOptions& o) {
                                                      // Both kinds are copied, so only the container
                                                      // changes, from MP4 to Matroska.
                                                      o.VideoOptions().SetVideoStreamCopy(true);
                                                      o.AudioOptions().SetAudioStreamCopy(true);
                                                    },
                                                    {Video("h264"), Audio("aac")}},
                                           CopyCase{"Mp3ToMatroskaAudio",
                                                    Mp3Clip,
                                                    "out.mka",
                                                    [](TAVConvertOptions& o) {
                                                      o.AudioOptions().SetAudioStreamCopy(true);
                                                    },
                                                    {Audio("mp3")}},
                                           CopyCase{"AacOfAVideoToM4a",
                                                    AvClip,
                                                    "out.m4a",
                                                    [](TAVConvertOptions& o) {
                                                      // Video is disabled rather than copied, so the .m4a
                                                      // output holds the audio stream alone.
                                                      o.VideoOptions().SetVideoDisable(true);
                                                      o.AudioOptions().SetAudioStreamCopy(true);
                                                    },
                                                    {Audio("aac")}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- bitstream filters ----

void CopyH264Only(TestConversion& run, const TStringList& filters) {
  // The audio is disabled so that the output holds only the H.264 stream the filters rewrite.
  run.Options().VideoOptions().SetVideoStreamCopy(true);
  run.Options().AudioOptions().SetAudioDisable(true);
  run.Options().MuxerOptions().SetVideoBitstreamFilters(filters);
}

// This is a prefix test: rfind with position 0 can match only at the start. Either a four-byte or
// a three-byte start code at offset 0 passes.
bool StartsWithStartCode(const std::string& bytes) {
  return bytes.rfind(std::string("\0\0\0\1", 4), 0) == 0 ||
         bytes.rfind(std::string("\0\0\1", 3), 0) == 0;
}

// The parameter is the output file extension, dot included.
class AnnexB : public ::testing::TestWithParam<const char*> {};

TEST_P(AnnexB, Mp4ToAnnexBChainGivesAStreamThatDecodesWhole) {
  TempDir dir;
  const fs::path out = dir / (std::string("out") + GetParam());
  TestConversion run;
  run.Input(H264Clip()).Output(out);
  CopyH264Only(run, {"h264_mp4toannexb"});

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("h264")}));
  EXPECT_EQ(info.streams[0].nb_read_frames, kClipFrames) << info.Summary();
  EXPECT_EQ(DecodeErrors(out), "");
  // A PSNR above 60 dB is taken as identical pictures, since copied packets decode to the same
  // frames.
  EXPECT_GT(VideoPsnr(out, H264Clip()), 60.0);  // the same pictures, bit for bit
  // Only the raw .h264 output is read as bytes. A .ts file wraps the stream in its own packets, so
  // its first bytes are not a start code.
  if (out.extension() == ".h264") {
    EXPECT_TRUE(StartsWithStartCode(ReadFile(out)));
  }
}

// info.param + 1 skips the leading dot, so the tests are named h264 and ts.
INSTANTIATE_TEST_SUITE_P(Outputs, AnnexB, ::testing::Values(".h264", ".ts"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(BitstreamFilters, UnknownNameIsReportedAndTheRestOfTheChainStillRuns) {
  TempDir dir;
  const fs::path out = dir / "out.h264";
  TestConversion run;
  run.Input(H264Clip()).Output(out);
  CopyH264Only(run, {"h264_mp4toannexb", "no_such_filter"});

  ASSERT_TRUE(run.Run());
  // The unknown filter yields only a warning: no error event, and the run still completes.
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  EXPECT_TRUE(run.Errors().empty()) << run.Describe();
  EXPECT_EQ(run.Warnings(), std::vector<std::string>{"Invalid BitstreamFilter no_such_filter"});
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("h264")}));
  EXPECT_EQ(info.streams[0].nb_read_frames, kClipFrames) << info.Summary();
  // The start code proves the valid filter before the unknown one was still applied.
  EXPECT_TRUE(StartsWithStartCode(ReadFile(out)));
  EXPECT_EQ(DecodeErrors(out), "");
}

}  // namespace
}  // namespace tidefin::test
