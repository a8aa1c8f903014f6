#pragma once
// Our DVD navigation layer: reads the disc structure with libdvdread and plays a title's blocks
// with libdvdnav. A source is an optical drive's device, a folder holding VIDEO_TS (or the
// VIDEO_TS folder itself) or a disc image.
//
// Positions are counted in 2048-byte blocks from the start of the title (over all of its program
// chains, in play order). The position is that of the last block Read delivered; after Seek(b)
// it is b, and the next block delivered is b + 1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct dvdnav_s;

namespace tidefin {

inline constexpr int32_t kDvdBlockSize = 2048;

struct TDvdChapterRecord {
  int32_t number = 0;       // what Start takes and Chapter reports (the part-of-title number)
  int32_t pgcn = 0;         // program chain and program where it starts
  int32_t pgn = 0;
  int64_t start_block = 0;  // title position of its first block
  int64_t blocks = 0;
  double seconds = 0;       // playback time from the disc's tables
};

struct TDvdAudioRecord {
  int32_t stream = 0;    // 0-based stream number in the title set
  std::string language;  // two letters, or empty
  int32_t format = 0;    // coding as the disc gives it (0 AC-3, 2/3 MPEG, 4 LPCM, 6 DTS)
  int32_t channels = 0;
};

struct TDvdSubtitleRecord {
  int32_t stream = 0;
  std::string language;
};

struct TDvdTitleRecord {
  int32_t index = 0;        // title number, from 1
  int32_t angle_count = 0;  // filled by whoever scans the title (AngleCount after Start)
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  double duration = 0;      // seconds, with the frames
  std::vector<TDvdChapterRecord> chapters;
  std::vector<TDvdAudioRecord> audios;
  std::vector<TDvdSubtitleRecord> subtitles;
  // The colours the subtitles' pictures index, as the first program chain gives them: 16 entries
  // of 0x00YYCrCb (a scan always fills them; empty only in a record made otherwise).
  std::vector<uint32_t> subtitle_palette;

  // Where it lives on the disc.
  int32_t title_set = 0;
  int32_t title_set_title = 0;
  std::vector<int32_t> pgcs;        // program chains in play order
  std::vector<int64_t> pgc_start;   // title position of each one's first block
  int64_t length_blocks = 0;
};

class TDvdNav {
 public:
  // Opens a source; nullptr when it holds no readable video DVD.
  static std::unique_ptr<TDvdNav> Init(const std::string& path);
  ~TDvdNav();
  TDvdNav(const TDvdNav&) = delete;
  TDvdNav& operator=(const TDvdNav&) = delete;

  const std::string& Path() const { return path_; }
  // The disc's volume identifier (UDF, else ISO 9660) as UTF-8; empty when it has none (a folder).
  std::string VolumeLabel() const;

  int32_t TitleCount() const;
  // The title's record (the caller keeps it); nullptr when the title cannot be read.
  std::shared_ptr<TDvdTitleRecord> TitleScan(int32_t title);

  // Playback positioned at the start of that chapter; false on failure.
  bool Start(const std::shared_ptr<TDvdTitleRecord>& title, int32_t chapter);
  // Number of angles of the started title (0 when none is started).
  int32_t AngleCount();
  void Stop();
  // Later reads deliver that angle (where the title has it).
  void SetAngle(int32_t angle);
  // Chapter number of the current position; -1 when there is none (nothing started, the title
  // has ended, or playback left it).
  int32_t Chapter();
  // -1: nothing delivered, ask for the chapter again; 0: nothing delivered yet, call again;
  // 1: *length bytes (one block) of program-stream data are in buffer (kDvdBlockSize bytes).
  int32_t Read(uint8_t* buffer, int32_t* length, int32_t* unused);
  // 1 on success. A position at or past the title's last block leaves playback at its end.
  int32_t Seek(int64_t block);
  void GetPosition(int32_t* position, int32_t* length) const;

 private:
  enum class Step { kData, kEvent, kNothing, kEnd };

  struct Disc;  // the disc's tables (libdvdread)
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit TDvdNav(Key);

 private:
  Step NextBlock(uint8_t* buffer);
  // Records where a delivered block lies; false (and the title ended) when it cannot be placed.
  bool NoteDataBlock(const uint8_t* buffer, bool nav_packet);
  void CheckPlace(bool cell_change);
  int64_t PgcStart(int32_t pgcn) const;  // -1 when the chain is not part of the title
  bool Restart(size_t pgc_index);
  void Revive();

  struct NavCloser {
    void operator()(dvdnav_s* n) const;
  };

  std::string path_;
  std::unique_ptr<Disc> disc_;
  std::unique_ptr<dvdnav_s, NavCloser> nav_;

  std::shared_ptr<TDvdTitleRecord> title_;
  int32_t angle_ = 0;  // chosen by SetAngle; 0: the library's default
  bool playing_ = false;
  bool ended_ = false;
  bool jumped_ = false;          // a start or seek happened since the last delivered block
  int64_t position_ = -1;        // last delivered block
  int64_t vobu_end_ = -1;        // last block of the unit the last navigation packet opened
  bool pending_ = false;         // a block read ahead by Seek, delivered by the next Read
  int64_t pending_position_ = 0;
  std::vector<uint8_t> pending_block_;
  static constexpr int kMaxIdleSteps = 100000;
  int idle_steps_ = 0;  // events read since the last data block
};

}  // namespace tidefin
