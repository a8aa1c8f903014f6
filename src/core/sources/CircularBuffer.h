#pragma once
// A thread-safe byte ring with all-or-nothing reads and writes. It never blocks: a write that does
// not fit and a read of more than is stored are refused and change nothing. At most capacity - 1
// bytes are stored at a time (equal positions mean empty).
#include <cstdint>
#include <mutex>
#include <vector>

namespace tidefin {

class TCircularBuffer {
 public:
  explicit TCircularBuffer(int32_t capacity);
  TCircularBuffer(const TCircularBuffer&) = delete;
  TCircularBuffer& operator=(const TCircularBuffer&) = delete;

  int32_t Capacity() const { return size_; }
  void Clear();
  // Bytes ready to read / room left; `lock` says whether to take the buffer's lock (the buffer's
  // own operations call them with false while holding it).
  int32_t Available(bool lock = true);
  int32_t FreeSpace(bool lock = true);
  // Copies all `length` bytes when length is strictly less than the free space; else nothing.
  bool Write(const void* source, int32_t length);
  // Copies `count` bytes when at least that many are stored; else nothing.
  bool Read(void* destination, int32_t count);

 private:
  std::mutex lock_;
  std::vector<uint8_t> data_;
  int32_t size_;
  int32_t write_pos_ = 0;
  int32_t read_pos_ = 0;
};

}  // namespace tidefin
