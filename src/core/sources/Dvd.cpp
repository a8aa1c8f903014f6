#include "sources/Dvd.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "media/AvLib.h"
#include "sources/DvdDrives.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Reads larger than this are served in pieces, so that a piece always fits the ring buffer.
constexpr int32_t kMaxPiece = 1 << 20;

}  // namespace

TDvdTitle::TDvdTitle(std::shared_ptr<TDvdTitleRecord> title) : title_(std::move(title)) {
  for (const auto& c : title_->chapters) chapters_.push_back(std::make_unique<TDvdChapter>(&c));
  for (const auto& s : title_->subtitles) subtitles_.push_back(std::make_unique<TDvdSubtitle>(&s));
  for (const auto& a : title_->audios) audios_.push_back(std::make_unique<TDvdAudio>(&a));
}

TDvdInfo::TDvdInfo(const std::string& path) : path_(path) {
  LoadAVLibs();
  std::unique_ptr<TDvdNav> handle = TDvdNav::Init(path);
  if (!handle) throw Error("Can not open DVD");
  volume_label_ = DvdVolumeLabel(*handle);
  const int32_t n = handle->TitleCount();
  for (int32_t t = 1; t <= n; ++t)
    if (auto r = handle->TitleScan(t)) title_records_.push_back(std::move(r));
  for (const auto& r : title_records_) {
    handle->Start(r, 1);
    r->angle_count = handle->AngleCount();
    handle->Stop();
    titles_.push_back(std::make_unique<TDvdTitle>(r));
  }
}

std::vector<uint32_t> TDvdStream::SubtitlePalette() const {
  // The tables hold studio-range BT.601 YCrCb; players show the colours in full-range RGB.
  std::vector<uint32_t> rgb;
  if (title_->subtitle_palette.size() != 16) return rgb;
  for (const uint32_t entry : title_->subtitle_palette) {
    const double y = 1.164 * (static_cast<int>((entry >> 16) & 0xff) - 16);
    const double cr = static_cast<int>((entry >> 8) & 0xff) - 128;
    const double cb = static_cast<int>(entry & 0xff) - 128;
    const auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    rgb.push_back(channel(y + 1.596 * cr) << 16 | channel(y - 0.813 * cr - 0.391 * cb) << 8 | channel(y + 2.018 * cb));
  }
  return rgb;
}

std::vector<std::string> TDvdStream::SourceFiles() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = path_;
  // A file of the disc's folder (its VIDEO_TS.IFO) names the folder.
  if (!fs::is_directory(folder, ec) && SameText(folder.extension().string(), ".ifo"))
    folder = folder.parent_path();
  if (!fs::is_directory(folder, ec)) return {path_};  // an image or a device
  // The disc's folder, or the folder that holds it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type;
    if (SameText(it->path().filename().string(), "VIDEO_TS") && it->is_directory(type)) {
      folder = it->path();
      break;
    }
  }
  std::vector<std::string> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type;
    if (it->is_regular_file(type)) files.push_back(it->path().string());
  }
  return files;
}

TDvdStream::TDvdStream(const std::string& path, int32_t title, int32_t angle, int32_t first_chapter,
                       int32_t last_chapter)
    : path_(path), angle_(angle) {
  LoadAVLibs();
  buffer_ = std::make_unique<TCircularBuffer>(kBufferSize);
  handle_ = TDvdNav::Init(path);
  if (!handle_) throw Error("Can not open DVD");
  title_ = handle_->TitleScan(title);
  if (!title_) throw Error("Can not open title");
  handle_->Start(title_, 1);
  title_->angle_count = handle_->AngleCount();
  handle_->Stop();

  const int32_t count = static_cast<int32_t>(title_->chapters.size());
  auto fail = [this]() {
    handle_.reset();
    throw Error("Can not start chapter");
  };
  // A range outside the title's chapter list, or running backwards, names no chapters to play.
  if (first_chapter < 1 || last_chapter > count || first_chapter > last_chapter) fail();
  end_chapter_ = title_->chapters[static_cast<size_t>(last_chapter - 1)].number;
  start_chapter_ = title_->chapters[static_cast<size_t>(first_chapter - 1)].number;
  for (int32_t i = first_chapter; i <= last_chapter; ++i) seconds_ += title_->chapters[static_cast<size_t>(i - 1)].seconds;

  uint8_t block[kDvdBlockSize];
  int32_t length = 0;
  if (end_chapter_ < count) {
    // The range ends where the chapter after it starts. Reading accepts that chapter while the
    // end is raised by one.
    ++end_chapter_;
    if (!handle_->Start(title_, end_chapter_)) fail();
    Read(block, kDvdBlockSize);
    buffer_->Clear();
    int32_t ignored = 0;
    handle_->GetPosition(&end_block_, &ignored);
    handle_->Stop();
    --end_chapter_;
  }
  if (!handle_->Start(title_, start_chapter_)) fail();
  current_chapter_ = start_chapter_;
  Read(block, kDvdBlockSize);
  buffer_->Clear();
  handle_->GetPosition(&start_block_, &length);
  if (end_chapter_ == count) end_block_ = length;
  handle_->SetAngle(angle_);

  // The stream starts after the range's first block; a seek to offset n × 2048 reads on from the
  // block after title position start_block_ + n, so a chapter is reached one block before its own.
  double at = 0;
  for (int32_t i = first_chapter; i <= last_chapter; ++i) {
    const TDvdChapterRecord& c = title_->chapters[static_cast<size_t>(i - 1)];
    const int64_t blocks = std::max<int64_t>(c.start_block - start_block_ - 1, 0);
    marks_.push_back(TimeMark{at, i == first_chapter ? 0 : blocks * kDvdBlockSize});
    at += c.seconds;
  }
}

TDvdStream::~TDvdStream() {
  buffer_.reset();
  if (handle_) {
    handle_->Stop();
    handle_.reset();
  }
}

int64_t TDvdStream::Size() {
  size_ = static_cast<int64_t>(end_block_ - start_block_) * kDvdBlockSize;
  return size_;
}

int32_t TDvdStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t piece = std::min(count - done, kMaxPiece);
    const int32_t n = ReadSome(out + done, piece);
    done += n;
    if (n < piece) break;
  }
  return done;
}

int32_t TDvdStream::ReadSome(uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (buffer_->Read(buffer, count)) return count;
  uint8_t block[kDvdBlockSize];
  for (;;) {
    const int32_t c = handle_->Chapter();
    if (seeking_) current_chapter_ = c;
    if (c < current_chapter_) break;  // play went back to an earlier chapter
    current_chapter_ = c;
    if (c < 0 || c < start_chapter_ || c > end_chapter_) break;
    int32_t result = 0;
    int32_t length = 0;
    int32_t unused = 0;
    do {
      result = handle_->Read(block, &length, &unused);
    } while (result == 0);
    if (result == -1) continue;
    if (!buffer_->Write(block, length)) FailAssertion("sources/Dvd", "read-ahead buffer overflow");
    if (buffer_->Read(buffer, count)) return count;
  }
  const int32_t rest = buffer_->Available();
  buffer_->Read(buffer, rest);
  return rest;
}

int64_t TDvdStream::Seek(int64_t offset, Origin origin) {
  struct Seeking {
    bool& flag;
    explicit Seeking(bool& f) : flag(f) { flag = true; }
    ~Seeking() { flag = false; }
  } seeking(seeking_);
  buffer_->Clear();
  if (origin != soBeginning || offset < 0) return -1;
  // Clamped to the range's size even when nobody has asked for it yet.
  if (size_ == 0) Size();
  if (size_ == -1) return -1;
  const int64_t target = std::min(offset, size_);
  const int64_t block = target / kDvdBlockSize;
  uint8_t skip[kDvdBlockSize];
  if (block == 0) {
    // Back to the first chapter of the range, one block in, where the stream began.
    handle_->Start(title_, start_chapter_);
    Read(skip, kDvdBlockSize);
    buffer_->Clear();
  } else if (handle_->Seek(start_block_ + block) != 1) {
    // Once the range was read to its end the machine may have moved on (the title's closing
    // commands): play starts the range again and seeks from there.
    if (!handle_->Start(title_, start_chapter_) || handle_->Seek(start_block_ + block) != 1)
      throw Error("Can not seek DVD");
  }
  // Any chapter of the range may follow a seek, also one before the chapter read last.
  current_chapter_ = start_chapter_;
  const int32_t part = static_cast<int32_t>(target % kDvdBlockSize);
  if (part != 0) Read(skip, part);
  return target;
}

}  // namespace tidefin
