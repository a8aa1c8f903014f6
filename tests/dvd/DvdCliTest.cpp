// The command-line tool on DVDs and files: `dvd`, `dvd --drives`, `probe`, and `convert --dvd`
// (and `request --dvd`, which shows the request `convert` runs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "DvdFixture.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

// Runs the command-line tool with these arguments, its path put first.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), CliTool());
  return RunProcess(args);
}

// The JSON scan of the image must agree title by title with the listing RunLsdvd returns: index,
// chapter, angle, audio and subtitle counts, and the length.
TEST(DvdCli, ScanAsJsonAgreesWithLsdvd) {
  const ProcessResult r = Cli({"dvd", TheDvd().iso.string(), "--json"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["volume"], "tidefin_dvd");
  const LsdvdListing expected = RunLsdvd(TheDvd().iso);
  ASSERT_EQ(j["titles"].size(), expected.titles.size());
  for (size_t i = 0; i < expected.titles.size(); ++i) {
    const auto& t = j["titles"][i];
    const LsdvdTitle& e = expected.titles[i];
    EXPECT_EQ(t["index"], e.index);
    // The JSON gives the length as hours, minutes and seconds; summed to seconds it must equal the
    // listed length with its fraction dropped, so 9.6 seconds compares with 9.
    EXPECT_EQ(t["hours"].get<int>() * 3600 + t["minutes"].get<int>() * 60 + t["seconds"].get<int>(),
              static_cast<int>(e.length));
    EXPECT_EQ(t["chapters"], e.chapters);
    EXPECT_EQ(t["angles"], e.angles);
    EXPECT_EQ(t["audio"], e.audio);
    EXPECT_EQ(t["subtitles"], e.subtitles);
  }
}

TEST(DvdCli, ScanAsJsonStaysValidForAPathThatIsNotUtf8) {
  TempDir dir;
  const std::filesystem::path image = dir / "disc \xe9\xff.iso";  // Latin-1 and a stray byte
  // A link to the fixture image gives a name whose bytes are not UTF-8 without copying the disc.
  std::filesystem::create_symlink(TheDvd().iso, image);
  const ProcessResult r = Cli({"dvd", image.string(), "--json"});
  ASSERT_TRUE(r.Ok()) << r.err;
  nlohmann::json j;
  ASSERT_NO_THROW(j = nlohmann::json::parse(r.out)) << r.out;
  // Each of the two bytes that are not valid UTF-8 appears in the JSON path as the same three-byte
  // sequence, so the output parses and the rest of the name is kept.
  EXPECT_EQ(j["path"], (dir / "disc \xef\xbf\xbd\xef\xbf\xbd.iso").string());
  EXPECT_EQ(j["volume"], "tidefin_dvd");
}

TEST(DvdCli, ScanAsTextListsTheTitles) {
  const ProcessResult r = Cli({"dvd", TheDvd().folder.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
  // The text form prints one line for the disc and one per title, with durations as HH:MM:SS.
  EXPECT_NE(r.out.find("[disc]: 2 title(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("title 1 (00:00:09): 4 chapter(s), 1 angle(s), 1 audio, 1 subtitle(s)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("title 2 (00:00:01): 1 chapter(s), 1 angle(s), 1 audio, 0 subtitle(s)"), std::string::npos)
      << r.out;
}

// Only that the listing runs and is a JSON array: the machine may have no drive at all.
TEST(DvdCli, DrivesListRuns) {
  const ProcessResult r = Cli({"dvd", "--drives", "--json"});
  ASSERT_TRUE(r.Ok()) << r.err;
  EXPECT_TRUE(nlohmann::json::parse(r.out).is_array()) << r.out;
}

// One failing call: a test name, the arguments with placeholders, and a piece of the message
// expected on standard error.
struct FailingCall {
  const char* name;
  std::vector<std::string> args;  // "{iso}" and "{out}" are replaced
  const char* message;
};

// Lets gtest print a parameter by its name.
void PrintTo(const FailingCall& c, std::ostream* os) { *os << c.name; }

class DvdCliFailure : public ::testing::TestWithParam<FailingCall> {};

TEST_P(DvdCliFailure, ExitsWithTheMessage) {
  TempDir dir;
  std::vector<std::string> args = GetParam().args;
  // Placeholders become the fixture image, a target in the temporary folder, a path that does not
  // exist, or a copy of the disc folder with its manager file and backup cut short.
  for (std::string& a : args) {
    if (a == "{iso}") a = TheDvd().iso.string();
    if (a == "{out}") a = (dir / "out.mkv").string();
    if (a == "{missing}") a = (dir / "missing").string();
    if (a == "{cut}") {
      // A disc whose manager file and its backup both end inside the title table.
      const std::filesystem::path disc = CopyDvdFolder(dir.Path());
      for (const char* f : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) std::filesystem::resize_file(disc / "VIDEO_TS" / f, 2058);
      a = disc.string();
    }
  }
  const ProcessResult r = Cli(args);
  // Every case must exit with code 1, name the reason on standard error and leave no target
  // behind.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mkv"));
}

// The last argument names each instance after the name field of its case.
INSTANTIATE_TEST_SUITE_P(
    Calls, DvdCliFailure,
    ::testing::Values(FailingCall{"ScanOfNoDisc", {"dvd", "{missing}"}, "Can not open DVD"},
                      FailingCall{"ScanOfACutDisc", {"dvd", "{cut}"}, "Can not open DVD"},
                      FailingCall{"ConvertFromACutDisc", {"convert", "--dvd", "{cut}", "{out}"}, "Can not open DVD"},
                      FailingCall{"TitleThatDoesNotExist", {"convert", "--dvd", "{iso}", "--title", "9", "{out}"},
                                  "Can not open title"},
                      FailingCall{"ChapterPastTheEnd", {"convert", "--dvd", "{iso}", "--chapters", "2-7", "{out}"},
                                  "Can not start chapter"},
                      FailingCall{"MalformedChapters", {"convert", "--dvd", "{iso}", "--chapters", "2-x", "{out}"},
                                  "--chapters needs A-B or A"},
                      FailingCall{"AngleTheTitleLacks", {"convert", "--dvd", "{iso}", "--angle", "2", "{out}"},
                                  "title 1 has 1 angle(s)"},
                      FailingCall{"SourceAndDvd", {"convert", "--dvd", "{iso}", "{iso}", "{out}"},
                                  "with --dvd give only TARGET"},
                      FailingCall{"ProbeOfNoFile", {"probe", "{missing}"}, "no such file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvdCli, ConvertsAChapterRange) {
  TempDir dir;
  const auto out = dir / "range.mkv";
  const ProcessResult r = Cli({"convert", "--dvd", TheDvd().iso.string(), "--title", "1", "--chapters", "2-3",
                               "--angle", "1", out.string(), "--set", "VideoOptions.EncoderVideoCodecName=mpeg4",
                               "--set", "AudioOptions.EncoderAudioCodecName=aac"});
  ASSERT_TRUE(r.Ok()) << r.err;
  // Chapters 2 and 3 sit at indexes 1 and 2 of kTitle1Chapters, so the expected length is their
  // sum; the frame count over kDvdFps may differ from it by three kDvdFrame.
  const double expected = kTitle1Chapters[1].seconds + kTitle1Chapters[2].seconds;
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  EXPECT_NEAR(static_cast<double>(info.First("video")->nb_read_frames) / kDvdFps, expected, 3 * kDvdFrame + 1e-6);
  // The output starts with chapter 2, so a window from 0.25 seconds to 0.25 before that chapter's
  // end must carry its tone within 3 percent.
  EXPECT_NEAR(AnalyzeAudio(out, 0.25, kTitle1Chapters[1].seconds - 0.25).frequency, kTitle1Chapters[1].tone_hz,
              kTitle1Chapters[1].tone_hz * 0.03);
}

// A target that is a file of the disc being read must be refused with exit code 1 and left byte
// for byte as it was, whether --dvd names the disc folder, its VIDEO_TS folder or the image
// itself.
TEST(DvdCli, TargetThatIsAFileOfTheDiscIsRefusedAndKept) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path disc = CopyDvdFolder(dir.Path());
  const fs::path image = dir / "disc.iso";
  fs::copy_file(TheDvd().iso, image);
  const struct {
    fs::path source;  // what --dvd names
    fs::path target;
  } cases[] = {
      {disc, disc / "VIDEO_TS" / "VTS_01_1.VOB"},
      {disc / "VIDEO_TS", disc / "VIDEO_TS" / "VTS_01_1.VOB"},
      {disc, disc / "VIDEO_TS" / "VTS_01_0.IFO"},
      {disc, disc / "VIDEO_TS" / "VIDEO_TS.VOB"},
      {image, image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string() + " -> " + c.target.string());
    if (!fs::exists(c.target)) continue;  // a disc made without a menu has no VIDEO_TS.VOB
    // The content before the call, for the comparison after it.
    const std::string before = ReadFile(c.target);
    const ProcessResult r =
        Cli({"convert", "--dvd", c.source.string(), "--title", "1", c.target.string(), "--set",
             "VideoOptions.EncoderVideoCodecName=mpeg2video", "--set",
             "AudioOptions.EncoderAudioCodecName=mp2", "--set", "OutputFormat=vob"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("is a file of the disc being read"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(c.target));
    EXPECT_TRUE(ReadFile(c.target) == before) << "the disc's file changed";
  }
}

// request prints the settings as XML without converting, so each DVD field set by --title and
// --chapters can be read back.
TEST(DvdCli, RequestCarriesTheDvdFields) {
  const ProcessResult r =
      Cli({"request", "--dvd", TheDvd().iso.string(), "--title", "1", "--chapters", "2-3", "out.mp4"});
  ASSERT_TRUE(r.Ok()) << r.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(r.out.c_str())) << r.out;
  const pugi::xml_node s = doc.child("data").child("TConversionSettings");
  // rfind from position 0 tests for a prefix: the source is a stream: URL, not the image path.
  EXPECT_EQ(std::string(s.child_value("SourceFile")).rfind("stream:", 0), 0u) << r.out;
  EXPECT_STREQ(s.child_value("SourceType"), "stDvd");
  EXPECT_EQ(s.child_value("DvdDriver"), TheDvd().iso.string());
  EXPECT_STREQ(s.child_value("DvdTitle"), "1");
  EXPECT_STREQ(s.child_value("DvdChapter"), "2");
  EXPECT_STREQ(s.child_value("DvdThrough"), "3");
  EXPECT_STREQ(s.child_value("DvdAngle"), "1");
  EXPECT_STREQ(s.child_value("DvdVolume"), "tidefin_dvd");
  EXPECT_STREQ(s.child_value("TargetFile"), "out.mp4");
}

// Without --chapters the request runs from chapter 1 to 4, the four chapters the text scan shows
// for title 1; the folder gives the volume name disc, as in that scan.
TEST(DvdCli, RequestWithoutChaptersTakesTheWholeTitle) {
  const ProcessResult r = Cli({"request", "--dvd", TheDvd().folder.string(), "out.mp4"});
  ASSERT_TRUE(r.Ok()) << r.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(r.out.c_str())) << r.out;
  const pugi::xml_node s = doc.child("data").child("TConversionSettings");
  EXPECT_STREQ(s.child_value("DvdChapter"), "1");
  EXPECT_STREQ(s.child_value("DvdThrough"), "4");
  EXPECT_STREQ(s.child_value("DvdVolume"), "disc");
}

// probe --json of the chapter clip reports its codecs, picture size, frame rate and audio
// parameters; the audio bit rate is in bits per second.
TEST(ProbeCli, DescribesAFileAsJson) {
  const auto clip = ChapterClipFile();
  const ProcessResult r = Cli({"probe", clip.string(), "--json"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["video_codec"], "mpeg2video");
  EXPECT_EQ(j["width"], 352);
  EXPECT_EQ(j["height"], 288);
  EXPECT_EQ(j["frame_rate"], 25);
  EXPECT_EQ(j["audio_codec"], "ac3");
  EXPECT_EQ(j["sample_rate"], 48000);
  EXPECT_EQ(j["channels"], 2);
  EXPECT_EQ(j["audio_bitrate"], 192000);
}

}  // namespace
}  // namespace tidefin::test
