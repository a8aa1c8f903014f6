// DVD titles that trouble a reader: one authored from the ffmpeg tool's DVD target (whose AC-3
// packing repeats a timestamp), a disc whose navigation packets hold random bytes, and discs
// whose information files are cut short or hold tables that do not fit them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <dvdread/ifo_types.h>
}

#include <fmt/format.h>

#include "DvdFixture.h"
#include "sources/Dvd.h"
#include "support/Fixtures.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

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
  EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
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

// Random bytes, chosen by `seed`, over both halves (PCI and DSI) of every navigation packet from
// the `first`-th on.
fs::path DiscWithGarbledNavigation(const TempDir& dir, int first = 3, uint32_t seed = 20240613) {
  const fs::path disc = CopyDvdFolder(dir.Path());
  const fs::path vob = disc / "VIDEO_TS" / "VTS_01_1.VOB";
  std::string bytes = ReadFile(vob);
  const std::string pes2("\x00\x00\x01\xbf", 4);
  std::mt19937 random(seed);
  int navs = 0;
  for (size_t block = 0; block + kBlock <= bytes.size(); block += kBlock) {
    if (bytes.compare(block + 0x26, 4, pes2) != 0 || bytes.compare(block + 0x400, 4, pes2) != 0) continue;
    if (++navs < first) continue;
    for (size_t i = block + 0x2c; i < block + 0x400; ++i) bytes[i] = static_cast<char>(random());
    for (size_t i = block + 0x406; i < block + kBlock; ++i) bytes[i] = static_cast<char>(random());
  }
  EXPECT_GT(navs, first) << "no navigation packets found in " << vob;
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

// The last line the command-line tool printed.
std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

struct GarbledNavigation {
  const char* name;
  int first;  // the first navigation packet garbled
  uint32_t seed;
};

void PrintTo(const GarbledNavigation& c, std::ostream* os) { *os << c.name; }

class ShortTitle : public ::testing::TestWithParam<GarbledNavigation> {};

// A title that ends short through damage says so: the last line the tool prints names what was
// converted, of how much, and where the disc could no longer be read; the sound does not go on
// past the picture.
TEST_P(ShortTitle, SaysHowFarTheDiscCouldBeRead) {
  TempDir dir;
  const fs::path out = dir / "title.mp4";
  const ProcessResult r =
      RunProcess({CliTool(), "convert", "--dvd",
                  DiscWithGarbledNavigation(dir, GetParam().first, GetParam().seed).string(),
                  "--title", "1", out.string(), "--profile", "MPEG-4 Video (*.mp4)"},
                 std::chrono::seconds(60));
  ASSERT_TRUE(r.Ok()) << r.err;
  const MediaInfo info = Probe(out, kCountFrames);
  const StreamInfo* v = info.First("video");
  const StreamInfo* a = info.First("audio");
  ASSERT_TRUE(v && a && v->duration && a->duration && info.duration) << info.Summary();
  double length = 0;
  for (const DvdChapterSpec& c : kTitle1Chapters) length += c.seconds;
  ASSERT_LT(*v->duration, length - 1) << "the damage did not end the title early\n"
                                      << info.Summary();

  const std::string last = LastLine(r.err);
  double converted = 0;
  double of = 0;
  double past = 0;
  ASSERT_EQ(
      std::sscanf(last.c_str(), "converted %lf s of %lf s: the disc could not be read past %lf s",
                  &converted, &of, &past),
      3)
      << r.err;
  EXPECT_NEAR(of, length, 0.05) << last;
  EXPECT_NEAR(converted, *info.duration, 0.1) << last << "\n" << info.Summary();
  EXPECT_EQ(past, converted) << last;
  // The sound the disc still gave ends with the picture at the latest.
  EXPECT_LE(*a->duration, *v->duration + 0.1) << info.Summary();

  // Run as a task of the task database, the tool ends with the same line.
  {
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const ProcessResult t = RunProcess({CliTool(), "convert", "--dvd", (dir / "disc").string(), "--title", "1",
                                        (dir / "task.mp4").string(), "--profile", "MPEG-4 Video (*.mp4)", "--task"},
                                       std::chrono::seconds(60));
    ASSERT_TRUE(t.Ok()) << t.err;
    EXPECT_EQ(LastLine(t.err), last) << t.err;
  }

  // The run's log says it too, as a task shows it.
  auto stream = std::make_shared<TDvdStream>((dir / "disc").string(), 1, 1, 1, 4);
  TestConversion run;
  run.Input(StreamUrl(RegisterStream(stream))).Output(dir / "task.mkv");
  run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  run.Options().AudioOptions().SetEncoderAudioCodecName("aac");
  run.Options().SubtitleOptions().SetSubtitleDisable(true);
  run.Converter().SetDuration(length);
  ASSERT_TRUE(run.Run()) << run.Describe();
  const std::string said = fmt::format("s of {:.1f} s: the disc could not be read past ", length);
  bool logged = false;
  for (const std::string& line : run.Log()) logged = logged || line.find(said) != std::string::npos;
  EXPECT_TRUE(logged) << said << "\n" << run.Describe();
  EXPECT_NE(run.Converter().Shortfall().find(said), std::string::npos)
      << run.Converter().Shortfall();
}

INSTANTIATE_TEST_SUITE_P(Discs, ShortTitle,
                         ::testing::Values(GarbledNavigation{"FromTheThirdPacket", 3, 20240613},
                                           GarbledNavigation{"FromTheSixthPacket", 6, 7},
                                           GarbledNavigation{"FromTheTenthPacket", 10, 99},
                                           GarbledNavigation{"FromTheFourteenthPacket", 14, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Titles and chapter ranges read to their end say nothing of a shortfall.
TEST(DvdTrouble, WholeTitlesNameNoShortfall) {
  TempDir dir;
  const std::vector<std::vector<std::string>> requests = {
      {"--dvd", TheDvd().folder.string(), "--title", "1"},
      {"--dvd", TheDvd().iso.string(), "--title", "2"},
      {"--dvd", TheDvd().folder.string(), "--title", "1", "--chapters", "2-3"},
      {"--dvd", TheCutDisc().folder.string(), "--title", "1", "--chapters", "1-2"},
  };
  for (const std::vector<std::string>& request : requests) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), request.begin(), request.end());
    args.insert(args.end(), {(dir / "title.mp4").string(), "--profile", "MPEG-4 Video (*.mp4)"});
    const ProcessResult r = Cli(args);
    ASSERT_TRUE(r.Ok()) << r.err;
    EXPECT_EQ(r.err.find("could not be read"), std::string::npos)
        << request[1] << " " << request[3] << "\n"
        << r.err;
    EXPECT_EQ(LastLine(r.err).rfind("done: ", 0), 0u) << r.err;
  }
}

// ---- damaged information files ----

uint32_t Get(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}

void Put(std::string& b, size_t at, int bytes, uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b.at(at + static_cast<size_t>(i)) = static_cast<char>(v & 0xff);
}

// Applies the same change to an information file and to its backup, so that neither can stand in
// for the other.
void ChangeBoth(const fs::path& video_ts, const std::string& name, const std::function<void(std::string&)>& change) {
  for (const char* ext : {".IFO", ".BUP"}) {
    const fs::path f = video_ts / (name + ext);
    std::string bytes = ReadFile(f);
    change(bytes);
    WriteFile(f, bytes);
  }
}

void CutBoth(const fs::path& video_ts, const std::string& name, size_t size) {
  ChangeBoth(video_ts, name, [size](std::string& b) { b.resize(std::min(size, b.size())); });
}

// Byte position of the table a header field points to (a sector number).
size_t TableAt(const std::string& b, size_t field) { return Get(b, field, 4) * size_t{kBlock}; }

// The first program chain of the title set's chain table.
size_t FirstChainAt(const std::string& b) {
  const size_t table = TableAt(b, offsetof(vtsi_mat_t, vts_pgcit));
  return table + Get(b, table + PGCIT_SIZE + offsetof(pgci_srp_t, pgc_start_byte), 4);
}

struct DiscDamage {
  const char* name;
  std::function<void(const fs::path& video_ts)> apply;
  // The titles a scan still lists; nothing: the disc cannot be opened at all.
  std::optional<std::vector<int>> titles;
};

void PrintTo(const DiscDamage& d, std::ostream* os) { *os << d.name; }

DiscDamage CutManager(const char* name, size_t size) {
  return {name, [size](const fs::path& v) { CutBoth(v, "VIDEO_TS", size); }, std::nullopt};
}
DiscDamage CutTitleSet(const char* name, size_t size) {
  return {name, [size](const fs::path& v) { CutBoth(v, "VTS_01_0", size); }, std::vector<int>{}};
}

const DiscDamage kDiscDamages[] = {
    CutManager("ManagerFilesEmpty", 0),
    CutManager("ManagerFilesCutInTheirHead", 100),
    CutManager("ManagerFilesCutBeforeTheTitleTable", kBlock),
    CutManager("ManagerFilesCutInTheTitleTable", kBlock + 10),
    CutManager("ManagerFilesCutInTheirLastTable", 2 * kBlock + 100),
    {"ManagerTitleTablePastTheEnd",
     [](const fs::path& v) { ChangeBoth(v, "VIDEO_TS", [](std::string& b) { Put(b, offsetof(vmgi_mat_t, tt_srpt), 4, 4000); }); },
     std::nullopt},
    {"ManagerNamesMoreTitlesThanItsTableHolds",
     [](const fs::path& v) {
       ChangeBoth(v, "VIDEO_TS", [](std::string& b) { Put(b, TableAt(b, offsetof(vmgi_mat_t, tt_srpt)), 2, 5000); });
     },
     std::nullopt},
    CutTitleSet("TitleSetFilesEmpty", 0),
    CutTitleSet("TitleSetFilesCutInTheirHead", 500),
    CutTitleSet("TitleSetFilesCutBeforeTheChainTable", 2 * kBlock),
    CutTitleSet("TitleSetFilesCutInTheChainTable", 2 * kBlock + 300),
    CutTitleSet("TitleSetFilesCutBeforeTheCellAddresses", 4 * kBlock),
    {"TitleSetChainTablePastTheEnd",
     [](const fs::path& v) {
       ChangeBoth(v, "VTS_01_0", [](std::string& b) { Put(b, offsetof(vtsi_mat_t, vts_pgcit), 4, 0x7fffffff); });
     },
     std::vector<int>{}},
    {"ChainTableNamesMoreChainsThanItHolds",
     [](const fs::path& v) {
       ChangeBoth(v, "VTS_01_0", [](std::string& b) { Put(b, TableAt(b, offsetof(vtsi_mat_t, vts_pgcit)), 2, 200); });
     },
     std::vector<int>{}},
    {"ChainNamesMoreCellsThanItHolds",
     [](const fs::path& v) {
       ChangeBoth(v, "VTS_01_0", [](std::string& b) { Put(b, FirstChainAt(b) + offsetof(pgc_t, nr_of_cells), 1, 255); });
     },
     std::vector<int>{}},
    {"ChainProgramStartsPastItsCells",
     [](const fs::path& v) {
       ChangeBoth(v, "VTS_01_0", [](std::string& b) {
         const size_t chain = FirstChainAt(b);
         Put(b, chain + Get(b, chain + offsetof(pgc_t, program_map_offset), 2), 1, 77);
       });
     },
     std::vector<int>{}},
    // Damage that stays inside one title: the others are still listed.
    {"FirstTitlesPartNamesAMissingChain",
     [](const fs::path& v) {
       ChangeBoth(v, "VTS_01_0", [](std::string& b) {
         const size_t parts = TableAt(b, offsetof(vtsi_mat_t, vts_ptt_srpt));
         Put(b, parts + Get(b, parts + 8, 4) + offsetof(ptt_info_t, pgcn), 2, 9);
       });
     },
     std::vector<int>{2}},
    {"SecondTitlesTitleSetIsMissing",
     [](const fs::path& v) {
       ChangeBoth(v, "VIDEO_TS", [](std::string& b) {
         Put(b, TableAt(b, offsetof(vmgi_mat_t, tt_srpt)) + TT_SRPT_SIZE + sizeof(title_info_t) +
                    offsetof(title_info_t, title_set_nr), 1, 5);
       });
     },
     std::vector<int>{1}},
};

class DvdDamagedTables : public ::testing::TestWithParam<DiscDamage> {};

// Each damage is read from a folder and from a disc image made of that folder; a title the scan
// leaves out cannot be played either.
TEST_P(DvdDamagedTables, GiveCanNotOpenOrAPartialScan) {
  const DiscDamage& c = GetParam();
  TempDir dir;
  const fs::path folder = CopyDvdFolder(dir.Path());
  c.apply(folder / "VIDEO_TS");
  const fs::path image = dir / "damaged.iso";
  const ProcessResult r = RunProcess({"genisoimage", "-quiet", "-udf", "-o", image.string(), folder.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
  for (const fs::path& source : {folder, image}) {
    SCOPED_TRACE(source.string());
    if (!c.titles) {
      ExpectFailure([&] { TDvdInfo info(source.string()); }, "Can not open DVD");
      ExpectFailure([&] { TDvdStream s(source.string(), 1, 1, 1, 1); }, "Can not open DVD");
      continue;
    }
    std::vector<int> listed;
    try {
      const TDvdInfo info(source.string());
      for (int i = 0; i < info.Count(); ++i) listed.push_back(info.Titles(i).Index());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "scan failed: " << e.what();
    }
    EXPECT_EQ(listed, *c.titles);
    for (int title = 1; title <= 2; ++title)
      if (std::find(listed.begin(), listed.end(), title) == listed.end())
        ExpectFailure([&] { TDvdStream s(source.string(), title, 1, 1, 1); }, "Can not open title");
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DvdDamagedTables, ::testing::ValuesIn(kDiscDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// The checks must not refuse a whole disc: one with menus in both domains (menu tables, cell and
// unit addresses of the menus) lists every title.
TEST(DvdDamagedTables, ADiscWithMenusPassesTheChecks) {
  TempDir dir;
  const std::string vob = "<vob file=\"" + ChapterClipFile().string() + "\"/>";
  const fs::path disc = dir / "menus";
  WriteFile(dir / "menus.xml",
            "<dvdauthor dest=\"" + disc.string() + "\"><vmgm><menus><pgc>" + vob +
                "<post>jump title 1;</post></pgc></menus></vmgm><titleset><menus><audio lang=\"fr\"/><pgc>" + vob +
                "</pgc></menus><titles><pgc>" + vob + "</pgc><pgc>" + vob + vob + "</pgc></titles></titleset></dvdauthor>\n");
  const ProcessResult r = RunProcess({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-x", (dir / "menus.xml").string()});
  ASSERT_TRUE(r.Ok()) << r.err;
  const TDvdInfo info(disc.string());
  ASSERT_EQ(info.Count(), 2);
  EXPECT_EQ(info.Titles(1).Index(), 2);
}

// Big-endian fields of the title set's information file.
uint32_t Be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 | static_cast<uint8_t>(b[at + 3]);
}
uint32_t Be16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8 | static_cast<uint8_t>(b[at + 1]);
}

// Title 1's playback time, and the times of its second chapter's cells, with digits that are no
// decimal digits (an hour of 0xFF reads as 165 hours when taken digit by digit), in the
// information file and its backup.
fs::path DiscWithBadPlaybackTimes(const TempDir& dir) {
  const fs::path disc = CopyDvdFolder(dir.Path());
  for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
    const fs::path file = disc / "VIDEO_TS" / name;
    std::string b = ReadFile(file);
    const size_t pgcit = Be32(b, 0xcc) * kBlock;               // the program chain table
    const size_t pgc = pgcit + Be32(b, pgcit + 8 + 4);         // its first chain: title 1
    b[pgc + 4] = static_cast<char>(0xff);                      // hours
    const size_t program_map = pgc + Be16(b, pgc + 0xe6);
    const size_t cells = pgc + Be16(b, pgc + 0xe8);
    const int first = static_cast<uint8_t>(b[program_map + 1]);  // chapter 2's cells
    const int last = static_cast<uint8_t>(b[program_map + 2]) - 1;
    EXPECT_LE(first, last) << name;
    for (int c = first; c <= last; ++c) b[cells + static_cast<size_t>(c - 1) * 24 + 4 + 1] = 0x7a;  // minutes
    WriteFile(file, b);
  }
  return disc;
}

TEST(DvdTrouble, PlaybackTimesThatAreNoTimesLeaveTheLengthUnknown) {
  TempDir dir;
  const TDvdInfo info(DiscWithBadPlaybackTimes(dir).string());
  ASSERT_EQ(info.Count(), 2);
  const TDvdTitle& damaged = info.Titles(0);
  EXPECT_EQ(damaged.Record().duration, 0);
  EXPECT_EQ(damaged.Hours() * 3600 + damaged.Minutes() * 60 + damaged.Seconds(), 0);
  ASSERT_EQ(damaged.ChapterCount(), static_cast<int>(kTitle1Chapters.size()));
  for (int c = 0; c < damaged.ChapterCount(); ++c) {
    const double expected = c == 1 ? 0 : kTitle1Chapters[static_cast<size_t>(c)].seconds;
    EXPECT_NEAR(damaged.Chapters(c).Item()->seconds, expected, kDvdFrame + 1e-9) << "chapter " << c + 1;
  }
  // The other title's tables are whole.
  EXPECT_NEAR(info.Titles(1).Record().duration, kTitle2Chapter.seconds, kDvdFrame + 1e-9);
}

}  // namespace
}  // namespace tidefin::test
