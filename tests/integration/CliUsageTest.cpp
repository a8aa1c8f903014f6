// The command-line tool with a new user's mistakes: unknown commands and names, empty or negative
// values, options no library knows, a target named for another container; `probe` on a file with
// a cover picture and on a damaged one; the codec threads a request gets from the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Clips.h"
#include "support/Fixtures.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test gets a fresh TempDir with XDG_CONFIG_HOME pointing into it, so settings and profile
// files written by one test never reach another. dir_ must stay declared before config_home_,
// because the initialiser of config_home_ reads dir_.
class CliUsage : public ::testing::Test {
 protected:
  // args is taken by value so the tool's path can be put in front without changing the caller's
  // vector.
  static ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args);
  }
  // Writes the settings file the tool reads under the config home. A thread_count of 0 is the
  // automatic setting, as RequestsTakeTheConfiguredThreads shows.
  void WriteSettings(int thread_count) const {
    const fs::path file = dir_ / "config" / "Orvalis" / "VideoConverterCHS" / "Config.Xml";
    fs::create_directories(file.parent_path());
    WriteFile(file, "<data PropFormat=\"node\"><TAVConfiguration><PerformanceOptions><ThreadCount>" +
                        std::to_string(thread_count) +
                        "</ThreadCount><ThreadPrority>2</ThreadPrority></PerformanceOptions></TAVConfiguration></data>");
  }

  TempDir dir_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

struct Expect {
  std::vector<std::string> args;
  bool ok;
  std::string out;  // text the output holds ("" = not checked)
  std::string err;  // text the messages hold ("" = none at all when the run is ok)
};

// An empty e.out always matches, because find("") returns 0. An empty e.err on an ok run demands a
// silent stderr. On a failing run an empty e.err matches anything, and only the non-zero exit is
// checked.
void Check(const Expect& e, const ProcessResult& r) {
  SCOPED_TRACE(CommandText(e.args));
  EXPECT_EQ(r.Ok(), e.ok) << r.err;
  if (!e.ok) {
    EXPECT_NE(r.exit_code, 0);
  }
  EXPECT_NE(r.out.find(e.out), std::string::npos) << r.out;
  if (e.err.empty() && e.ok) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(e.err), std::string::npos) << r.err;
  }
}

// Misspelled command words are answered with the nearest command. --version names both the tool
// and libavcodec in its output.
TEST_F(CliUsage, CommandWordsAreAnsweredOrCorrected) {
  const Expect cases[] = {
      {{"conver", "a.mp4", "b.mp4"}, false, "", "unknown command \"conver\"; did you mean \"convert\"?"},
      {{"porbe", "a.mp4"}, false, "", "did you mean \"probe\"?"},
      {{"xyzzy"}, false, "", "unknown command \"xyzzy\"\nthe commands are: "},
      {{"--version"}, true, "tidefin-cli ", ""},
      {{"--version"}, true, "libavcodec", ""},
      {{"help"}, true, "convert", ""},
      {{"help", "probe"}, true, "--verbose", ""},
      {{"help", "nothing"}, false, "", "no command is named \"nothing\""},
  };
  for (const Expect& e : cases) Check(e, Cli(e.args));
}

TEST_F(CliUsage, RequestValuesAreRefusedOrWarnedAbout) {
  // Each case below lists only what follows this head, which the loop puts in front of it.
  const std::vector<std::string> head = {"request", "in.mkv", "out.mp4"};
  // Worked values: --end 2 gives RecordingTime 2000000, 2 s counted in millionths of a second. A
  // second --option lands in <l1>. Thread counts must be 0 to 64 for both --option and --set, with
  // "auto" also accepted. --set matches names case-insensitively, as threadcount=65 shows. A
  // profile whose extension differs from the target's still runs with a warning.
  const Expect cases[] = {
      {{"--profile", ""}, false, "", "--profile needs the description of a profile"},
      {{"--profile", "IPhone H264 Vide"}, false, "", "(did you mean \"IPhone H264 Video\""},
      {{"--profile", "iphone h264"}, false, "", "\"IPhone H264 Video\""},
      {{"--start", "-1"}, false, "", "--start must be 0 or more seconds: -1"},
      {{"--end", "-0.5"}, false, "", "--end must be 0 or more seconds"},
      {{"--start", "0", "--end", "2"}, true, "<RecordingTime>2000000</RecordingTime>", ""},
      {{"--option", "nosuchoption=1"}, true, "<l0>nosuchoption=1</l0>", "--option nosuchoption=1: no media library"},
      {{"--option", "g=15", "--option", "preset=fast"}, true, "<l1>preset=fast</l1>", ""},
      {{"--option", "passlogfile=/tmp/x"}, false, "",
       "--option passlogfile=/tmp/x: The library option \"passlogfile\" is not taken: it names a file"},
      {{"--option", "threads=99999"}, false, "", "--option threads takes 0 to 64 codec threads"},
      {{"--option", "threads=-1"}, false, "", "--option threads takes 0 to 64 codec threads"},
      {{"--option", "threads=64"}, true, "<l0>threads=64</l0>", ""},
      {{"--option", "threads=auto"}, true, "<l0>threads=auto</l0>", ""},
      {{"--set", "ThreadCount=99999"}, false, "", "--set ThreadCount takes 0 to 64 codec threads"},
      {{"--set", "threadcount=65"}, false, "", "--set threadcount takes 0 to 64 codec threads"},
      {{"--set", "EncoderThreadCount=100000"}, false, "", "--set EncoderThreadCount takes 0 to 64"},
      {{"--set", "ThreadCount=64"}, true, "<ThreadCount>64</ThreadCount>", ""},
      {{"--set", "EncoderThreadCount=2"}, true, "<EncoderThreadCount>2</EncoderThreadCount>", ""},
      {{"--profile", "MPEG-4 Video (*.mp4)"}, true, "", ""},
      {{"--profile", "VCD", "--category", "-"}, true, "<Profile>VCD</Profile>", "makes .mpg files; the target"},
      {{"--profile", "IPhone H264 Video", "--category", "-"}, false, "", "no such profile in category -"},
      {{"--profile", "VCD", "--category", "nope"}, false, "", "and - for the profiles without one"},
  };
  for (const Expect& e : cases) {
    // The case is copied so that the head can be prepended without touching the const table.
    Expect full = e;
    full.args.insert(full.args.begin(), head.begin(), head.end());
    Check(full, Cli(full.args));
  }
  // The extension check ignores case enough to warn about .MKV against a .mp4 profile; only the
  // warning text is checked here.
  const ProcessResult mkv = Cli({"request", "in.mkv", "out.MKV", "--profile", "IPhone H264 Video"});
  EXPECT_NE(mkv.err.find("warning: the profile \"IPhone H264 Video\" makes .mp4 files; the target out.MKV ends in .MKV"),
            std::string::npos)
      << mkv.err;
  // A target without any extension gets its own message.
  const ProcessResult none = Cli({"request", "in.mkv", "out", "--profile", "IPhone H264 Video"});
  EXPECT_NE(none.err.find("the target out has no extension"), std::string::npos) << none.err;
}

// Every refused case must exit with 1, print no "done" and leave no target file, both with and
// without --task.
TEST_F(CliUsage, ValuesThatCannotWorkAreRefusedAndWarningsKeepTheStatus) {
  // Profiles of the user's profile file with rates that cannot work (the file takes the place of
  // the built-in custom profiles, so it is written once the cases that use those are done).
  const fs::path profiles = dir_ / "config" / "Orvalis" / "VideoConverterCHS" / "Profiles.ini";
  // The user's Profiles.ini replaces the built-in custom profiles, so it exists only while the
  // --profile cases run. Its bit rates are in thousands: AudioBitrate0=-1 is reported as -1000.
  const auto write_profiles = [&] {
    fs::create_directories(profiles.parent_path());
    WriteFile(profiles,
              "[Profile]\nProfileCount=3\n"
              "Description0=Negative Audio Rate\nExtension0=.mp3\nIsVideo0=0\nSampleRate0=44100\n"
              "AudioEncoder0=MP3\nAudioChannels0=stereo2\nAudioBitrate0=-1\n"
              "Description1=Negative Video "
              "Rate\nExtension1=.mp4\nIsVideo1=1\nSampleRate1=48000\nAudioEncoder1=AAC\n"
              "AudioChannels1=stereo2\nAudioBitrate1=128\nVideoEncoder1=MPEG4\nFrameWidth1="
              "320\nFrameHeight1=240\n"
              "VideoBitrate1=-1\n"
              "Description2=Rate Beyond "
              "Any\nExtension2=.mp4\nIsVideo2=1\nSampleRate2=48000\nAudioEncoder2=AAC\n"
              "AudioChannels2=stereo2\nAudioBitrate2=128\nVideoEncoder2=MPEG4\nFrameWidth2="
              "320\nFrameHeight2=240\n"
              "VideoBitrate2=500\nOptions2=b=1e308\n");
  };
  const fs::path target = dir_ / "out.mp4";
  const std::vector<std::string> iphone = {"--profile", "IPhone H264 Video"};
  const struct {
    std::vector<std::string> args;
    const char* err;
  } refused[] = {
      {{"--set", "AudioOptions.Bitrate=-1"},
       "The audio bit rate cannot work: AudioOptions.Bitrate is -1"},
      {{"--set", "VideoOptions.Bitrate=-1"},
       "The video bit rate cannot work: VideoOptions.Bitrate is -1"},
      {{"--set", "VideoOptions.FrameWidth=-1"},
       "The picture width cannot work: VideoOptions.FrameWidth is -1"},
      {{"--set", "VideoOptions.FrameHeight=-1"},
       "The picture height cannot work: VideoOptions.FrameHeight is -1"},
      {{"--option", "maxrate=-5"}, "The library option line \"maxrate=-5\" cannot work"},
      {{"--profile", "Negative Audio Rate"},
       "The audio bit rate cannot work: AudioOptions.Bitrate is -1000"},
      {{"--profile", "Negative Video Rate"},
       "The video bit rate cannot work: VideoOptions.Bitrate is -1000"},
      {{"--profile", "Rate Beyond Any"}, "The library option line \"b=1e308\" cannot work"},
      {{"--set", "OutputFormat=tee"}, "Output format refused for"},
  };
  for (const auto& c : refused) {
    // The table's order matters: the file is written before the first --profile case and removed
    // again for the --set OutputFormat case after them.
    if (c.args[0] == "--profile" && !fs::exists(profiles)) write_profiles();
    if (c.args[0] != "--profile" && fs::exists(profiles)) fs::remove(profiles);
    std::vector<std::string> args = {"convert", AvClip().string(), target.string()};
    // Cases that do not name their own profile run with the iPhone profile.
    if (c.args[0] != "--profile") args.insert(args.end(), iphone.begin(), iphone.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    // args is rebuilt for each case, so "--task" is appended at most once, on the second pass.
    for (const bool task : {false, true}) {
      if (task) args.push_back("--task");
      SCOPED_TRACE(CommandText(args));
      const ProcessResult r = Cli(args);
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("done"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(target));
    }
  }

  // A bitstream filter that does not exist is left out with a warning: the file is complete, and
  // so is the status.
  fs::remove(profiles);
  // The same run is tried with and without --task; an unknown bitstream filter must leave both the
  // exit status and the file complete.
  for (const bool task : {false, true}) {
    std::vector<std::string> args = {"convert",
                                     AvClip().string(),
                                     target.string(),
                                     "--profile",
                                     "IPhone H264 Video",
                                     "--set",
                                     "MuxerOptions.VideoBitstreamFilters=no_such_filter"};
    if (task) args.push_back("--task");
    SCOPED_TRACE(CommandText(args));
    const ProcessResult r = Cli(args);
    EXPECT_TRUE(r.Ok()) << r.err;
    EXPECT_NE(r.err.find("warning: Invalid BitstreamFilter no_such_filter"), std::string::npos)
        << r.err;
    // A warning must not be echoed as an error anywhere in the messages.
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    const MediaInfo info = Probe(target);
    ASSERT_EQ(info.streams.size(), 2u) << info.Summary();
    ASSERT_TRUE(info.duration) << info.Summary();
    EXPECT_NEAR(*info.duration, kClipSeconds, 0.1) << info.Summary();
    // The target is removed so the next pass starts without it.
    fs::remove(target);
  }
}

TEST_F(CliUsage, TheDashCategoryListsTheProfilesWithoutOne) {
  // "-" selects the profiles that have no category. The JSON list must start with VCD, and every
  // entry in it must carry an empty category.
  const ProcessResult r = Cli({"profiles", "--category", "-", "--json"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const Json list = Json::parse(r.out);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["description"], "VCD");
  for (const Json& p : list) EXPECT_EQ(p["category"], "") << p["description"];
}

TEST_F(CliUsage, RequestsTakeTheConfiguredThreads) {
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  const auto threads = [](const ProcessResult& r) {
    EXPECT_TRUE(r.Ok()) << r.err;
    const size_t at = r.out.find("<ThreadCount>");
    // 13 is the length of "<ThreadCount>", so stoi reads the digits up to the closing tag. When
    // the tag is missing, the count is taken to be 1.
    return at == std::string::npos ? 1 : std::stoi(r.out.substr(at + 13));
  };
  const std::vector<std::string> iphone = {"request", "in.mkv", "out.mp4", "--profile", "IPhone H264 Video"};
  // No settings file: automatic, and the encoder library chooses its own threads.
  const ProcessResult automatic = Cli(iphone);
  // With no settings file the count is the processor count, and EncoderThreadCount -1 leaves the
  // choice to the encoder library.
  EXPECT_EQ(threads(automatic), processors);
  EXPECT_NE(automatic.out.find("<EncoderThreadCount>-1</EncoderThreadCount>"), std::string::npos) << automatic.out;
  WriteSettings(3);
  const ProcessResult three = Cli(iphone);
  EXPECT_EQ(threads(three), 3);
  // A configured count leaves out the EncoderThreadCount element entirely.
  EXPECT_EQ(three.out.find("<EncoderThreadCount>"), std::string::npos) << three.out;
  // The configured count holds without a --profile too.
  EXPECT_EQ(threads(Cli({"request", "in.mkv", "out.mp4"})), 3);
  std::vector<std::string> set = iphone;
  set.insert(set.end(), {"--set", "ThreadCount=2"});
  EXPECT_EQ(threads(Cli(set)), 2);
  // A count given on the command line is the encoders' too, even where the settings say automatic.
  WriteSettings(0);
  const ProcessResult given = Cli(set);
  EXPECT_EQ(threads(given), 2);
  EXPECT_EQ(given.out.find("<EncoderThreadCount>"), std::string::npos) << given.out;
  WriteSettings(3);
  // An encoder that needs a single thread gets it; decoding keeps the configured count.
  const ProcessResult jpeg = Cli({"request", "in.mkv", "out1.jpg", "--profile", "JPEG Sequence"});
  EXPECT_EQ(threads(jpeg), 3);
  EXPECT_NE(jpeg.out.find("<EncoderThreadCount>1</EncoderThreadCount>"), std::string::npos) << jpeg.out;
  WriteSettings(0);
  EXPECT_EQ(threads(Cli(iphone)), processors);
  const ProcessResult automatic_jpeg = Cli({"request", "in.mkv", "out1.jpg", "--profile", "JPEG Sequence"});
  EXPECT_NE(automatic_jpeg.out.find("<EncoderThreadCount>1</EncoderThreadCount>"), std::string::npos)
      << automatic_jpeg.out;
}

TEST_F(CliUsage, ProbeTellsCoverArtFromVideoAndKeepsLibraryWarningsForVerbose) {
  // The one-frame mjpeg picture is marked attached_pic, so the probe must report it as a cover
  // picture rather than as a video stream, in both text and JSON.
  const fs::path covered = MakeFixture(
      "cover.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-f", "lavfi", "-i",
                    "color=c=red:size=64x48:duration=1", "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v",
                    "mjpeg", "-frames:v", "1", "-disposition:v", "attached_pic"});
  const ProcessResult text = Cli({"probe", covered.string()});
  ASSERT_TRUE(text.Ok()) << text.err;
  EXPECT_EQ(text.out.find("video:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("cover picture: mjpeg 64x48\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("audio: mp3"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("duration: 3.0"), std::string::npos) << text.out;
  const Json json = Json::parse(Cli({"probe", covered.string(), "--json"}).out);
  EXPECT_EQ(json["has_video"], false);
  EXPECT_EQ(json["has_cover"], true);
  EXPECT_NEAR(json["duration"].get<double>(), 3.0, 0.1);

  // With its first half riddled with zeros an MP3 file is barely recognised: the libraries warn.
  std::string bytes = ReadFile(Mp3Clip());
  // Every fifth byte is zeroed from byte 600 up to the middle of the file, which the libraries
  // still read but warn about.
  for (size_t i = 600; i < bytes.size() / 2; i += 5) bytes[i] = 0;
  const fs::path damaged = dir_ / "damaged.mp3";
  WriteFile(damaged, bytes);
  const ProcessResult quiet = Cli({"probe", damaged.string()});
  ASSERT_TRUE(quiet.Ok()) << quiet.err;
  // Without --verbose those library warnings are kept out of stderr, while stdout stays the same
  // as in the verbose run.
  EXPECT_EQ(quiet.err, "");
  const ProcessResult verbose = Cli({"probe", damaged.string(), "--verbose"});
  ASSERT_TRUE(verbose.Ok()) << verbose.err;
  EXPECT_NE(verbose.err, "");
  EXPECT_EQ(verbose.out, quiet.out);
}

}  // namespace
}  // namespace tidefin::test
