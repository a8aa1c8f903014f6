// DVDs in the tool: `dvd PATH [--json]` lists a disc's titles, `dvd --drives` the drives holding a
// video DVD, and `convert --dvd PATH --title N --chapters A-B --angle K TARGET` converts a title's
// chapters as the wizard would.
#include <iostream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "Extensions.h"
#include "JsonText.h"
#include "sources/Dvd.h"
#include "sources/DvdDrives.h"
#include "tasks/DvdSource.h"
#include "util/Error.h"

namespace tidefin::cli {

namespace {

// ---- dvd ----

struct ScanValues {
  // The disc PATH; ScanDisc rejects it when empty, and it is not read with --drives.
  std::string path;
  bool json = false;
  bool drives = false;
};
// CLI11 fills this when `dvd` is parsed, and the run callback reads it to pick ListDrives or
// ScanDisc from the drives flag.
ScanValues g_scan;

// Builds one title as a JSON object. chapter_seconds holds each chapter item's seconds through
// JsonNumber, so a non-finite length prints null, and the list is empty when the title has no
// chapters.
std::string TitleJson(const TDvdTitle& t) {
  const TDvdTitleRecord& r = t.Record();
  std::string chapters;
  for (int i = 0; i < t.ChapterCount(); ++i) {
    if (i) chapters += ',';
    chapters += JsonNumber(t.Chapters(i).Item()->seconds);
  }
  return fmt::format(
      "{{\"index\":{},\"hours\":{},\"minutes\":{},\"seconds\":{},\"duration\":{},\"chapters\":{},\"angles\":{},"
      "\"audio\":{},\"subtitles\":{},\"chapter_seconds\":[{}]}}",
      t.Index(), t.Hours(), t.Minutes(), t.Seconds(), JsonNumber(r.duration), t.ChapterCount(), t.AngleCount(),
      t.AudioCount(), t.SubtitleCount(), chapters);
}

int ListDrives() {
  const std::vector<TDvdDrive> drives = ListDvdDrives();
  if (g_scan.json) {
    // Items after the first get a leading comma; with no drives this prints [] and still returns
    // 0.
    std::string out = "[";
    for (size_t i = 0; i < drives.size(); ++i)
      out += fmt::format("{}{{\"device\":{},\"label\":{}}}", i ? "," : "", JsonString(drives[i].device),
                         JsonString(drives[i].label));
    std::cout << out << "]\n";
  } else if (drives.empty()) {
    // Without --json an empty list is reported on stderr, stdout stays empty, and the exit status
    // is still 0.
    std::cerr << "no drive holds a video DVD\n";
  } else {
    for (const TDvdDrive& d : drives) std::cout << d.Caption() << "\n";
  }
  return 0;
}

int ScanDisc() {
  if (g_scan.path.empty()) throw Error("dvd needs a PATH (a drive, a VIDEO_TS folder or an image) or --drives");
  // TDvdInfo reads the disc from PATH when it is constructed; both output forms walk its titles by
  // position 0..Count()-1 and print each title's own Index().
  const TDvdInfo info(g_scan.path);
  if (g_scan.json) {
    std::string titles;
    for (int i = 0; i < info.Count(); ++i) {
      if (i) titles += ',';
      titles += TitleJson(info.Titles(i));
    }
    std::cout << fmt::format("{{\"path\":{},\"volume\":{},\"titles\":[{}]}}\n", JsonString(info.Path()),
                             JsonString(info.VolumeLabel()), titles);
    return 0;
  }
  std::cout << fmt::format("{} [{}]: {} title(s)\n", info.Path(), info.VolumeLabel(), info.Count());
  for (int i = 0; i < info.Count(); ++i) {
    const TDvdTitle& t = info.Titles(i);
    // The fields are zero-padded, so a title of 1 h 5 min 9 s prints (01:05:09).
    std::cout << fmt::format("  title {} ({:02}:{:02}:{:02}): {} chapter(s), {} angle(s), {} audio, {} subtitle(s)\n",
                             t.Index(), t.Hours(), t.Minutes(), t.Seconds(), t.ChapterCount(), t.AngleCount(),
                             t.AudioCount(), t.SubtitleCount());
  }
  return 0;
}

const bool scan_registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand("dvd", "list the titles of a DVD (drive, VIDEO_TS folder or image), or the drives");
      cmd->add_option("path", g_scan.path, "DVD drive device, folder holding VIDEO_TS, or disc image");
      cmd->add_flag("--json", g_scan.json, "print JSON");
      cmd->add_flag("--drives", g_scan.drives, "list the optical drives that hold a video DVD");
      return cmd;
    },
    [](CliHost&) { return g_scan.drives ? ListDrives() : ScanDisc(); },
});

// ---- convert --dvd ----

struct SourceValues {
  std::string dvd;
  // --title is matched against each title's Index(), not against its position in the list.
  int title = 1;
  std::string chapters;  // "A-B" or "A"; all when empty
  int angle = 1;
};
// One set per command index. The batch command registers none of these options, so its entry keeps
// an empty dvd and ApplyDvdSource returns at once.
SourceValues g_source[kRequestCommands];

void ParseChapters(const std::string& text, int count, int& first, int& last) {
  if (text.empty()) {
    first = 1;
    last = count;
    return;
  }
  // Splits at the first dash: "3-5" gives 3 and 5, and "4" gives 4 and 4. "-5" leaves an empty
  // head and "3-" an empty tail, and both are rejected.
  const size_t dash = text.find('-');
  try {
    size_t used = 0;
    first = std::stoi(text.substr(0, dash), &used);
    // used must cover the whole piece, so "3x-5" (used 1, piece length 2) fails instead of reading
    // 3.
    if (used != (dash == std::string::npos ? text.size() : dash)) throw std::invalid_argument(text);
    if (dash == std::string::npos) {
      last = first;
    } else {
      const std::string tail = text.substr(dash + 1);
      last = std::stoi(tail, &used);
      if (used != tail.size()) throw std::invalid_argument(text);
    }
  } catch (const std::logic_error&) {
    throw Error(fmt::format("--chapters needs A-B or A (chapter positions from 1): {}", text));
  }
}

void ApplyDvdSource(TConversionSettings& s, int which) {
  const SourceValues& v = g_source[which];
  if (v.dvd.empty()) return;
  // With --dvd the one positional file is the target.
  if (s.TargetFile().empty()) {
    s.SetTargetFile(s.SourceFile());
    s.SetSourceFile("");
  } else if (!s.SourceFile().empty()) {
    throw Error("with --dvd give only TARGET");
  }
  // count stays 0 when no title's Index() equals --title. The braces end the disc info's lifetime
  // once the count is known.
  int count = 0;
  {
    const TDvdInfo info(v.dvd);
    for (int i = 0; i < info.Count(); ++i)
      if (info.Titles(i).Index() == v.title) count = info.Titles(i).ChapterCount();
  }
  int first = 1;
  int last = count;
  ParseChapters(v.chapters, count, first, last);
  // With no --chapters the range is 1..count, for example all 12 chapters of a 12-chapter title.
  SetDvdSource(s, v.dvd, v.title, v.angle, first, last);
}

const bool source_registered = RegisterRequestExtension({
    kOrderSourceKind,
    [](CLI::App* cmd, int which) {
      if (which == kBatchCommand) return;  // a batch converts files
      SourceValues& v = g_source[which];
      cmd->add_option("--dvd", v.dvd, "convert a DVD title: drive device, folder holding VIDEO_TS, or disc image");
      cmd->add_option("--title", v.title, "DVD title number (default 1)");
      cmd->add_option("--chapters", v.chapters, "DVD chapters A-B or A, positions from 1 (default all)");
      cmd->add_option("--angle", v.angle, "DVD angle (default 1)");
    },
    &ApplyDvdSource,
});

}  // namespace

}  // namespace tidefin::cli
