// A disc folder whose information files are the input, scanned by our DVD reader as a source
// the user picked. The input is a 4-byte little-endian length, that many bytes of VIDEO_TS.IFO,
// and the rest VTS_01_0.IFO; each backup file is a copy of its information file. Any input is
// scanned or refused with Error ("Can not open DVD"), never a crash.
#include <filesystem>

#include "FuzzSupport.h"
#include "sources/Dvd.h"
#include "util/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  if (size < 4) return 0;
  const size_t first = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
                       static_cast<size_t>(data[2]) << 16 | static_cast<size_t>(data[3]) << 24;
  const std::string_view rest = tidefin::fuzz::AsText(data + 4, size - 4);
  const std::string_view vmg = rest.substr(0, first);
  const std::string_view vts = first < rest.size() ? rest.substr(first) : std::string_view();

  static const auto disc = [] {
    auto folder = tidefin::fuzz::ScratchFolder() / "disc";
    std::filesystem::create_directories(folder / "VIDEO_TS");
    tidefin::fuzz::WriteBytes(folder / "VIDEO_TS" / "VTS_01_1.VOB", {});
    return folder;
  }();
  const auto files = disc / "VIDEO_TS";
  tidefin::fuzz::WriteBytes(files / "VIDEO_TS.IFO", vmg);
  tidefin::fuzz::WriteBytes(files / "VIDEO_TS.BUP", vmg);
  tidefin::fuzz::WriteBytes(files / "VTS_01_0.IFO", vts);
  tidefin::fuzz::WriteBytes(files / "VTS_01_0.BUP", vts);
  try {
    tidefin::TDvdInfo info(disc.string());
    for (int i = 0; i < info.Count(); ++i) (void)info.Titles(i).ChapterCount();
  } catch (const tidefin::Error&) {
  }
  return 0;
}
