// Scanning a disc: the titles agree with lsdvd's listing of the same disc, from the folder, the
// VIDEO_TS folder itself and the image; sources that are no video DVD give the reader's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "DvdFixture.h"
#include "sources/Dvd.h"
#include "sources/DvdDrives.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

// Each instance scans the same disc through one kind of path, chosen by the string parameter that
// Source() turns into a path.
class DvdScan : public ::testing::TestWithParam<const char*> {
 protected:
  // "Folder" gives the disc folder and "VideoTsFolder" gives its VIDEO_TS subfolder. Any other
  // string, including "Image", falls through to the image file.
  fs::path Source() const {
    const std::string kind = GetParam();
    if (kind == "Folder") return TheDvd().folder;
    if (kind == "VideoTsFolder") return TheDvd().folder / "VIDEO_TS";
    return TheDvd().iso;
  }
};

TEST_P(DvdScan, AgreesWithLsdvd) {
  // lsdvd reads the same path as TDvdInfo, so each source kind is checked against its own listing.
  const LsdvdListing expected = RunLsdvd(Source());
  const TDvdInfo info(Source().string());
  ASSERT_EQ(info.Count(), static_cast<int>(expected.titles.size()));
  // Pinning the count to two stops an empty lsdvd listing from passing the comparison loop, which
  // would run zero times.
  ASSERT_EQ(info.Count(), 2);
  for (int i = 0; i < info.Count(); ++i) {
    SCOPED_TRACE(i);
    const TDvdTitle& t = info.Titles(i);
    const LsdvdTitle& e = expected.titles[static_cast<size_t>(i)];
    EXPECT_EQ(t.Index(), e.index);
    // lsdvd's length is cut to whole seconds before the split. For example, 3725.6 s becomes 3725,
    // which gives 1 h, 2 min and 5 s.
    const int whole = static_cast<int>(e.length);
    EXPECT_EQ(t.Hours(), whole / 3600);
    EXPECT_EQ(t.Minutes(), whole / 60 % 60);
    EXPECT_EQ(t.Seconds(), whole % 60);
    // The fractional duration is compared within a millisecond, whereas Hours/Minutes/Seconds only
    // see the truncated value.
    EXPECT_NEAR(t.Record().duration, e.length, 0.001);
    EXPECT_EQ(t.ChapterCount(), e.chapters);
    EXPECT_EQ(t.AngleCount(), e.angles);
    EXPECT_EQ(t.AudioCount(), e.audio);
    EXPECT_EQ(t.SubtitleCount(), e.subtitles);
  }
  // What the disc was made of.
  const TDvdTitle& first = info.Titles(0);
  ASSERT_EQ(first.ChapterCount(), static_cast<int>(kTitle1Chapters.size()));
  for (int c = 0; c < first.ChapterCount(); ++c) {
    EXPECT_EQ(first.Chapters(c).Item()->number, c + 1);
    // Chapter starts may differ by up to one DVD frame; the extra 1e-9 absorbs floating-point
    // rounding at exactly one frame.
    EXPECT_NEAR(first.Chapters(c).Item()->seconds, kTitle1Chapters[static_cast<size_t>(c)].seconds, kDvdFrame + 1e-9);
  }
  EXPECT_EQ(first.SubtitleCount(), 1);
  EXPECT_EQ(first.Audios(0).Item()->language, "en");
  EXPECT_EQ(info.Titles(1).ChapterCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, DvdScan, ::testing::Values("Folder", "VideoTsFolder", "Image"));

// An image reports the volume label stored in it, while the folder and its VIDEO_TS subfolder both
// report "disc".
TEST(DvdVolume, ImagesGiveTheirLabelFoldersTheirName) {
  EXPECT_EQ(RunLsdvd(TheDvd().iso).title, kDvdVolumeId);
  EXPECT_EQ(GetVolumeLabel(TheDvd().iso.string()), "tidefin_dvd");
  EXPECT_EQ(TDvdInfo(TheDvd().iso.string()).VolumeLabel(), "tidefin_dvd");
  EXPECT_EQ(GetVolumeLabel(TheDvd().folder.string()), "disc");
  EXPECT_EQ(GetVolumeLabel((TheDvd().folder / "VIDEO_TS").string()), "disc");
  // A path that does not exist yields an empty label rather than an exception.
  EXPECT_EQ(GetVolumeLabel("/nonexistent/place"), "");
}

// ---- sources that are no readable video DVD ----

struct BadSource {
  const char* name;
  std::function<fs::path(const TempDir&)> make;
  // With nullptr the constructor is expected to succeed and list no titles, instead of failing
  // with a message.
  const char* scan_message;    // TDvdInfo; nullptr: scans, with no titles
  const char* stream_message;  // TDvdStream of title 1
};

// gtest uses this overload to print a case by its name in failure output.
void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }

// Overwrites the identifier at the start of an information file and its backup.
void Damage(const fs::path& ifo) {
  // The path is copied before replace_extension, which changes its object in place. Damaging the
  // backup as well keeps the reader from falling back on an intact copy.
  for (const fs::path& f : {ifo, fs::path(ifo).replace_extension(".BUP")}) {
    std::string bytes = ReadFile(f);
    // The replacement text is exactly 12 characters, so the file's size and every later offset
    // stay the same.
    bytes.replace(0, 12, "garbagegarba");
    WriteFile(f, bytes);
  }
}

const BadSource kBadSources[] = {
    {"DamagedDiscTables",
     [](const TempDir& d) {
       const fs::path copy = CopyDvdFolder(d.Path());
       Damage(copy / "VIDEO_TS" / "VIDEO_TS.IFO");
       return copy;
     },
     "Can not open DVD", "Can not open DVD"},
    {"DamagedTitleSetTables",
     [](const TempDir& d) {
       const fs::path copy = CopyDvdFolder(d.Path());
       // Only the title set's file is damaged, so the disc still opens. The scan drops the title
       // and only the stream fails, at the title.
       Damage(copy / "VIDEO_TS" / "VTS_01_0.IFO");
       return copy;
     },
     nullptr, "Can not open title"},
    {"FolderWithoutVideoTs",
     [](const TempDir& d) {
       WriteFile(d / "readme.txt", "not a disc\n");
       return d.Path();
     },
     "Can not open DVD", "Can not open DVD"},
    {"FileThatIsNoImage",
     [](const TempDir& d) {
       // These 1 MiB of deterministic bytes make every run see the same content, so a failure can
       // be reproduced.
       std::string bytes(1 << 20, '\0');
       for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
       WriteFile(d / "random.iso", bytes);
       return d / "random.iso";
     },
     "Can not open DVD", "Can not open DVD"},
    {"EmptyFile",
     [](const TempDir& d) {
       WriteFile(d / "empty.iso", "");
       return d / "empty.iso";
     },
     "Can not open DVD", "Can not open DVD"},
    {"MissingPath", [](const TempDir& d) { return d / "no-such-disc"; }, "Can not open DVD", "Can not open DVD"},
};

class DvdBadSource : public ::testing::TestWithParam<BadSource> {};

TEST_P(DvdBadSource, GivesTheReadersMessage) {
  const BadSource& c = GetParam();
  TempDir dir;
  // The TempDir must outlive both checks, because the source path lies inside it.
  const std::string source = c.make(dir).string();
  if (c.scan_message)
    ExpectFailure([&] { TDvdInfo info(source); }, c.scan_message);
  else
    EXPECT_EQ(TDvdInfo(source).Count(), 0) << "titles that cannot be read are left out";
  // This asks for title 1, chapters 1 to 1, using the argument order the request cases below also
  // use.
  ExpectFailure([&] { TDvdStream s(source, 1, 1, 1, 1); }, c.stream_message);
}

// The case's name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Sources, DvdBadSource, ::testing::ValuesIn(kBadSources),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadRequest {
  int title;
  int first;
  int last;
  const char* message;
};

class DvdBadRequest : public ::testing::TestWithParam<BadRequest> {};

TEST_P(DvdBadRequest, GivesTheReadersMessage) {
  const BadRequest& c = GetParam();
  ExpectFailure([&] { TDvdStream s(TheDvd().iso.string(), c.title, 1, c.first, c.last); }, c.message);
}

// The cases cover titles outside the disc's two (3, 0 and -1) and chapter ranges that are
// impossible. These include a first chapter of 0, a first after the last, and chapters 1-2 of
// title 2, which has one chapter.
INSTANTIATE_TEST_SUITE_P(Requests, DvdBadRequest,
                         ::testing::Values(BadRequest{3, 1, 1, "Can not open title"},
                                           BadRequest{0, 1, 1, "Can not open title"},
                                           BadRequest{-1, 1, 1, "Can not open title"},
                                           BadRequest{1, 1, 5, "Can not start chapter"},
                                           BadRequest{1, 0, 2, "Can not start chapter"},
                                           BadRequest{1, 3, 2, "Can not start chapter"},
                                           BadRequest{2, 1, 2, "Can not start chapter"}));

// ---- the drive list ----

// Drives are read from a stand-in for /sys/block and /dev: sr0 holds the disc image, sr1 is an
// empty drive, sr2 holds a disc that is no video DVD; sda is no optical drive.
TEST(DvdDrives, ListsOnlyDrivesHoldingAVideoDvd) {
  TempDir dir;
  const fs::path sys = dir / "sys-block";
  const fs::path dev = dir / "dev";
  // sr3 gets a /sys entry but no node under dev, so it is a drive with no device.
  for (const char* name : {"sda", "sr0", "sr1", "sr2", "sr3"}) fs::create_directories(sys / name);
  fs::create_directories(dev);
  // sr0 links to the image, so reading that node reads the fixture disc.
  fs::create_symlink(TheDvd().iso, dev / "sr0");
  WriteFile(dev / "sr1", "");
  WriteFile(dev / "sr2", std::string(1 << 16, 'x'));
  // sda holds the same image, so its absence from the list cannot come from unreadable content.
  fs::create_symlink(TheDvd().iso, dev / "sda");
  // sr3 has no device node at all.
  const auto drives = ListDvdDrives(sys.string(), dev.string());
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].device, (dev / "sr0").string());
  EXPECT_EQ(drives[0].label, "tidefin_dvd");
  // The caption is the device path followed by the label in square brackets.
  EXPECT_EQ(drives[0].Caption(), (dev / "sr0").string() + " [tidefin_dvd]");
}

// With no arguments the machine's real locations are read. A machine without drives yields an
// empty list and checks nothing.
TEST(DvdDrives, TheRealListNeedsNoDisc) {
  // Whatever the machine has: the call returns, and every drive it lists scans.
  for (const TDvdDrive& d : ListDvdDrives()) EXPECT_NO_THROW(TDvdInfo info(d.device)) << d.device;
}

}  // namespace
}  // namespace tidefin::test
