/*
 * Implements the byte ring: Write copies in at write_pos_ and Read copies out at read_pos_, each
 * split into two memcpy calls when the span wraps past the array's end. Both hold lock_ and then
 * call Available or FreeSpace with false, because std::mutex cannot be locked twice by one thread.
 */
#include "sources/CircularBuffer.h"

#include <algorithm>
#include <cstring>

#include "util/Error.h"

namespace tidefin {

TCircularBuffer::TCircularBuffer(int32_t capacity) : size_(capacity) {
  if (capacity <= 0) FailAssertion("sources/CircularBuffer", "capacity must be positive");
  data_.assign(static_cast<size_t>(capacity), 0);
}

// Only the positions are reset; the old bytes stay in data_ and are overwritten by later writes.
void TCircularBuffer::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  write_pos_ = 0;
  read_pos_ = 0;
}

// Example: size 8, read 6, write 2 gives 2 - 6 + 8 = 4 bytes.
int32_t TCircularBuffer::Available(bool lock) {
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (lock) guard.lock();
  if (read_pos_ == write_pos_) return 0;
  int32_t n = write_pos_ - read_pos_;
  if (read_pos_ > write_pos_) n += size_;
  return n;
}

int32_t TCircularBuffer::FreeSpace(bool lock) {
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (lock) guard.lock();
  if (read_pos_ == write_pos_) return size_;
  int32_t n = read_pos_ - write_pos_;
  if (write_pos_ > read_pos_) n += size_;
  return n;
}

// Refusing length equal to the free space keeps the positions from meeting when full. Example:
// size 8, write_pos_ 6, length 3 copies 2 bytes at 6, 1 at 0, leaving write_pos_ 1.
bool TCircularBuffer::Write(const void* source, int32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (length < 0 || length >= FreeSpace(false)) return false;
  const auto* from = static_cast<const uint8_t*>(source);
  const int32_t first = std::min(length, size_ - write_pos_);
  if (first > 0) std::memcpy(data_.data() + write_pos_, from, static_cast<size_t>(first));
  if (length > first) std::memcpy(data_.data(), from + first, static_cast<size_t>(length - first));
  write_pos_ = (write_pos_ + length) % size_;
  return true;
}

bool TCircularBuffer::Read(void* destination, int32_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count < 0 || count > Available(false)) return false;
  auto* to = static_cast<uint8_t*>(destination);
  const int32_t first = std::min(count, size_ - read_pos_);
  if (first > 0) std::memcpy(to, data_.data() + read_pos_, static_cast<size_t>(first));
  if (count > first) std::memcpy(to + first, data_.data(), static_cast<size_t>(count - first));
  read_pos_ = (read_pos_ + count) % size_;
  return true;
}

}  // namespace tidefin
