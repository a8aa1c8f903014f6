// Inputs and settings that cannot work end the run with one error box naming the problem and one
// OnComplete, and leave no worker behind; damage inside a file costs only the damaged packets.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "Checks.h"
#include "Clips.h"
#include "media/AvPtr.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// The shared first part of the messages for windows and limits that leave nothing; a ": " and the
// reason follow it.
constexpr const char* kNothingInRange = "the chosen range holds nothing to convert";

bool StartsWith(const std::string& text, const std::string& prefix) {
  // rfind starting at position 0 can only match at index 0, so this is true exactly when text
  // begins with prefix; an empty prefix always matches.
  return text.rfind(prefix, 0) == 0;
}

// One OnComplete after exactly one error box, which starts with `message` followed by the ':' that
// joins it to its reason (when `reason` is given, exactly ": " and that reason) or to the
// library's last log line; no progress and no stop on the way; the worker gone.
void ExpectFailedRun(TestConversion& run, const std::string& message,
                     const std::string& reason = "") {
  EXPECT_TRUE(run.WorkerThreadsEnded()) << "a worker thread is left over";
  // Exactly one event, "complete": the run neither reported progress nor stopped before ending.
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  EXPECT_EQ(run.ProgressEvents(), 0) << run.Describe();
  const auto errors = run.Errors();
  ASSERT_EQ(errors.size(), 1u) << run.Describe();
  // The ':' is appended so that a longer message which only begins with the same words does not
  // pass.
  EXPECT_TRUE(StartsWith(errors[0], message + ":"))
      << "expected \"" << message << ":...\", got \"" << errors[0] << "\"";
  if (!reason.empty()) {
    EXPECT_EQ(errors[0], message + ": " + reason);
  }
  EXPECT_EQ(run.Converter().State(), csNone);
}

// ---- inputs that cannot be opened ----

struct BadInputCase {
  const char* name;
  // Makes the input inside the test's directory and returns its path.
  std::function<fs::path(const TempDir&)> make;
  // The negative code the library returns, as made by AVERROR or one of its named constants.
  int error;  // the library's answer to opening it
};

// Googletest prints parameters through this overload, so a failing case is shown by its name
// instead of as raw bytes.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsReportedWithItsNameAndTheLibrarysAnswer) {
  const BadInputCase& c = GetParam();
  TempDir dir;
  // Each case makes its input inside its own fresh directory, so no case sees another's files.
  const fs::path input = c.make(dir);
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(input).Output(out);

  ASSERT_TRUE(run.Run());
  // For MissingFile on Linux, where ENOENT is 2, this reads "Could not open file:<dir>/no such
  // file.mp4 error(-2)!".
  const std::string message =
      "Could not open file:" + input.string() + " error(" + std::to_string(c.error) + ")!";
  ExpectFailedRun(run, message);
  // The library's words for the code, after what it logged about the file, if anything.
  const auto errors = run.Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors[0].starts_with(message + ": ")) << errors[0];
  // The library's text for the code may end the message either bare or in parentheses after what
  // was logged about the file, so both endings are accepted.
  EXPECT_TRUE(errors[0].ends_with(AvErrorText(c.error)) || errors[0].ends_with("(" + AvErrorText(c.error) + ")"))
      << errors[0];
  EXPECT_FALSE(fs::exists(out)) << "the output is created only after every input has opened";
}

std::string RandomBytes(size_t n) {
  // A fixed seed gives the same 64 KiB on every run; masking takes the low 8 bits of each 32-bit
  // draw.
  std::mt19937 generator(12345);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xff);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInput,
    ::testing::Values(BadInputCase{"MissingFile",
                                   [](const TempDir& d) { return d / "no such file.mp4"; },
                                   AVERROR(ENOENT)},
                      BadInputCase{"Directory",
                                   [](const TempDir& d) {
                                     // A directory carrying a media ending, so the name alone does
                                     // not give it away; opening it yields EISDIR.
                                     fs::create_directory(d / "folder.mp4");
                                     return d / "folder.mp4";
                                   },
                                   AVERROR(EISDIR)},
                      BadInputCase{"EmptyFile",
                                   [](const TempDir& d) {
                                     // Zero bytes: there is nothing to probe, and the library
                                     // answers with invalid data.
                                     WriteFile(d / "empty.mp4", "");
                                     return d / "empty.mp4";
                                   },
                                   AVERROR_INVALIDDATA},
                      BadInputCase{"RandomBytes",
                                   [](const TempDir& d) {
                                     WriteFile(d / "noise.bin", RandomBytes(64 * 1024));
                                     return d / "noise.bin";
                                   },
                                   AVERROR_INVALIDDATA},
                      // Cut before the index, which the muxer writes at the end.
                      BadInputCase{"TruncatedMp4",
                                   [](const TempDir& d) {
                                     const std::string whole = ReadFile(AvClip());
                                     // Integer division keeps the first half of the bytes; with an
                                     // odd size the last byte of that half is dropped.
                                     WriteFile(d / "cut.mp4", whole.substr(0, whole.size() / 2));
                                     return d / "cut.mp4";
                                   },
                                   AVERROR_INVALIDDATA}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- settings that cannot work ----

struct BadSettingCase {
  const char* name;
  // A plain function pointer fits because every source in the table is a free function without
  // captured state.
  fs::path (*source)();
  const char* output;  // inside the test's directory
  std::function<void(TestConversion&, const TempDir&)> setup;
  const char* message;  // "{out}" stands for the output's path
  const char* reason;   // what follows the message after ": ", or nullptr when not checked
};

void PrintTo(const BadSettingCase& c, std::ostream* os) { *os << c.name; }

class BadSetting : public ::testing::TestWithParam<BadSettingCase> {};

TEST_P(BadSetting, EndsTheRunWithItsMessage) {
  const BadSettingCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / c.output;
  TestConversion run;
  run.Input(c.source()).Output(out);
  // setup may change options or make files in the directory, as the case whose output folder would
  // have to sit inside a plain file does.
  c.setup(run, dir);

  ASSERT_TRUE(run.Run());
  auto fill = [&out](std::string text) {
    // Only the first "{out}" is replaced; 5 is its length. "Could not open file:{out}" becomes
    // "Could not open file:" followed by the output's full path.
    if (const size_t at = text.find("{out}"); at != std::string::npos)
      text.replace(at, 5, out.string());
    return text;
  };
  // A null reason becomes the empty string, which ExpectFailedRun takes as "not checked".
  ExpectFailedRun(run, fill(c.message), c.reason ? fill(c.reason) : "");
  EXPECT_FALSE(fs::exists(out)) << "a failed run leaves no output behind";
}

// Setup for cases in which the default settings already fail.
void Nothing(TestConversion&, const TempDir&) {}
// A named function so the case table can point at the video-only clip through its source field.
fs::path VideoOnlyClip() { return VideoClip(); }

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSetting,
    ::testing::Values(
        BadSettingCase{"UnknownVideoEncoder", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().VideoOptions().SetEncoderVideoCodecName("no_such_encoder");
                       },
                       "Unknown Codec Name", "no encoder is named \"no_such_encoder\""},
        BadSettingCase{"UnknownAudioEncoder", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().AudioOptions().SetEncoderAudioCodecName("no_such_encoder");
                       },
                       "Unknown Codec Name", "no encoder is named \"no_such_encoder\""},
        BadSettingCase{"AudioEncoderAsVideoEncoder", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         // aac does name a known encoder, so the error is about its kind, not an
                         // unknown name.
                         r.Options().VideoOptions().SetEncoderVideoCodecName("aac");
                       },
                       "Invalid codec type", "\"aac\" is an audio encoder, not video"},
        BadSettingCase{"VideoEncoderAsAudioEncoder", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().AudioOptions().SetEncoderAudioCodecName("mpeg4");
                       },
                       "Invalid codec type", "\"mpeg4\" is a video encoder, not audio"},
        BadSettingCase{"UnknownOutputFormat", AvClip, "out.nosuchformat", Nothing,
                       "Unable to find a suitable output format for {out}", nullptr},
        // The null muxer would take the whole run and leave no file.
        BadSettingCase{"OutputFormatThatWritesNoFile", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         // The codecs are set so the refusal can only come from the null output
                         // format.
                         Mpeg4AndAac(r);
                         r.Options().SetOutputFormat("null");
                       },
                       "Output format null writes no file: {out} would not be made", nullptr},
        // Its folder would have to be made inside a regular file.
        BadSettingCase{
            "OutputFolderCannotBeMade", AvClip, "plain-file/sub/out.mp4",
            [](TestConversion&, const TempDir& d) { WriteFile(d / "plain-file", "not a folder"); },
            "Could not open file:{out}", "Not a directory"},
        BadSettingCase{
            "FewerStreamMapsThanStreams", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().StreamMaps().Add("0=0"); },
            "Number of stream maps must match number of output streams", nullptr},
        BadSettingCase{"MapOfAMissingStream", VideoOnlyClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
                         // "0=5" maps a stream numbered 5 of input 0; the video-only clip has
                         // none, as the message "#0.5" shows.
                         r.Options().StreamMaps().Add("0=5");
                       },
                       "Could not find input stream #0.5", nullptr},
        BadSettingCase{"MapOfTheWrongKind", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().StreamMaps().Add("0=1");
                         // Two maps for the two output streams pass the count check, so the run
                         // fails on the kinds of the streams mapped.
                         r.Options().StreamMaps().Add("0=0");
                       },
                       "Codec type mismatch for mapping #0.1 -> #0.0", nullptr},
        BadSettingCase{"LibraryOptionNamingAFile", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir& d) {
                         // The x264 parameter stats names a file path, and the option line is
                         // refused for that reason.
                         r.Options().CodecOptions().Add("x264-params=keyint=25:stats=" + (d / "x.log").string());
                       },
                       "The library option \"x264-params\" is not taken",
                       "its parameter \"stats\" names a file"},
        BadSettingCase{"UnknownUserFilter", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
                         r.Options().FilterOptions().SetVideoFilters("nosuchfilter=3");
                       },
                       "Error opening filters!",
                       "No such filter: 'nosuchfilter' (Invalid argument)"},
        BadSettingCase{"VolumeOnCopiedAudio", ToneWav, "out.mka",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().AudioOptions().SetAudioStreamCopy(true);
                         // A volume change needs decoded frames, while copying passes packets
                         // through without decoding them.
                         r.Options().AudioOptions().SetAudioVolume(255);
                       },
                       "-acodec copy and -vol are incompatible (frames are not decoded)", nullptr},
        // An audio source into MP4 with audio switched off leaves the file without a stream.
        BadSettingCase{"NoStreamLeft", ToneWav, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         // The tone holds audio only, so switching audio off leaves the output
                         // with no stream.
                         r.Options().AudioOptions().SetAudioDisable(true);
                       },
                       "Output file does not contain any stream",
                       "the source has no video; audio is switched off"},
        // What an audio profile asks of a source without sound.
        BadSettingCase{"AudioOutputOfAVideoOnlySource", VideoOnlyClip, "out.mp3",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().VideoOptions().SetVideoDisable(true);
                         r.Options().AudioOptions().SetEncoderAudioCodecName("libmp3lame");
                       },
                       "Output file does not contain any stream",
                       "the source has no audio; video is switched off"},
        // Windows and limits that leave nothing to convert.
        BadSettingCase{
            "StartAfterTheEnd", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().SetStartTime(10000000); },
            kNothingInRange, nullptr},
        BadSettingCase{"ZeroLength", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) { r.Options().SetRecordingTime(0); },
                       kNothingInRange, "its length is 0.000 s"},
        BadSettingCase{
            "NegativeLength", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().SetRecordingTime(-1500000); },
            kNothingInRange, "its length is -1.500 s"},
        BadSettingCase{
            "NoVideoFrameAllowed", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().VideoOptions().SetMaxFrames(0); },
            kNothingInRange, "the frame limit is 0"},
        // Negative sizes and rates are refused with the value before anything is opened.
        BadSettingCase{"NegativeFrameWidth", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         Mpeg4AndAac(r);
                         // Mpeg4AndAac comes first, so the width is the only setting left that can
                         // fail.
                         r.Options().VideoOptions().SetFrameWidth(-5);
                       },
                       "The picture width cannot work",
                       "VideoOptions.FrameWidth is -5; it must be 0 (chosen from the source or the "
                       "encoder) or more"},
        BadSettingCase{"NegativeFrameHeight", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().VideoOptions().SetFrameHeight(-1);
                       },
                       "The picture height cannot work", nullptr},
        BadSettingCase{
            "NegativeVideoBitrate", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().VideoOptions().SetBitrate(-1); },
            "The video bit rate cannot work", nullptr},
        BadSettingCase{
            "NegativeAudioBitrate", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().AudioOptions().SetBitrate(-1000); },
            "The audio bit rate cannot work",
            "AudioOptions.Bitrate is -1000; it must be 0 (chosen from the source or the encoder) "
            "or more"},
        BadSettingCase{"NegativeSampleRate", ToneWav, "out.mka",
                       [](TestConversion& r, const TempDir&) {
                         r.Options().AudioOptions().SetAudioSampleRate(-44100);
                       },
                       "The audio sample rate cannot work", nullptr},
        BadSettingCase{
            "BitRateLineBeyondAnyRate", AvClip, "out.mp4",
            [](TestConversion& r, const TempDir&) { r.Options().CodecOptions().Add("b=1e308"); },
            "The library option line \"b=1e308\" cannot work", nullptr},
        BadSettingCase{"NegativeBufferSizeLine", AvClip, "out.mp4",
                       [](TestConversion& r, const TempDir&) {
                         // The reason names the option and its rule, not the value.
                         r.Options().CodecOptions().Add("bufsize=-2000");
                       },
                       "The library option line \"bufsize=-2000\" cannot work",
                       "bufsize must be 0 or more"},
        BadSettingCase{
            "NegativeAudioFrameLimit", ToneWav, "out.mka",
            [](TestConversion& r, const TempDir&) { r.Options().AudioOptions().SetMaxFrames(-3); },
            kNothingInRange, "the frame limit is -3"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- output formats that make something else than one file ----

// A target name that a muxer would turn into several outputs, segment files, a stream or a pipe:
// the run is refused with the muxer's name before anything is written.
TEST(Failure, OutputFormatsThatWriteMoreThanOneFileAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* format;  // the request's output format ("" : chosen by the target's ending)
    const char* target;
  } cases[] = {
      {"tee", "a.mkv|[f=mpegts]b.ts"},
      {"segment", "part%03d.ts"},
      {"stream_segment", "part%03d.ts"},
      {"hls", "list.m3u8"},
      {"", "list.m3u8"},
      {"dash", "manifest.mpd"},
      {"", "manifest.mpd"},
      {"smoothstreaming", "ss"},
      {"fifo", "out.mkv"},
      {"rtp_mpegts", "out.ts"},
      {"image2pipe", "out.jpg"},
      {"yuv4mpegpipe", "out.y4m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.target);
    TempDir dir;
    const fs::path out = dir / c.target;
    TestConversion run;
    run.Input(AvClip()).Output(out);
    Mpeg4AndAac(run);
    run.Options().SetOutputFormat(c.format);
    ASSERT_TRUE(run.Run());
    // For cases with an empty format the muxer is the one the library guesses from the target's
    // ending, as it would be for the run.
    const AVOutputFormat* format = *c.format ? av_guess_format(c.format, nullptr, nullptr)
                                             : av_guess_format(nullptr, out.c_str(), nullptr);
    // The muxer has to be known to the library, or the refusal below would not tell us anything.
    ASSERT_NE(format, nullptr);
    ExpectFailedRun(run, "Output format refused for " + out.string());
    const auto errors = run.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Named by the muxer's first name (some have more: "stream_segment,ssegment").
    const std::string name =
        std::string(format->name).substr(0, std::string(format->name).find(','));
    EXPECT_TRUE(
        errors[0].starts_with("Output format refused for " + out.string() + ": " + name + " "))
        << errors[0];
    // The directory must hold nothing at all, not even an empty target.
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "nothing is written, beside the target or elsewhere";
  }
}

// ---- recovery ----

TEST(Failure, TheSameConverterRunsAgainAfterAFailedRun) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(AvClip()).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("no_such_encoder");
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.Errors().size(), 1u) << run.Describe();

  // Only the boxes are cleared; the event list keeps both runs, hence the two "complete" entries
  // below.
  run.Host().ClearBoxes();
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  ASSERT_TRUE(run.Run());
  // Both runs end with one OnComplete each, and the second raises no error box.
  EXPECT_EQ(run.Events(), (std::vector<std::string>{"complete", "complete"})) << run.Describe();
  EXPECT_TRUE(run.Errors().empty()) << run.Describe();
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ExpectCovers(out, info, kClipSeconds);
}

// ---- failures while converting ----

// A window inside the source in which no picture starts: the run fails instead of leaving a file
// without pictures.
TEST(Failure, WindowWithoutAPictureFailsAndLeavesNoFile) {
  TempDir dir;
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(VideoClip()).Output(out);
  Mpeg4AndAac(run);
  run.Options().SetStartTime(3990000);
  // 3.990 s to 3.995 s: no picture of the clip starts inside this 5 ms span.
  run.Options().SetRecordingTime(5000);

  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Events(), std::vector<std::string>{"complete"}) << run.Describe();
  EXPECT_EQ(run.Errors(), std::vector<std::string>{std::string(kNothingInRange) +
                                                   ": no part of the source falls inside it"});
  EXPECT_FALSE(fs::exists(out));
}

// Writes that fail the way they fail on a full disk: the box names the file and gives the
// system's words; what the output path leads to is not a file of ours and stays.
TEST(Failure, FullDiskIsReportedWithTheFileAndTheReason) {
  // Writes to /dev/full fail with ENOSPC, as on a full disk; without it there is nothing to test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  TempDir dir;
  const fs::path out = dir / "out.ts";  // written as it goes: the packets meet the full disk
  // The output path is a link to the device, so the muxer's writes reach it and fail.
  fs::create_symlink("/dev/full", out);
  TestConversion run;
  run.Input(AvClip()).Output(out);
  Mpeg4AndAac(run);

  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"av_interleaved_write_frame() " + out.string() +
                                                   ": " + AvErrorText(AVERROR(ENOSPC))})
      << run.Describe();
  EXPECT_EQ(run.Stops(), 0);
  // The device the link led to is not removed or replaced.
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// ---- damage inside a file ----

// Overwrites the payload of 8 transport packets in the middle, keeping their headers, so the
// demuxer stays in step and only the decoders meet garbage.
fs::path DamagedTs(const TempDir& dir) {
  std::string bytes = ReadFile(TsClip());
  constexpr size_t kPacket = 188;
  // Index of the middle 188-byte packet. For 188,000 bytes there are 1,000 packets, so packets 500
  // to 507 are overwritten.
  const size_t middle = bytes.size() / kPacket / 2;
  std::mt19937 generator(7);
  // Bytes 0 to 3 of each packet are its header and stay; only the 184 payload bytes change, with
  // seed 7 for repeatable garbage.
  for (size_t p = middle; p < middle + 8; ++p)
    for (size_t i = 4; i < kPacket; ++i)
      bytes[p * kPacket + i] = static_cast<char>(generator() & 0xff);
  const fs::path damaged = dir / "damaged.ts";
  WriteFile(damaged, bytes);
  return damaged;
}

TEST(Failure, DecodeErrorInTheMiddleCostsOnlyTheDamagedPackets) {
  TempDir dir;
  const fs::path input = DamagedTs(dir);
  // DecodeErrors returns empty when a decoder reports nothing, so a non-empty answer shows the
  // damage reached one.
  ASSERT_NE(DecodeErrors(input), "")
      << "the damage must reach a decoder for this test to mean anything";
  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(input).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ASSERT_TRUE(info.duration) << info.Summary();
  // Losing 8 packets may cost a frame or two, so the duration may differ from the clip's by up to
  // two frame times.
  EXPECT_NEAR(*info.duration, kClipSeconds, 2 * kFrame) << info.Summary();
  // Assumes the video comes first, as ExpectStreams required above; up to two frames may be lost.
  EXPECT_NEAR(static_cast<double>(info.streams[0].nb_read_frames), kClipFrames, 2.0)
      << info.Summary();
  EXPECT_NEAR(AnalyzeAudio(out).seconds, kClipSeconds, 0.1);
  ExpectStartTogether(info);
  // What is written decodes without error: no damage is passed through to the output.
  EXPECT_EQ(DecodeErrors(out), "");
}

// With its index first, a cut-off MP4 opens; the run converts what is there and ends normally.
TEST(Failure, CutOffMp4WithItsIndexFirstConvertsWhatIsThere) {
  TempDir dir;
  const fs::path indexed = dir / "indexed.mp4";
  // +faststart moves the index to the front, so the first half of the file still carries it.
  const ProcessResult remux =
      RunProcess({FfmpegTool(), "-v", "error", "-nostdin", "-i", AvClip().string(), "-c", "copy",
                  "-movflags", "+faststart", indexed.string()});
  ASSERT_TRUE(remux.Ok()) << remux.err;
  const std::string whole = ReadFile(indexed);
  const fs::path cut = dir / "cut.mp4";
  WriteFile(cut, whole.substr(0, whole.size() / 2));

  const fs::path out = dir / "out.mp4";
  TestConversion run;
  run.Input(cut).Output(out);
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");

  ASSERT_TRUE(run.Run());
  ExpectCleanRun(run);
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("mpeg4"), Audio("aac")}));
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_GT(*info.duration, 0.5) << info.Summary();
  // Half the file was cut away, so the result must be shorter than the whole clip but keep more
  // than half a second.
  EXPECT_LT(*info.duration, kClipSeconds) << info.Summary();
  EXPECT_EQ(DecodeErrors(out), "");
  // Even a run that meets the cut-off end leaves no worker thread behind.
  EXPECT_TRUE(run.WorkerThreadsEnded());
}

}  // namespace
}  // namespace tidefin::test
