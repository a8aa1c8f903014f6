// The read-ahead ring: all-or-nothing writes and reads, one byte of the capacity always free.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "sources/CircularBuffer.h"

namespace tidefin {
namespace {

TEST(CircularBuffer, HoldsOneByteLessThanItsCapacity) {
  TCircularBuffer b(10);
  EXPECT_EQ(b.Available(), 0);
  EXPECT_EQ(b.FreeSpace(), 10);
  const std::string ten = "0123456789";
  // Capacity 10 takes at most 9 bytes, so this write fails entirely and stores nothing, as the
  // next check shows.
  EXPECT_FALSE(b.Write(ten.data(), 10));
  EXPECT_EQ(b.Available(), 0);
  EXPECT_TRUE(b.Write(ten.data(), 9));
  EXPECT_EQ(b.Available(), 9);
  EXPECT_EQ(b.FreeSpace(), 1);
  // FreeSpace counts the reserved byte, so a write succeeds only when its length is below
  // FreeSpace: here FreeSpace is 1 and one byte is refused.
  EXPECT_FALSE(b.Write("x", 1));  // the free byte is never filled
}

TEST(CircularBuffer, ReadOfMoreThanIsStoredChangesNothing) {
  TCircularBuffer b(10);
  ASSERT_TRUE(b.Write("abcd", 4));
  char out[8] = {};
  EXPECT_FALSE(b.Read(out, 5));
  // The failed read copies nothing into out, which stays zero-filled.
  EXPECT_EQ(std::string(out), "");
  EXPECT_EQ(b.Available(), 4);
  EXPECT_TRUE(b.Read(out, 4));
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(b.Available(), 0);
}

TEST(CircularBuffer, CopiesWrapAroundTheEndOfTheArea) {
  TCircularBuffer b(10);
  char out[16] = {};
  ASSERT_TRUE(b.Write("1234567", 7));
  ASSERT_TRUE(b.Read(out, 6));  // read position 6, write position 7
  EXPECT_EQ(b.FreeSpace(), 9);
  // Trace: 8 bytes from write position 7 fill positions 7, 8 and 9, then 0 to 4. The write
  // position ends at 5, leaving 9 stored and 1 free.
  ASSERT_TRUE(b.Write("abcdefgh", 8));  // 3 bytes to the end, 5 from the start
  EXPECT_EQ(b.Available(), 9);
  EXPECT_EQ(b.FreeSpace(), 1);
  ASSERT_TRUE(b.Read(out, 9));
  // The single byte left unread before the wrap, '7', comes out first.
  EXPECT_EQ(std::string(out, 9), "7abcdefgh");
  EXPECT_EQ(b.Available(), 0);
}

TEST(CircularBuffer, ClearEmptiesIt) {
  TCircularBuffer b(10);
  ASSERT_TRUE(b.Write("abc", 3));
  b.Clear();
  EXPECT_EQ(b.Available(), 0);
  EXPECT_EQ(b.FreeSpace(), 10);
  char c = 0;
  // A read after Clear fails like a read from a new buffer.
  EXPECT_FALSE(b.Read(&c, 1));
}

TEST(CircularBuffer, NegativeLengthsAreRefused) {
  TCircularBuffer b(10);
  char c = 0;
  // Negative lengths fail for both directions.
  EXPECT_FALSE(b.Write(&c, -1));
  EXPECT_FALSE(b.Read(&c, -1));
}

// A writer and a reader on different threads see every byte once, in order.
TEST(CircularBuffer, WriterAndReaderOnTwoThreads) {
  // Chunks of 97 and 61 bytes do not divide 1000, so copies split at the end of the area at
  // changing offsets.
  TCircularBuffer b(1000);
  constexpr int kTotal = 200000;
  std::thread writer([&] {
    int next = 0;
    while (next < kTotal) {
      unsigned char chunk[97];
      const int n = std::min(97, kTotal - next);
      // Each byte is its stream position modulo 251, so a lost, repeated or reordered byte breaks
      // the expected sequence.
      for (int i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>((next + i) % 251);
      if (b.Write(chunk, n)) next += n;
      else std::this_thread::yield();
    }
  });
  int got = 0;
  bool in_order = true;
  while (got < kTotal) {
    unsigned char chunk[61];
    const int n = std::min(61, kTotal - got);
    if (!b.Read(chunk, n)) {
      std::this_thread::yield();
      continue;
    }
    // in_order only ever goes from true to false, so one mismatch anywhere fails the test.
    for (int i = 0; i < n; ++i) in_order = in_order && chunk[i] == (got + i) % 251;
    got += n;
  }
  writer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(b.Available(), 0);
}

}  // namespace
}  // namespace tidefin
