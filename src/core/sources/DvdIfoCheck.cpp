#include "sources/DvdIfoCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_types.h>
}

namespace tidefin {

namespace {

constexpr uint64_t kSector = DVD_VIDEO_LB_LEN;
// What the library reads of one title set's attributes in the manager's attribute table.
constexpr uint64_t kAttributesRead = sizeof(vts_attributes_t);
constexpr uint64_t kCellPlaybackSize = sizeof(cell_playback_t);
constexpr uint64_t kCellPositionSize = sizeof(cell_position_t);
constexpr uint64_t kTitleInfoSize = sizeof(title_info_t);
constexpr uint64_t kCellAddressSize = sizeof(cell_adr_t);

struct Fault {
  std::string what;
};

// The file's bytes, read big-endian; any read outside the file is a fault.
class Bytes {
 public:
  explicit Bytes(std::string_view file) : file_(file) {}

  uint64_t Size() const { return file_.size(); }
  // The same bytes up to `end`: what a table declares as its own.
  Bytes Upto(uint64_t end) const { return Bytes(file_.substr(0, end)); }

  // [at, at + length) lies inside the file.
  void Need(uint64_t at, uint64_t length, const char* what) const {
    if (at > file_.size() || length > file_.size() - at)
      throw Fault{fmt::format("{} ({} bytes at {}) runs past the end of the file ({} bytes)", what, length, at,
                              file_.size())};
  }

  uint32_t U8(uint64_t at) const {
    Need(at, 1, "a field");
    return static_cast<uint8_t>(file_[at]);
  }
  uint32_t U16(uint64_t at) const { return U8(at) << 8 | U8(at + 1); }
  uint32_t U32(uint64_t at) const { return U16(at) << 16 | U16(at + 2); }

 private:
  std::string_view file_;
};

// The common head of most tables: a count, two unused bytes, the offset of the table's last byte.
struct TableHead {
  uint64_t start = 0;
  uint32_t count = 0;
  uint64_t end = 0;  // one past the last byte
};

// A table at `sector` that the library reads whole up to its declared last byte.
TableHead Table(const Bytes& b, uint32_t sector, const char* what) {
  TableHead t;
  t.start = sector * kSector;
  b.Need(t.start, 8, what);
  t.count = b.U16(t.start);
  t.end = t.start + static_cast<uint64_t>(b.U32(t.start + 4)) + 1;
  if (t.end < t.start + 8) throw Fault{fmt::format("{} ends before its own head", what)};
  b.Need(t.start, t.end - t.start, what);
  return t;
}

// A program chain at byte `at`, with the command table, program map and cell tables it points to.
void CheckChain(const Bytes& b, uint64_t at) {
  b.Need(at, PGC_SIZE, "a program chain");
  const uint32_t programs = b.U8(at + offsetof(pgc_t, nr_of_programs));
  const uint32_t cells = b.U8(at + offsetof(pgc_t, nr_of_cells));
  const uint32_t commands = b.U16(at + offsetof(pgc_t, command_tbl_offset));
  const uint32_t map = b.U16(at + offsetof(pgc_t, program_map_offset));
  const uint32_t playback = b.U16(at + offsetof(pgc_t, cell_playback_offset));
  const uint32_t position = b.U16(at + offsetof(pgc_t, cell_position_offset));
  if (programs > cells) throw Fault{fmt::format("a program chain has {} programs but {} cells", programs, cells)};
  if (commands != 0) {
    b.Need(at + commands, PGC_COMMAND_TBL_SIZE, "a command table");
    const uint64_t n = static_cast<uint64_t>(b.U16(at + commands)) + b.U16(at + commands + 2) + b.U16(at + commands + 4);
    if (n > 255) throw Fault{fmt::format("a command table holds {} commands", n)};
    b.Need(at + commands + PGC_COMMAND_TBL_SIZE, n * COMMAND_DATA_SIZE, "a command table");
  }
  // A chain with programs must say where they start, and one with cells where those are.
  if (programs > 0) {
    if (map == 0) throw Fault{"a program chain has programs but no program map"};
    b.Need(at + map, programs, "a program map");
    for (uint32_t p = 0; p < programs; ++p) {
      const uint32_t first = b.U8(at + map + p);
      if (first < 1 || first > cells) throw Fault{fmt::format("program {} starts at cell {} of {}", p + 1, first, cells)};
    }
  }
  if (cells > 0) {
    if (playback == 0 || position == 0) throw Fault{"a program chain has cells but no cell table"};
    b.Need(at + playback, cells * kCellPlaybackSize, "a cell playback table");
    b.Need(at + position, cells * kCellPositionSize, "a cell position table");
  }
}

// A table of program chains (of the titles, or of one menu language). Its chains, with their
// cells, must lie inside the table's declared length: a chain claiming more cells than it holds
// would otherwise read the next chain's bytes as cells.
void CheckChainTable(const Bytes& file, uint64_t at, const char* what) {
  file.Need(at, PGCIT_SIZE, what);
  const uint64_t end = at + static_cast<uint64_t>(file.U32(at + offsetof(pgcit_t, last_byte))) + 1;
  file.Need(at, end - at, what);
  const Bytes b = file.Upto(end);
  const uint32_t count = b.U16(at);
  b.Need(at + PGCIT_SIZE, static_cast<uint64_t>(count) * PGCI_SRP_SIZE, what);
  for (uint32_t i = 0; i < count; ++i)
    CheckChain(b, at + b.U32(at + PGCIT_SIZE + i * PGCI_SRP_SIZE + offsetof(pgci_srp_t, pgc_start_byte)));
}

// Menus by language, each a table of program chains inside the menu table.
void CheckMenuTable(const Bytes& file, uint32_t sector) {
  if (sector == 0) return;
  const TableHead t = Table(file, sector, "the menu table");
  const Bytes b = file.Upto(t.end);
  b.Need(t.start + PGCI_UT_SIZE, static_cast<uint64_t>(t.count) * PGCI_LU_SIZE, "the menu table");
  for (uint32_t i = 0; i < t.count; ++i)
    CheckChainTable(b, t.start + b.U32(t.start + PGCI_UT_SIZE + i * PGCI_LU_SIZE + offsetof(pgci_lu_t, lang_start_byte)),
                    "a menu language's chain table");
}

// Cell addresses: as many 12-byte entries as the declared length holds.
void CheckCellAddresses(const Bytes& b, uint32_t sector, bool required, const char* what) {
  if (sector == 0) {
    if (required) throw Fault{fmt::format("{} is missing", what)};
    return;
  }
  const TableHead t = Table(b, sector, what);
  const uint64_t room = (t.end - t.start - C_ADT_SIZE) / kCellAddressSize;
  if (t.count > room) throw Fault{fmt::format("{} names {} units but has room for {}", what, t.count, room)};
}

// Unit addresses: a declared last byte and four bytes per unit.
void CheckUnitAddresses(const Bytes& b, uint32_t sector, bool required, const char* what) {
  if (sector == 0) {
    if (required) throw Fault{fmt::format("{} is missing", what)};
    return;
  }
  const uint64_t at = sector * kSector;
  b.Need(at, VOBU_ADMAP_SIZE, what);
  const uint64_t end = at + static_cast<uint64_t>(b.U32(at)) + 1;
  if (end < at + VOBU_ADMAP_SIZE) throw Fault{fmt::format("{} ends before its own head", what)};
  b.Need(at, end - at, what);
}

// A table of 32-bit offsets (from the table's start) after its head, each to a record of at least
// `record` bytes inside the table.
void CheckOffsets(const Bytes& b, const TableHead& t, uint64_t record, const char* what) {
  const uint64_t first_free = t.start + 8 + static_cast<uint64_t>(t.count) * 4;
  if (first_free > t.end) throw Fault{fmt::format("{} holds {} entries but is {} bytes long", what, t.count, t.end - t.start)};
  for (uint32_t i = 0; i < t.count; ++i) {
    const uint64_t at = t.start + b.U32(t.start + 8 + i * 4);
    if (at < first_free || at + record > t.end)
      throw Fault{fmt::format("{} entry {} points outside the table", what, i + 1)};
  }
}

std::string Checked(std::string_view file, void (*check)(const Bytes&)) {
  try {
    check(Bytes(file));
    return {};
  } catch (const Fault& f) {
    return f.what;
  }
}

// The fixed head the library reads in one piece, starting with the file's kind.
void CheckHead(const Bytes& b, uint64_t size, std::string_view id) {
  b.Need(0, size, "the file's head");
  for (size_t i = 0; i < id.size(); ++i)
    if (b.U8(i) != static_cast<uint8_t>(id[i])) throw Fault{fmt::format("the file is not marked {}", id)};
}

void CheckVmg(const Bytes& b) {
  CheckHead(b, sizeof(vmgi_mat_t), "DVDVIDEO-VMG");
  auto field = [&](size_t offset) { return b.U32(offset); };

  if (const uint32_t first_play = field(offsetof(vmgi_mat_t, first_play_pgc)); first_play != 0)
    CheckChain(b, first_play);

  const uint32_t titles_sector = field(offsetof(vmgi_mat_t, tt_srpt));
  if (titles_sector == 0) throw Fault{"the title table is missing"};
  const TableHead titles = Table(b, titles_sector, "the title table");
  if (titles.count == 0) throw Fault{"the title table is empty"};
  if (titles.start + TT_SRPT_SIZE + titles.count * kTitleInfoSize > titles.end)
    throw Fault{fmt::format("the title table names {} titles but is {} bytes long", titles.count,
                            titles.end - titles.start)};

  CheckMenuTable(b, field(offsetof(vmgi_mat_t, vmgm_pgci_ut)));

  if (const uint32_t sector = field(offsetof(vmgi_mat_t, ptl_mait)); sector != 0) {
    const TableHead t = Table(b, sector, "the parental table");
    const Bytes table = b.Upto(t.end);
    const uint64_t sets = table.U16(t.start + 2);
    table.Need(t.start + PTL_MAIT_SIZE, t.count * PTL_MAIT_COUNTRY_SIZE, "the parental table");
    for (uint32_t i = 0; i < t.count; ++i) {
      const uint32_t start = table.U16(t.start + PTL_MAIT_SIZE + i * PTL_MAIT_COUNTRY_SIZE +
                                       offsetof(ptl_mait_country_t, pf_ptl_mai_start_byte));
      table.Need(t.start + start, (sets + 1) * PTL_MAIT_NUM_LEVEL * 2, "a country's parental levels");
    }
  }

  if (const uint32_t sector = field(offsetof(vmgi_mat_t, vts_atrt)); sector != 0) {
    // A record may be shorter than what the library reads of it (the rest is the next record
    // or the file's padding), so only its shortest form must lie inside the table.
    const TableHead attributes = Table(b, sector, "the title set attributes");
    CheckOffsets(b, attributes, VTS_ATTRIBUTES_MIN_SIZE, "the title set attributes");
    for (uint32_t i = 0; i < attributes.count; ++i)
      b.Need(attributes.start + b.U32(attributes.start + 8 + i * 4), kAttributesRead, "a title set's attributes");
  }

  if (const uint32_t sector = field(offsetof(vmgi_mat_t, txtdt_mgi)); sector != 0)
    b.Need(sector * kSector, TXTDT_MGI_SIZE, "the text data");

  CheckCellAddresses(b, field(offsetof(vmgi_mat_t, vmgm_c_adt)), false, "the menu cell addresses");
  CheckUnitAddresses(b, field(offsetof(vmgi_mat_t, vmgm_vobu_admap)), false, "the menu unit addresses");
}

void CheckVts(const Bytes& b) {
  CheckHead(b, sizeof(vtsi_mat_t), "DVDVIDEO-VTS");
  auto field = [&](size_t offset) { return b.U32(offset); };

  const uint32_t parts_sector = field(offsetof(vtsi_mat_t, vts_ptt_srpt));
  if (parts_sector == 0) throw Fault{"the part-of-title table is missing"};
  const TableHead parts = Table(b, parts_sector, "the part-of-title table");
  if (parts.count == 0) throw Fault{"the part-of-title table is empty"};
  CheckOffsets(b, parts, sizeof(ptt_info_t), "the part-of-title table");
  // Each title's parts run to where the next title's begin, so the offsets must not go back.
  for (uint32_t i = 1; i < parts.count; ++i)
    if (b.U32(parts.start + 8 + i * 4) < b.U32(parts.start + 8 + (i - 1) * 4))
      throw Fault{fmt::format("the parts of title {} begin before those of title {}", i + 1, i)};

  const uint32_t chains_sector = field(offsetof(vtsi_mat_t, vts_pgcit));
  if (chains_sector == 0) throw Fault{"the title chain table is missing"};
  CheckChainTable(b, chains_sector * kSector, "the title chain table");

  CheckMenuTable(b, field(offsetof(vtsi_mat_t, vtsm_pgci_ut)));

  if (const uint32_t sector = field(offsetof(vtsi_mat_t, vts_tmapt)); sector != 0) {
    const TableHead maps = Table(b, sector, "the time map table");
    CheckOffsets(b, maps, VTS_TMAP_SIZE, "the time map table");
    for (uint32_t i = 0; i < maps.count; ++i) {
      const uint64_t at = maps.start + b.U32(maps.start + 8 + i * 4);
      const uint64_t entries = b.U16(at + offsetof(vts_tmap_t, nr_of_entries));
      if (at + VTS_TMAP_SIZE + entries * 4 > maps.end)
        throw Fault{fmt::format("time map {} runs past the end of its table", i + 1)};
    }
  }

  CheckCellAddresses(b, field(offsetof(vtsi_mat_t, vtsm_c_adt)), false, "the menu cell addresses");
  CheckUnitAddresses(b, field(offsetof(vtsi_mat_t, vtsm_vobu_admap)), false, "the menu unit addresses");
  CheckCellAddresses(b, field(offsetof(vtsi_mat_t, vts_c_adt)), true, "the title cell addresses");
  CheckUnitAddresses(b, field(offsetof(vtsi_mat_t, vts_vobu_admap)), true, "the title unit addresses");
}

}  // namespace

std::string CheckVmgInfoFile(std::string_view file) { return Checked(file, &CheckVmg); }

std::string CheckVtsInfoFile(std::string_view file) { return Checked(file, &CheckVts); }

}  // namespace tidefin
