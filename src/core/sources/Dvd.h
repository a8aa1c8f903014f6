#pragma once
// The DVD reader: a disc's titles (TDvdInfo, TDvdTitle) and a title as a byte stream
// (TDvdStream) that the media libraries read through a "stream:" name. A source is an optical
// drive's device (/dev/sr0), a folder holding VIDEO_TS (or VIDEO_TS itself) or a disc image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/StreamRegistry.h"
#include "sources/CircularBuffer.h"
#include "sources/DvdNav.h"

namespace tidefin {

// A chapter, audio track or subtitle track of a title: the disc's record for it.
template <class Record>
class TDvdItem {
 public:
  explicit TDvdItem(const Record* item) : item_(item) {}
  const Record* Item() const { return item_; }

 private:
  const Record* item_;
};
using TDvdChapter = TDvdItem<TDvdChapterRecord>;
using TDvdAudio = TDvdItem<TDvdAudioRecord>;
using TDvdSubtitle = TDvdItem<TDvdSubtitleRecord>;

class TDvdTitle {
 public:
  explicit TDvdTitle(std::shared_ptr<TDvdTitleRecord> title);

  int32_t Index() const { return title_->index; }
  int32_t AngleCount() const { return title_->angle_count; }
  int32_t ChapterCount() const { return static_cast<int32_t>(title_->chapters.size()); }
  int32_t AudioCount() const { return static_cast<int32_t>(title_->audios.size()); }
  int32_t SubtitleCount() const { return static_cast<int32_t>(title_->subtitles.size()); }
  int32_t Hours() const { return title_->hours; }
  int32_t Minutes() const { return title_->minutes; }
  int32_t Seconds() const { return title_->seconds; }

  const TDvdChapter& Chapters(int i) const { return *chapters_.at(static_cast<size_t>(i)); }
  const TDvdAudio& Audios(int i) const { return *audios_.at(static_cast<size_t>(i)); }
  const TDvdSubtitle& Subtitles(int i) const { return *subtitles_.at(static_cast<size_t>(i)); }
  const TDvdTitleRecord& Record() const { return *title_; }

 private:
  std::shared_ptr<TDvdTitleRecord> title_;
  std::vector<std::unique_ptr<TDvdChapter>> chapters_;
  std::vector<std::unique_ptr<TDvdSubtitle>> subtitles_;
  std::vector<std::unique_ptr<TDvdAudio>> audios_;
};

class TDvdInfo {
 public:
  // Scans the disc; Error("Can not open DVD") when the source holds no readable video DVD.
  // Titles that cannot be read are left out.
  explicit TDvdInfo(const std::string& path);

  const std::string& Path() const { return path_; }
  int Count() const { return static_cast<int>(title_records_.size()); }
  TDvdTitle& Titles(int i) { return *titles_.at(static_cast<size_t>(i)); }
  const TDvdTitle& Titles(int i) const { return *titles_.at(static_cast<size_t>(i)); }
  // The disc's volume label as the drive list shows it (see DvdVolumeLabel).
  const std::string& VolumeLabel() const { return volume_label_; }

 private:
  std::string path_;
  std::string volume_label_;
  std::vector<std::shared_ptr<TDvdTitleRecord>> title_records_;
  std::vector<std::unique_ptr<TDvdTitle>> titles_;
};

// One title, one angle and a range of chapters as a read-only byte stream of program-stream data,
// with a size and seeking from the beginning.
class TDvdStream : public TByteStream {
 public:
  static constexpr int32_t kBufferSize = 16588800;  // 8100 blocks

  // first_chapter and last_chapter are 1-based positions in the title's chapter list. Raises
  // "Can not open DVD", "Can not open title" or "Can not start chapter".
  TDvdStream(const std::string& path, int32_t title, int32_t angle, int32_t first_chapter, int32_t last_chapter);
  ~TDvdStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, Origin origin) override;
  // (end block - start block) x 2048, remembered.
  int64_t Size() override;
  // The playback time of the chosen chapters from the disc's tables (0 when they do not say).
  double PlayingSeconds() const override { return seconds_; }
  // The chapters of the range: where each starts in the stream and in play time (from the
  // disc's tables). A seek to a chapter's offset starts reading at its first block.
  std::vector<TimeMark> TimeMarks() const override { return marks_; }
  // The title's subtitle colours from the disc's tables, in RGB.
  std::vector<uint32_t> SubtitlePalette() const override;
  // The disc's files: every file of its VIDEO_TS folder, or the image or device it was read from.
  std::vector<std::string> SourceFiles() const override;

  int32_t StartChapter() const { return start_chapter_; }
  int32_t EndChapter() const { return end_chapter_; }
  int32_t StartBlock() const { return start_block_; }
  int32_t EndBlock() const { return end_block_; }
  int32_t Angle() const { return angle_; }
  const std::string& Path() const { return path_; }
  const TDvdTitleRecord& Title() const { return *title_; }

 private:
  int32_t ReadSome(uint8_t* buffer, int32_t count);

  std::string path_;
  std::unique_ptr<TDvdNav> handle_;
  std::shared_ptr<TDvdTitleRecord> title_;
  int32_t angle_ = 1;
  int32_t start_chapter_ = 0;
  int32_t end_chapter_ = 0;
  std::unique_ptr<TCircularBuffer> buffer_;
  int64_t size_ = 0;
  double seconds_ = 0;
  std::vector<TimeMark> marks_;
  int32_t current_chapter_ = 0;
  int32_t start_block_ = 0;
  int32_t end_block_ = 0;
  bool seeking_ = false;
};

}  // namespace tidefin
