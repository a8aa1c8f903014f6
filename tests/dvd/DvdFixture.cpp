#include "DvdFixture.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/Fixtures.h"
#include "support/NumberedClip.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {

namespace fs = std::filesystem;

namespace {

// Bump when the disc's make-up changes, so that a cached disc of an older make-up is not used.
constexpr const char* kDiscVersion = "dvd-v5";

fs::path ChapterClip(const DvdChapterSpec& c, bool subtitled) {
  const std::string picture = fmt::format("{}=size=352x288:rate={}:duration={}", c.pattern, kDvdFps, c.seconds);
  const std::string tone = fmt::format("sine=frequency={}:sample_rate=48000:duration={}", c.tone_hz, c.seconds);
  fs::path clip = MakeFixture(fmt::format("dvd-{}-{}.mpg", c.pattern, c.tone_hz),
                              {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-target", "pal-dvd", "-s",
                               "352x288", "-b:v", "1000k", "-g", "12", "-ac", "2", "-b:a", "192k"});
  if (!subtitled) return clip;
  // A subtitle picture from 0.5 s to 1.5 s, muxed in with spumux: an opaque red box on a
  // transparent page. Red, because only the disc's own colour table shows it red (without it the
  // decoder guesses greys); the alpha plane is written explicitly (a box drawn onto a transparent
  // page keeps the page's alpha and would be invisible).
  const fs::path sub = MakeFixture("dvd-subtitle-red.png", {"-f", "lavfi", "-i",
                                                            "color=c=black:s=352x288,format=rgba,"
                                                            "geq=r=224:g=32:b=32:a='255*between(X,40,239)*between(Y,220,249)'",
                                                            "-frames:v", "1"});
  const fs::path out = clip.parent_path() / (clip.stem().string() + "-" + sub.stem().string() + ".mpg");
  if (fs::exists(out)) return out;
  const fs::path xml = MakeTextFixture(
      "dvd-subtitle.xml", fmt::format("<subpictures><stream><spu start=\"00:00:00.50\" end=\"00:00:01.50\" "
                                      "image=\"{}\" force=\"no\"/></stream></subpictures>\n",
                                      sub.string()));
  const fs::path partial = out.string() + ".part" + std::to_string(getpid());
  const ProcessResult r =
      RunProcess({"sh", "-c", "spumux -m dvd \"$1\" < \"$2\" > \"$3\"", "spumux", xml.string(), clip.string(),
                  partial.string()});
  if (!r.Ok()) throw std::runtime_error("spumux failed: " + r.err);
  fs::rename(partial, out);
  return out;
}

std::string AuthorXml(const fs::path& dest) {
  std::string vobs;
  for (size_t i = 0; i < kTitle1Chapters.size(); ++i)
    vobs += fmt::format("    <vob file=\"{}\" chapters=\"0\"/>\n", ChapterClip(kTitle1Chapters[i], i == 0).string());
  return fmt::format(
      "<dvdauthor dest=\"{}\">\n <vmgm />\n <titleset>\n  <titles>\n   <audio lang=\"en\"/>\n"
      "   <subpicture lang=\"en\"/>\n   <pgc>\n{}    <post>jump title 1 chapter 2;</post>\n   </pgc>\n   <pgc>\n    <vob file=\"{}\"/>\n"
      "    <post>jump title 2;</post>\n   </pgc>\n"
      "  </titles>\n </titleset>\n</dvdauthor>\n",
      dest.string(), vobs, ChapterClip(kTitle2Chapter, false).string());
}

// One 12 s program stream with a key picture every 15 pictures, so that the chapters start on key
// pictures and the tables give their lengths exactly.
std::string CutAuthorXml(const fs::path& dest) {
  std::vector<std::string> args = NumberedPictures(12);
  for (const char* a : {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-target", "pal-dvd",
                        "-s", "352x288", "-b:v", "1000k", "-g", "15", "-sc_threshold", "1000000000", "-ac", "2", "-b:a", "192k"})
    args.emplace_back(a);
  const fs::path clip = MakeFixture("dvd-cut-numbered.mpg", args);
  std::string marks = "0";
  double at = 0;
  for (size_t i = 0; i + 1 < kCutChapters.size(); ++i) marks += fmt::format(",{:.1f}", at += kCutChapters[i]);
  return fmt::format(
      "<dvdauthor dest=\"{}\">\n <vmgm />\n <titleset>\n  <titles>\n   <audio lang=\"en\"/>\n   <pgc>\n"
      "    <vob file=\"{}\" chapters=\"{}\"/>\n   </pgc>\n  </titles>\n </titleset>\n</dvdauthor>\n",
      dest.string(), clip.string(), marks);
}

// Authors a disc with `author_xml` (given the folder to write) under the fixture directory's
// `version` folder, once.
DvdFixture Make(const char* version, std::string (*author_xml)(const fs::path&)) {
  DvdFixture d;
  const fs::path base = FixtureDir() / version;
  d.folder = base / "disc";
  d.iso = base / "disc.iso";
  if (fs::exists(d.iso)) return d;

  // Everything is made in a folder of this process and renamed into place at the end.
  const fs::path work = FixtureDir() / fmt::format("{}.part{}", version, getpid());
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);
  const fs::path xml = work / "dvd.xml";
  WriteFile(xml, author_xml(work / "disc"));
  ProcessResult r = RunProcess({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-x", xml.string()}, kCommandTimeout, work);
  if (!r.Ok()) throw std::runtime_error("dvdauthor failed: " + r.err);
  r = RunProcess({"genisoimage", "-quiet", "-dvd-video", "-udf", "-V", kDvdVolumeId, "-o",
                  (work / "disc.iso").string(), (work / "disc").string()});
  if (!r.Ok()) throw std::runtime_error("genisoimage failed: " + r.err);
  fs::rename(work, base, ec);
  if (ec) fs::remove_all(work, ec);  // another process finished first
  return d;
}

}  // namespace

const DvdFixture& TheDvd() {
  static const DvdFixture d = Make(kDiscVersion, AuthorXml);
  return d;
}

const DvdFixture& TheCutDisc() {
  static const DvdFixture d = Make("dvd-cut-v2", CutAuthorXml);
  return d;
}

fs::path ChapterClipFile() { return ChapterClip(kTitle1Chapters[1], false); }

LsdvdListing RunLsdvd(const fs::path& source) {
  const ProcessResult r = RunProcess({"lsdvd", "-x", "-Ox", source.string()});
  if (!r.Ok()) throw std::runtime_error("lsdvd failed: " + r.err);
  // Banners come before the document.
  const size_t start = r.out.find("<?xml");
  if (start == std::string::npos) throw std::runtime_error("lsdvd printed no listing: " + r.out);
  pugi::xml_document doc;
  if (!doc.load_string(r.out.c_str() + start)) throw std::runtime_error("lsdvd listing unreadable: " + r.out);
  LsdvdListing l;
  const pugi::xml_node root = doc.child("lsdvd");
  l.title = root.child_value("title");
  for (const pugi::xml_node track : root.children("track")) {
    LsdvdTitle t;
    t.index = track.child("ix").text().as_int();
    t.length = track.child("length").text().as_double();
    t.angles = track.child("angles").text().as_int();
    for ([[maybe_unused]] const pugi::xml_node n : track.children("chapter")) ++t.chapters;
    for ([[maybe_unused]] const pugi::xml_node n : track.children("audio")) ++t.audio;
    for ([[maybe_unused]] const pugi::xml_node n : track.children("subp")) ++t.subtitles;
    l.titles.push_back(t);
  }
  return l;
}

fs::path CopyDvdFolder(const fs::path& dir) {
  const fs::path copy = dir / "disc";
  fs::copy(TheDvd().folder, copy, fs::copy_options::recursive);
  return copy;
}

void ExpectFailure(const std::function<void()>& action, const char* message) {
  try {
    action();
    ADD_FAILURE() << "no failure; expected \"" << message << "\"";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

const std::string& CliTool() {
  static const std::string path = TIDEFIN_CLI_TOOL;
  return path;
}

}  // namespace tidefin::test
