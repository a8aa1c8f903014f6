// DVD titles that trouble a reader: one authored from the ffmpeg tool's DVD target (whose AC-3
// packing repeats a timestamp), and a disc whose navigation packets hold random bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DvdFixture.h"
#include "support/Fixtures.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 2048;  // a DVD sector

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), CliTool());
  return RunProcess(args);
}

// A one-title disc folder made by dvdauthor from 12 s of the ffmpeg tool's PAL DVD target.
fs::path DvdTargetDisc(const TempDir& dir) {
  const fs::path clip =
      MakeFixture("pal-dvd-12s.mpg", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=12", "-f", "lavfi",
                                      "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-target", "pal-dvd",
                                      "-ac", "2"});
  const fs::path disc = dir / "disc";
  const fs::path xml = dir / "dvd.xml";
  WriteFile(xml, "<dvdauthor dest=\"" + disc.string() + "\"><vmgm/><titleset><titles><pgc><vob file=\"" +
                     clip.string() + "\"/></pgc></titles></titleset></dvdauthor>\n");
  const ProcessResult r = RunProcess({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-x", xml.string()});
  if (!r.Ok()) throw std::runtime_error("dvdauthor failed: " + r.err);
  return disc;
}

TEST(DvdTrouble, TitleFromTheDvdTargetConvertsToItsEnd) {
  TempDir dir;
  const fs::path out = dir / "title.mp4";
  const ProcessResult r = Cli({"convert", "--dvd", DvdTargetDisc(dir).string(), "--title", "1", out.string(),
                               "--profile", "IPhone H264 Video"});
  ASSERT_TRUE(r.Ok()) << r.err;
  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* v = info.First("video");
  const StreamInfo* a = info.First("audio");
  ASSERT_TRUE(v && a) << info.Summary();
  // The profile's own frame rate, whatever the disc's.
  ASSERT_GT(v->FrameRate(), 0) << info.Summary();
  EXPECT_NEAR(static_cast<double>(v->nb_read_frames) / v->FrameRate(), 12.0, 1 / v->FrameRate() + 1e-6)
      << info.Summary();
  EXPECT_NEAR(AnalyzeAudio(out).seconds, 12.0, 2 * kDvdFrame) << info.Summary();
}

// Random bytes over both halves (PCI and DSI) of every navigation packet from the third on.
fs::path DiscWithGarbledNavigation(const TempDir& dir) {
  const fs::path disc = CopyDvdFolder(dir.Path());
  const fs::path vob = disc / "VIDEO_TS" / "VTS_01_1.VOB";
  std::string bytes = ReadFile(vob);
  const std::string pes2("\x00\x00\x01\xbf", 4);
  std::mt19937 random(20240613);
  int navs = 0;
  for (size_t block = 0; block + kBlock <= bytes.size(); block += kBlock) {
    if (bytes.compare(block + 0x26, 4, pes2) != 0 || bytes.compare(block + 0x400, 4, pes2) != 0) continue;
    if (++navs < 3) continue;
    for (size_t i = block + 0x2c; i < block + 0x400; ++i) bytes[i] = static_cast<char>(random());
    for (size_t i = block + 0x406; i < block + kBlock; ++i) bytes[i] = static_cast<char>(random());
  }
  EXPECT_GT(navs, 3) << "no navigation packets found in " << vob;
  WriteFile(vob, bytes);
  return disc;
}

TEST(DvdTrouble, GarbledNavigationEndsTheTitleInsteadOfSpinning) {
  TempDir dir;
  const fs::path out = dir / "title.mp4";
  const ProcessResult r = RunProcess({CliTool(), "convert", "--dvd", DiscWithGarbledNavigation(dir).string(), "--title",
                                      "1", out.string(), "--profile", "IPhone H264 Video"},
                                     std::chrono::seconds(60));
  ASSERT_FALSE(r.timed_out) << "the reader did not give up on the damaged title";
  ASSERT_TRUE(r.Ok()) << r.err;
  // What could be read before the damage is a playable file.
  const MediaInfo info = Probe(out, kCountFrames);
  ASSERT_NE(info.First("video"), nullptr) << info.Summary();
  EXPECT_GT(info.First("video")->nb_read_frames, 0) << info.Summary();
}

}  // namespace
}  // namespace tidefin::test
