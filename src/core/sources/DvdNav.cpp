#include "sources/DvdNav.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>

#include "sources/DvdIfoCheck.h"

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <libavutil/log.h>
}

namespace tidefin {

namespace {

// The libraries' messages go to the media libraries' log as verbose lines: most are remarks made
// while they find out what kind of source they were given; real failures surface as our own
// messages.
void LogLine(int level, const char* who, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
  av_log(nullptr, level, "%s: %s\n", who, text);
}

void ReadLog(void*, dvd_logger_level_t level, const char* format, va_list args) {
  (void)level;
  LogLine(AV_LOG_VERBOSE, "libdvdread", format, args);
}

void NavLog(void*, dvdnav_logger_level_t level, const char* format, va_list args) {
  (void)level;
  LogLine(AV_LOG_VERBOSE, "libdvdnav", format, args);
}

const dvd_logger_cb kReadLogger{&ReadLog};
const dvdnav_logger_cb kNavLogger{&NavLog};

// A byte of two decimal digits, or -1 when either half is no decimal digit.
int Bcd(uint8_t v) { return (v >> 4) > 9 || (v & 0x0f) > 9 ? -1 : (v >> 4) * 10 + (v & 0x0f); }

// A playback time of the disc's tables in seconds; none for a time that is no time (digits that
// are no digits, a minute or second past 59): a damaged table says nothing about the length.
std::optional<double> Seconds(const dvd_time_t& t) {
  const int hours = Bcd(t.hour);
  const int minutes = Bcd(t.minute);
  const int seconds = Bcd(t.second);
  const int frames = Bcd(t.frame_u & 0x3f);
  if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0) return std::nullopt;
  double s = hours * 3600.0 + minutes * 60.0 + seconds;
  const int rate = t.frame_u >> 6;
  const double fps = rate == 1 ? 25.0 : rate == 3 ? 30000.0 / 1001.0 : 0.0;
  if (fps > 0) s += frames / fps;
  return s;
}

// Adds a time to a sum that stays unknown (nullopt) once one of its parts is.
void AddTime(std::optional<double>& sum, const dvd_time_t& t) {
  const std::optional<double> s = Seconds(t);
  if (sum && s)
    *sum += *s;
  else
    sum.reset();
}

// Cells of the other angles of an angle block are not counted in positions and lengths.
bool Counted(const cell_playback_t& c) {
  return !(c.block_type == BLOCK_TYPE_ANGLE_BLOCK && c.block_mode != BLOCK_MODE_FIRST_CELL);
}

int64_t CellBlocks(const cell_playback_t& c) {
  return c.last_sector >= c.first_sector ? static_cast<int64_t>(c.last_sector) - c.first_sector + 1 : 0;
}

std::string Language(uint16_t code) {
  const char a = static_cast<char>(code >> 8);
  const char b = static_cast<char>(code & 0xff);
  if (a < 'a' || a > 'z' || b < 'a' || b > 'z') return {};
  return std::string{a, b};
}

// Latin-1 to UTF-8, trailing blanks dropped.
std::string Latin1ToUtf8(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
    } else {
      out += static_cast<char>(0xc0 | (*p >> 6));
      out += static_cast<char>(0x80 | (*p & 0x3f));
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

}  // namespace

struct TDvdNav::Disc {
  dvd_reader_t* dvd = nullptr;
  ifo_handle_t* vmg = nullptr;
  std::map<int, ifo_handle_t*> sets;  // nullptr: could not be read

  Disc() = default;
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;
  ~Disc() {
    for (auto& entry : sets)
      if (entry.second) ifoClose(entry.second);
    if (vmg) ifoClose(vmg);
    if (dvd) DVDClose(dvd);
  }

  ifo_handle_t* TitleSet(int n) {
    const auto it = sets.find(n);
    if (it != sets.end()) return it->second;
    ifo_handle_t* ifo = InfoFileFits(n) ? ifoOpen(dvd, n) : nullptr;
    sets[n] = ifo;
    return ifo;
  }

  // Whether the information file of title set n (0: the video manager) may be handed to the
  // library: its tables are checked against the file as the disc holds it (a folder's file, or
  // the file inside an image). The backup copy is never looked at: the library reads it only
  // after failing on the main file, and that failure is what must not happen.
  bool InfoFileFits(int n) const {
    constexpr int64_t kMostBytes = 64 << 20;  // far above any real information file
    dvd_stat_t st{};
    if (DVDFileStat(dvd, n, DVD_READ_INFO_FILE, &st) != 0 || st.size <= 0 || st.size > kMostBytes) {
      av_log(nullptr, AV_LOG_WARNING, "DVD information file %d is missing or empty\n", n);
      return false;
    }
    dvd_file_t* file = DVDOpenFile(dvd, n, DVD_READ_INFO_FILE);
    if (!file) return false;
    std::string bytes(static_cast<size_t>(st.size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = DVDReadBytes(file, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    DVDCloseFile(file);
    bytes.resize(done);
    const std::string fault = n == 0 ? CheckVmgInfoFile(bytes) : CheckVtsInfoFile(bytes);
    if (fault.empty()) return true;
    av_log(nullptr, AV_LOG_WARNING, "DVD information file %d is damaged: %s\n", n, fault.c_str());
    return false;
  }
};

void TDvdNav::NavCloser::operator()(dvdnav_s* n) const { dvdnav_close(n); }

TDvdNav::TDvdNav(Key) : disc_(std::make_unique<Disc>()), pending_block_(kDvdBlockSize) {}

TDvdNav::~TDvdNav() = default;

std::unique_ptr<TDvdNav> TDvdNav::Init(const std::string& path) {
  // libdvdread complains on stderr about a path that does not exist (and loses a little memory
  // doing so); such a path holds no disc anyway.
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return nullptr;
  auto nav = std::make_unique<TDvdNav>(Key{});
  nav->path_ = path;
  nav->disc_->dvd = DVDOpen2(nullptr, &kReadLogger, path.c_str());
  if (!nav->disc_->dvd) return nullptr;
  if (!nav->disc_->InfoFileFits(0)) return nullptr;
  nav->disc_->vmg = ifoOpen(nav->disc_->dvd, 0);
  if (!nav->disc_->vmg || !nav->disc_->vmg->tt_srpt) return nullptr;
  dvdnav_t* raw = nullptr;
  if (dvdnav_open2(&raw, nullptr, &kNavLogger, path.c_str()) != DVDNAV_STATUS_OK) {
    if (raw) dvdnav_close(raw);
    return nullptr;
  }
  nav->nav_.reset(raw);
  // Positions and seeks over the whole program chain, not one program.
  dvdnav_set_PGC_positioning_flag(raw, 1);
  return nav;
}

std::string TDvdNav::VolumeLabel() const {
  char volid[40] = {};
  unsigned char volset[128] = {};
  if (DVDUDFVolumeInfo(disc_->dvd, volid, 33, volset, sizeof volset) == 0 && volid[0]) return Latin1ToUtf8(volid);
  std::memset(volid, 0, sizeof volid);
  if (DVDISOVolumeInfo(disc_->dvd, volid, 33, volset, sizeof volset) == 0 && volid[0]) return Latin1ToUtf8(volid);
  return {};
}

int32_t TDvdNav::TitleCount() const { return disc_->vmg->tt_srpt->nr_of_srpts; }

std::shared_ptr<TDvdTitleRecord> TDvdNav::TitleScan(int32_t title) {
  if (title < 1 || title > TitleCount()) return nullptr;
  const title_info_t& info = disc_->vmg->tt_srpt->title[title - 1];
  ifo_handle_t* ifo = disc_->TitleSet(info.title_set_nr);
  if (!ifo || !ifo->vtsi_mat || !ifo->vts_ptt_srpt || !ifo->vts_pgcit || !ifo->vts_pgcit->pgci_srp) return nullptr;
  if (info.vts_ttn < 1 || info.vts_ttn > ifo->vts_ptt_srpt->nr_of_srpts) return nullptr;
  const ttu_t& parts = ifo->vts_ptt_srpt->title[info.vts_ttn - 1];
  const int count = std::min<int>(info.nr_of_ptts, parts.nr_of_ptts);
  if (count <= 0 || !parts.ptt) return nullptr;

  const pgcit_t& table = *ifo->vts_pgcit;
  auto chain = [&](int pgcn) -> const pgc_t* {
    if (pgcn < 1 || pgcn > table.nr_of_pgci_srp) return nullptr;
    const pgc_t* pgc = table.pgci_srp[pgcn - 1].pgc;
    if (!pgc || !pgc->program_map || !pgc->cell_playback || pgc->nr_of_cells == 0 || pgc->nr_of_programs == 0)
      return nullptr;
    return pgc;
  };

  auto rec = std::make_shared<TDvdTitleRecord>();
  rec->index = title;
  rec->title_set = info.title_set_nr;
  rec->title_set_title = info.vts_ttn;

  // The program chains in play order, each with its first title position. The lengths are
  // unknown (0) when a table's time cannot be read.
  std::optional<double> duration = 0.0;
  for (int i = 0; i < count; ++i) {
    const int pgcn = parts.ptt[i].pgcn;
    if (std::find(rec->pgcs.begin(), rec->pgcs.end(), pgcn) != rec->pgcs.end()) continue;
    const pgc_t* pgc = chain(pgcn);
    if (!pgc) return nullptr;
    rec->pgcs.push_back(pgcn);
    rec->pgc_start.push_back(rec->length_blocks);
    for (int c = 0; c < pgc->nr_of_cells; ++c)
      if (Counted(pgc->cell_playback[c])) rec->length_blocks += CellBlocks(pgc->cell_playback[c]);
    AddTime(duration, pgc->playback_time);
  }
  rec->duration = duration.value_or(0);

  for (int i = 0; i < count; ++i) {
    const int pgcn = parts.ptt[i].pgcn;
    const int pgn = parts.ptt[i].pgn;
    const pgc_t* pgc = chain(pgcn);
    if (pgn < 1 || pgn > pgc->nr_of_programs) return nullptr;
    const int first = pgc->program_map[pgn - 1];
    const int last = pgn < pgc->nr_of_programs ? pgc->program_map[pgn] - 1 : pgc->nr_of_cells;
    if (first < 1 || first > pgc->nr_of_cells || last < first || last > pgc->nr_of_cells) return nullptr;
    TDvdChapterRecord ch;
    ch.number = i + 1;
    ch.pgcn = pgcn;
    ch.pgn = pgn;
    const size_t k = static_cast<size_t>(std::find(rec->pgcs.begin(), rec->pgcs.end(), pgcn) - rec->pgcs.begin());
    ch.start_block = rec->pgc_start[k];
    for (int c = 1; c < first; ++c)
      if (Counted(pgc->cell_playback[c - 1])) ch.start_block += CellBlocks(pgc->cell_playback[c - 1]);
    std::optional<double> seconds = 0.0;
    for (int c = first; c <= last; ++c) {
      const cell_playback_t& cell = pgc->cell_playback[c - 1];
      if (!Counted(cell)) continue;
      ch.blocks += CellBlocks(cell);
      AddTime(seconds, cell.playback_time);
    }
    ch.seconds = seconds.value_or(0);
    rec->chapters.push_back(ch);
  }

  const int whole = static_cast<int>(rec->duration);
  rec->hours = whole / 3600;
  rec->minutes = whole / 60 % 60;
  rec->seconds = whole % 60;

  // Tracks the title's first program chain makes available.
  const pgc_t* first = chain(rec->pgcs.front());
  const vtsi_mat_t& mat = *ifo->vtsi_mat;
  for (int i = 0; i < std::min<int>(mat.nr_of_vts_audio_streams, 8); ++i) {
    if (!(first->audio_control[i] & 0x8000)) continue;
    const audio_attr_t& a = mat.vts_audio_attr[i];
    rec->audios.push_back({i, a.lang_type == 1 ? Language(a.lang_code) : std::string(), a.audio_format, a.channels + 1});
  }
  // The table is a packed member: copied out whole, never referenced in place.
  uint32_t palette[16];
  std::memcpy(palette, reinterpret_cast<const uint8_t*>(first) + offsetof(pgc_t, palette), sizeof palette);
  rec->subtitle_palette.assign(std::begin(palette), std::end(palette));
  for (int i = 0; i < std::min<int>(mat.nr_of_vts_subp_streams, 32); ++i) {
    if (!(first->subp_control[i] & 0x80000000u)) continue;
    const subp_attr_t& s = mat.vts_subp_attr[i];
    rec->subtitles.push_back({i, s.type == 1 ? Language(s.lang_code) : std::string()});
  }
  return rec;
}

bool TDvdNav::Start(const std::shared_ptr<TDvdTitleRecord>& title, int32_t chapter) {
  if (!title || chapter < 1 || chapter > static_cast<int32_t>(title->chapters.size())) return false;
  Revive();
  if (dvdnav_part_play(nav_.get(), title->index, chapter) != DVDNAV_STATUS_OK) return false;
  if (angle_ > 0) dvdnav_angle_change(nav_.get(), angle_);
  title_ = title;
  playing_ = true;
  ended_ = false;
  jumped_ = true;
  pending_ = false;
  position_ = title->chapters[static_cast<size_t>(chapter - 1)].start_block - 1;
  vobu_end_ = -1;
  idle_steps_ = 0;
  return true;
}

int32_t TDvdNav::AngleCount() {
  if (!title_) return 0;
  int32_t n = 0;
  if (dvdnav_get_number_of_angles(nav_.get(), title_->index, &n) != DVDNAV_STATUS_OK || n < 1) return 1;
  return n;
}

void TDvdNav::Stop() {
  playing_ = false;
  pending_ = false;
}

void TDvdNav::SetAngle(int32_t angle) {
  angle_ = angle;
  if (title_) dvdnav_angle_change(nav_.get(), angle);
}

void TDvdNav::Revive() {
  // Once play has run past the end of a title the library's machine may have stopped for good;
  // a fresh machine starts again (the angle is chosen again after the jump).
  if (ended_) dvdnav_reset(nav_.get());
}

int32_t TDvdNav::Chapter() {
  if (!playing_ || ended_ || !title_) return -1;
  int32_t title = 0;
  int32_t part = 0;
  if (dvdnav_current_title_info(nav_.get(), &title, &part) != DVDNAV_STATUS_OK || title != title_->index) return -1;
  return part;
}

int64_t TDvdNav::PgcStart(int32_t pgcn) const {
  for (size_t k = 0; k < title_->pgcs.size(); ++k)
    if (title_->pgcs[k] == pgcn) return title_->pgc_start[k];
  return -1;
}

void TDvdNav::CheckPlace(bool cell_change) {
  int32_t title = 0;
  int32_t pgcn = 0;
  int32_t pgn = 0;
  if (dvdnav_current_title_program(nav_.get(), &title, &pgcn, &pgn) != DVDNAV_STATUS_OK || title != title_->index) {
    ended_ = true;  // the title is over: a menu, another title, or the end of play
    return;
  }
  const int64_t start = PgcStart(pgcn);
  if (start < 0) {
    ended_ = true;
    return;
  }
  if (cell_change && !jumped_) {
    // A title whose commands send play back to its own beginning would never end.
    uint32_t pos = 0;
    uint32_t len = 0;
    if (dvdnav_get_position(nav_.get(), &pos, &len) == DVDNAV_STATUS_OK && start + pos <= position_) ended_ = true;
  }
}

bool TDvdNav::NoteDataBlock(const uint8_t* buffer, bool nav_packet) {
  const int64_t previous = position_;
  uint32_t pos = 0;
  uint32_t len = 0;
  int32_t title = 0;
  int32_t pgcn = 0;
  int32_t pgn = 0;
  int64_t start = -1;
  if (dvdnav_get_position(nav_.get(), &pos, &len) == DVDNAV_STATUS_OK &&
      dvdnav_current_title_program(nav_.get(), &title, &pgcn, &pgn) == DVDNAV_STATUS_OK &&
      (start = PgcStart(pgcn)) >= 0)
    position_ = start + pos;
  else
    ++position_;  // inside the cells of another angle the library gives no position
  if (!jumped_ && position_ <= previous) {
    // Play went back with no start or seek: damaged navigation data sends the library round in
    // a circle. A block that cannot be placed ends the title instead of being read forever.
    av_log(nullptr, AV_LOG_WARNING, "DVD title %d: block %lld comes after block %lld; reading stops there\n",
           title_->index, static_cast<long long>(position_), static_cast<long long>(previous));
    position_ = previous;
    ended_ = true;
    return false;
  }
  jumped_ = false;
  if (nav_packet) {
    dsi_t dsi;
    std::memset(&dsi, 0, sizeof dsi);
    std::vector<uint8_t> copy(buffer, buffer + kDvdBlockSize);
    navRead_DSI(&dsi, copy.data() + DSI_START_BYTE);
    vobu_end_ = position_ + dsi.dsi_gi.vobu_ea;
  }
  return true;
}

TDvdNav::Step TDvdNav::NextBlock(uint8_t* buffer) {
  int32_t event = 0;
  int32_t len = 0;
  if (dvdnav_get_next_block(nav_.get(), buffer, &event, &len) != DVDNAV_STATUS_OK) {
    av_log(nullptr, AV_LOG_ERROR, "DVD read failed: %s\n", dvdnav_err_to_string(nav_.get()));
    ended_ = true;
    return Step::kEnd;
  }
  if (event == DVDNAV_BLOCK_OK || event == DVDNAV_NAV_PACKET) {
    idle_steps_ = 0;
    return NoteDataBlock(buffer, event == DVDNAV_NAV_PACKET) ? Step::kData : Step::kEnd;
  }
  // Events come between data blocks; an endless run of them with no data is a machine that
  // damaged commands keep busy.
  if (++idle_steps_ > kMaxIdleSteps) {
    av_log(nullptr, AV_LOG_WARNING, "DVD title %d: no data after %d events; reading stops\n", title_->index,
           kMaxIdleSteps);
    ended_ = true;
    return Step::kEnd;
  }
  switch (event) {
    case DVDNAV_STILL_FRAME:
      dvdnav_still_skip(nav_.get());
      return Step::kNothing;
    case DVDNAV_WAIT:
      dvdnav_wait_skip(nav_.get());
      return Step::kNothing;
    case DVDNAV_STOP:
      ended_ = true;
      return Step::kEnd;
    case DVDNAV_CELL_CHANGE:
      CheckPlace(true);
      return ended_ ? Step::kEnd : Step::kEvent;
    case DVDNAV_VTS_CHANGE:
    case DVDNAV_HOP_CHANNEL:
    case DVDNAV_NOP:
      CheckPlace(false);
      return ended_ ? Step::kEnd : Step::kEvent;
    default:
      return Step::kNothing;
  }
}

int32_t TDvdNav::Read(uint8_t* buffer, int32_t* length, int32_t* unused) {
  *length = 0;
  if (unused) *unused = 0;
  if (pending_) {
    std::memcpy(buffer, pending_block_.data(), kDvdBlockSize);
    *length = kDvdBlockSize;
    position_ = pending_position_;
    pending_ = false;
    return 1;
  }
  if (!playing_ || ended_ || !title_) return -1;
  switch (NextBlock(buffer)) {
    case Step::kData:
      *length = kDvdBlockSize;
      return 1;
    case Step::kNothing:
      return 0;
    default:
      return -1;
  }
}

bool TDvdNav::Restart(size_t pgc_index) {
  Revive();
  if (dvdnav_program_play(nav_.get(), title_->index, title_->pgcs[pgc_index], 1) != DVDNAV_STATUS_OK) return false;
  if (angle_ > 0) dvdnav_angle_change(nav_.get(), angle_);
  playing_ = true;
  ended_ = false;
  jumped_ = true;
  pending_ = false;
  position_ = title_->pgc_start[pgc_index] - 1;
  vobu_end_ = -1;
  idle_steps_ = 0;
  for (;;) {
    const Step s = NextBlock(pending_block_.data());
    if (s == Step::kEnd) return false;
    if (s == Step::kData) return true;
  }
}

int32_t TDvdNav::Seek(int64_t block) {
  if (!title_ || block < -1) return 0;
  if (pending_) {
    // A block read ahead by the last seek and not delivered: play is really there.
    position_ = pending_position_;
    pending_ = false;
  }
  const int64_t want = block + 1;  // the block the next Read delivers
  if (want >= title_->length_blocks) {
    playing_ = true;
    ended_ = true;
    position_ = block;
    return 1;
  }
  size_t k = 0;
  while (k + 1 < title_->pgcs.size() && title_->pgc_start[k + 1] <= want) ++k;

  int32_t title = 0;
  int32_t pgcn = 0;
  int32_t pgn = 0;
  const bool in_place = playing_ && !ended_ && !jumped_ &&
                        dvdnav_current_title_program(nav_.get(), &title, &pgcn, &pgn) == DVDNAV_STATUS_OK &&
                        title == title_->index && pgcn == title_->pgcs[k];
  if (!in_place) {
    // Into the chain from its start, so that the library knows where play is.
    if (!Restart(k)) return 0;
    if (position_ >= want) {
      pending_ = true;
      pending_position_ = position_;
      position_ = block;
      return 1;
    }
  }
  // Within the unit being read, reading on is enough; otherwise the library jumps to the start
  // of the unit that holds the block, and the blocks before it are read and dropped.
  if (!(want > position_ && want <= vobu_end_)) {
    if (dvdnav_sector_search(nav_.get(), want - title_->pgc_start[k], SEEK_SET) != DVDNAV_STATUS_OK) return 0;
    jumped_ = true;
  }
  for (;;) {
    const Step s = NextBlock(pending_block_.data());
    if (s == Step::kEnd) {
      position_ = block;
      return 1;
    }
    if (s == Step::kData && position_ >= want) {
      pending_ = true;
      pending_position_ = position_;
      position_ = block;
      return 1;
    }
  }
}

void TDvdNav::GetPosition(int32_t* position, int32_t* length) const {
  *position = static_cast<int32_t>(position_);
  *length = title_ ? static_cast<int32_t>(title_->length_blocks) : 0;
}

}  // namespace tidefin
