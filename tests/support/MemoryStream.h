#pragma once
// Bytes in memory as a "stream:" object: counts the seeks that reach it and, when given one,
// reports a playing time as a disc title does.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "media/StreamRegistry.h"

namespace tidefin::test {

class MemoryStream : public TByteStream {
 public:
  explicit MemoryStream(std::string bytes, double playing_seconds = 0)
      : bytes_(std::move(bytes)), playing_seconds_(playing_seconds) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - pos_);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int64_t Seek(int64_t offset, Origin origin) override {
    ++seeks;
    if (origin != soBeginning) return -1;
    pos_ = std::min<int64_t>(offset, static_cast<int64_t>(bytes_.size()));
    return pos_;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  double PlayingSeconds() const override { return playing_seconds_; }
  int seeks = 0;

 private:
  std::string bytes_;
  double playing_seconds_ = 0;
  int64_t pos_ = 0;
};

}  // namespace tidefin::test
