// The command-line tool over the profiles: `profiles`, `--profile` on `request` and `convert`,
// and the user's Profiles.ini in the application-data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Checks.h"
#include "Clips.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tool runs with an application-data folder of the test's own.
class ProfileCli : public ::testing::Test {
 protected:

  // Puts the tool's path from TIDEFIN_CLI_PATH in front of the arguments and runs it as a child
  // process. The result holds the exit code and captured stdout and stderr.
  static ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), TIDEFIN_CLI_PATH);
    return RunProcess(args);
  }
  // A failed run is reported with its stderr, but parsing still goes ahead, so output that is not
  // JSON also throws from parse.
  static Json JsonOf(const ProcessResult& r) {
    EXPECT_TRUE(r.Ok()) << r.err;
    return Json::parse(r.out);
  }
  // The tool reads the user's profiles from this path under XDG_CONFIG_HOME; tests that need the
  // file write it before running the tool.
  fs::path ProfileFile() const { return dir_ / "config" / "Orvalis" / "VideoConverterCHS" / "Profiles.ini"; }

  TempDir dir_;
  // Declared after dir_, so the temporary directory exists before its path is used. The variable
  // is set for the test's lifetime, and child processes started meanwhile inherit it.
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

TEST_F(ProfileCli, ListsTheCatalogueWithTheOptionsEachProfileSets) {
  const Json all = JsonOf(Cli({"profiles", "--json"}));
  // With no user file the full built-in catalogue of 146 profiles is listed; entry 0 is the VCD
  // profile with an empty category.
  ASSERT_EQ(all.size(), 146u);
  EXPECT_EQ(all[0]["description"], "VCD");
  EXPECT_EQ(all[0]["category"], "");
  EXPECT_EQ(all[0]["class"], "TAVVcdProfile");
  EXPECT_EQ(all[0]["options"]["OutputFormat"], "vcd");
  EXPECT_EQ(all[0]["codec_options"][0], "g=15");

  // Category names match regardless of case: "xbox" finds the profiles filed under "XBox".
  const Json xbox = JsonOf(Cli({"profiles", "--category", "xbox", "--json"}));
  ASSERT_EQ(xbox.size(), 2u);
  EXPECT_EQ(xbox[1]["category"], "XBox");

  const Json iphone = JsonOf(Cli({"profiles", "--category", "IPhone", "--json"}));
  ASSERT_EQ(iphone.size(), 5u);
  const Json& h264 = iphone[0];
  EXPECT_EQ(h264["description"], "IPhone H264 Video");
  EXPECT_EQ(h264["extension"], ".mp4");
  EXPECT_EQ(h264["options"]["VideoOptions.EncoderVideoCodecName"], "libx264");
  EXPECT_EQ(h264["options"]["AudioOptions.EncoderAudioCodecName"], "libfaac");
  EXPECT_EQ(h264["options"]["VideoOptions.FrameWidth"], "480");
  // The IPhone H264 profile's codec options end with level=41.
  EXPECT_EQ(h264["codec_options"].back(), "level=41");

  const ProcessResult text = Cli({"profiles", "--category", "视频"});
  ASSERT_TRUE(text.Ok()) << text.err;
  // Plain-text output prints one line per profile as category | description | extension | class.
  EXPECT_NE(text.out.find("视频 | DVD MPEG TS(PAL) (*.vob) | .vob | TAVCustomVideoProfile\n"), std::string::npos);

  const ProcessResult bad = Cli({"profiles", "--category", "Nope"});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.err.find("no such category: Nope"), std::string::npos) << bad.err;
}

TEST_F(ProfileCli, RequestCarriesTheProfileAndItsOptions) {
  // The description matches regardless of case, and the request carries the catalogue's own
  // spelling.
  const ProcessResult r = Cli({"request", "in.mkv", "out.avi", "--profile", "divx video (*.avi)", "--category", "AVI"});
  ASSERT_TRUE(r.Ok()) << r.err;
  EXPECT_NE(r.out.find("<Profile>DivX Video (*.avi)</Profile>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<OutputFormat>avi</OutputFormat>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<EncoderVideoCodecName>mpeg4</EncoderVideoCodecName>"), std::string::npos) << r.out;

  // Options given beside the profile come after it.
  const ProcessResult over = Cli({"request", "in.mkv", "out.mp4", "--profile", "IPhone H264 Video", "--set",
                                  "VideoOptions.FrameWidth=640"});
  ASSERT_TRUE(over.Ok()) << over.err;
  // The --set value of 640 replaces the profile's FrameWidth of 480.
  EXPECT_NE(over.out.find("<FrameWidth>640</FrameWidth>"), std::string::npos);

  const ProcessResult missing = Cli({"request", "in.mkv", "out.mp4", "--profile", "No Such Profile"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("no such profile: No Such Profile"), std::string::npos) << missing.err;
  // The profile exists, but not under IPod; the category narrows the search, so the request fails.
  const ProcessResult wrong_place = Cli({"request", "in.mkv", "out.mp4", "--profile", "3GPP", "--category", "IPod"});
  EXPECT_NE(wrong_place.exit_code, 0);
  // A category given without a profile is refused.
  const ProcessResult alone = Cli({"request", "in.mkv", "out.mp4", "--category", "IPod"});
  EXPECT_NE(alone.exit_code, 0);
}

TEST_F(ProfileCli, TheUsersProfileFileReplacesTheBuiltInCustomProfiles) {
  fs::create_directories(ProfileFile().parent_path());
  // One custom profile in INI form: ProfileCount gives how many profiles there are, and each key
  // ends in the profile's index, here 0.
  std::ofstream(ProfileFile()) << "[Profile]\nProfileCount=1\nDescription0=My Phone\nExtension0=.3gp\n"
                                  "Category0=Mobile\nIsVideo0=1\nSampleRate0=8000\nAudioEncoder0=7\n"
                                  "AudioChannels0=0\nAudioBitrate0=12.2\nFormat0=5\nOptions0=\nFrameWidth0=176\n"
                                  "FrameHeight0=144\nVideoEncoder0=0\nFrameRate0=0\nVideoBitrate0=128\n";
  const Json all = JsonOf(Cli({"profiles", "--json"}));
  ASSERT_EQ(all.size(), 21u);  // the 20 target and picture profiles, then the file's
  EXPECT_EQ(all[20]["description"], "My Phone");
  // The file's numeric encoder setting is turned into a codec name, here libopencore_amrnb.
  EXPECT_EQ(all[20]["options"]["AudioOptions.EncoderAudioCodecName"], "libopencore_amrnb");

  const fs::path out = dir_ / "phone.3gp";
  // Converting with the file's profile shows its settings reach the output: 176x144 H.263 with
  // 8000 Hz mono AMR-NB.
  const ProcessResult r = Cli({"convert", AvClip().string(), out.string(), "--profile", "My Phone"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const MediaInfo info = Probe(out);
  ASSERT_NO_FATAL_FAILURE(ExpectStreams(info, {Video("h263", 176, 144), Audio("amr_nb", 8000, 1)}));
}

// An empty file (a save that never finished) takes no profile away, and the tool says why.
TEST_F(ProfileCli, AnUnreadableProfileFileKeepsTheCatalogueWithAWarning) {
  fs::create_directories(ProfileFile().parent_path());
  std::ofstream(ProfileFile()) << "";
  const ProcessResult r = Cli({"profiles", "--json"});
  // JsonOf also requires a zero exit, so the empty file costs no profile and fails nothing.
  EXPECT_EQ(JsonOf(r).size(), 146u);
  // The warning names the file by its full path.
  EXPECT_NE(r.err.find("warning: The profile file " + ProfileFile().string() + " holds no profile count"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tidefin::test
