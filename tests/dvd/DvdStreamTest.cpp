// A title's chapter range read as a byte stream: where it starts and ends, how much it delivers,
// and where seeks land.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DvdFixture.h"
#include "sources/Dvd.h"

namespace tidefin::test {
namespace {

// Everything the stream delivers, read in pieces of `piece` bytes.
std::string ReadAll(TDvdStream& s, int32_t piece = 40000) {
  std::string all;
  std::string buf(static_cast<size_t>(piece), '\0');
  for (;;) {
    const int32_t n = s.Read(buf.data(), piece);
    all.append(buf, 0, static_cast<size_t>(n));
    if (n < piece) break;
  }
  return all;
}

std::string ReadN(TDvdStream& s, int32_t count) {
  std::string buf(static_cast<size_t>(count), '\0');
  buf.resize(static_cast<size_t>(s.Read(buf.data(), count)));
  return buf;
}

class DvdRange : public ::testing::TestWithParam<RangeCase> {};

// The range starts at its first chapter's first block and ends where the next chapter starts (or
// at the title's end); the block read to find the start is not part of the stream.
TEST_P(DvdRange, SizeAndContentFollowTheChapterBlocks) {
  const RangeCase c = GetParam();
  TDvdStream s(TheDvd().folder.string(), 1, 1, c.first, c.last);
  const TDvdTitleRecord& t = s.Title();
  ASSERT_EQ(t.chapters.size(), kTitle1Chapters.size());
  EXPECT_EQ(s.StartBlock(), t.chapters[static_cast<size_t>(c.first - 1)].start_block);
  const int64_t end = c.last < static_cast<int>(t.chapters.size()) ? t.chapters[static_cast<size_t>(c.last)].start_block
                                                                   : t.length_blocks;
  EXPECT_EQ(s.EndBlock(), end);
  EXPECT_EQ(s.Size(), (end - s.StartBlock()) * kDvdBlockSize);
  const std::string all = ReadAll(s);
  EXPECT_EQ(static_cast<int64_t>(all.size()), s.Size() - kDvdBlockSize);
  // Program-stream packs throughout.
  for (size_t at = 0; at < all.size(); at += kDvdBlockSize)
    ASSERT_EQ(all.compare(at, 4, std::string("\x00\x00\x01\xba", 4)), 0) << "no pack header at " << at;
  char byte = 0;
  EXPECT_EQ(s.Read(&byte, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DvdRange,
                         ::testing::Values(RangeCase{1, 4}, RangeCase{1, 1}, RangeCase{2, 2}, RangeCase{2, 3},
                                           RangeCase{3, 4}, RangeCase{4, 4}),
                         [](const auto& info) {
                           return "Chapters" + std::to_string(info.param.first) + "To" + std::to_string(info.param.last);
                         });

// Reading to the end and starting again, more than once, gives the same bytes each time; that
// includes a range that ends with the title.
TEST(DvdStream, ReadsAgainFromTheStartAfterTheEnd) {
  for (const RangeCase c : {RangeCase{4, 4}, RangeCase{2, 2}}) {
    SCOPED_TRACE(c.first);
    TDvdStream s(TheDvd().folder.string(), 1, 1, c.first, c.last);
    const std::string first = ReadAll(s);
    ASSERT_FALSE(first.empty());
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(s.Seek(0, TByteStream::soBeginning), 0);
      EXPECT_EQ(ReadAll(s), first) << "round " << round;
    }
  }
}

// A player seeks back into a title it has read to its end (a range ending with the title, whose
// commands then send play elsewhere, and one ending inside it).
TEST(DvdStream, SeeksBackAfterReadingToTheEnd) {
  for (const RangeCase c : {RangeCase{1, 4}, RangeCase{1, 2}}) {
    SCOPED_TRACE(c.last);
    TDvdStream s(TheDvd().folder.string(), 1, 1, c.first, c.last);
    const std::string all = ReadAll(s);
    ASSERT_GT(all.size(), 100000u);
    for (const int64_t offset : {int64_t{70000}, static_cast<int64_t>(all.size() / 2 + 1), int64_t{4096}}) {
      SCOPED_TRACE(offset);
      ASSERT_EQ(s.Seek(offset, TByteStream::soBeginning), offset);
      EXPECT_EQ(ReadN(s, 3000), all.substr(static_cast<size_t>(offset), 3000));
      ReadAll(s);
    }
  }
}

// Title 1 goes back to its second chapter when it ends: a range to its end stops there.
TEST(DvdStream, PlayThatGoesBackToAnEarlierChapterEndsTheStream) {
  TDvdStream s(TheDvd().iso.string(), 1, 1, 2, 4);
  EXPECT_EQ(static_cast<int64_t>(ReadAll(s).size()), s.Size() - kDvdBlockSize);
  char byte = 0;
  EXPECT_EQ(s.Read(&byte, 1), 0);
}

// Title 2 sends play back to its own start when it ends; the stream still ends after one pass.
TEST(DvdStream, ATitleThatPlaysItselfAgainEndsAfterOnePass) {
  TDvdStream s(TheDvd().iso.string(), 2, 1, 1, 1);
  EXPECT_EQ(static_cast<int64_t>(ReadAll(s).size()), s.Size() - kDvdBlockSize);
  char byte = 0;
  EXPECT_EQ(s.Read(&byte, 1), 0);
}

TEST(DvdStream, SeeksLandOnTheBytesOfThatOffset) {
  const std::string path = TheDvd().folder.string();
  TDvdStream whole(path, 1, 1, 2, 3);
  const int64_t size = whole.Size();
  const std::string all = ReadAll(whole);
  ASSERT_GT(all.size(), 100000u);

  TDvdStream s(path, 1, 1, 2, 3);
  ASSERT_EQ(s.Size(), size);
  const auto data = static_cast<int64_t>(all.size());
  // Forwards and backwards, inside one unit of the disc and across several, on and off block edges.
  for (const int64_t offset : {int64_t{70000}, int64_t{4096}, data / 2 + 1, int64_t{2048 * 5 + 7}, int64_t{2048 * 5 + 9},
                               data - 5000, int64_t{1000}}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(s.Seek(offset, TByteStream::soBeginning), offset);
    EXPECT_EQ(ReadN(s, 3000), all.substr(static_cast<size_t>(offset), 3000));
  }
  // Two seeks in a row, the second to the same place or just before or after it.
  for (const int64_t second : {int64_t{4096}, int64_t{2048}, int64_t{6144}}) {
    SCOPED_TRACE(second);
    ASSERT_EQ(s.Seek(4096, TByteStream::soBeginning), 4096);
    ASSERT_EQ(s.Seek(second, TByteStream::soBeginning), second);
    EXPECT_EQ(ReadN(s, 3000), all.substr(static_cast<size_t>(second), 3000));
  }
  // Back to 0: the stream begins again as it began.
  ASSERT_EQ(s.Seek(0, TByteStream::soBeginning), 0);
  EXPECT_EQ(ReadAll(s), all);
}

TEST(DvdStream, SeekPastTheEndIsClampedToTheSizeAndReadsNothing) {
  for (const int last : {3, 4}) {
    SCOPED_TRACE(last);
    TDvdStream s(TheDvd().folder.string(), 1, 1, 2, last);
    const int64_t size = s.Size();
    EXPECT_EQ(s.Seek(size + 123456, TByteStream::soBeginning), size);
    char buf[100];
    EXPECT_EQ(s.Read(buf, sizeof buf), 0);
  }
}

TEST(DvdStream, SeekFromTheCurrentPositionOrTheEndIsRefused) {
  TDvdStream s(TheDvd().folder.string(), 1, 1, 1, 2);
  ReadN(s, 100);
  EXPECT_EQ(s.Seek(0, TByteStream::soEnd), -1);
  EXPECT_EQ(s.Seek(10, TByteStream::soCurrent), -1);
  EXPECT_EQ(s.Seek(-1, TByteStream::soBeginning), -1);
}

TEST(DvdStream, SeekBeforeAnySizeQueryLandsWhereAsked) {
  const std::string path = TheDvd().folder.string();
  TDvdStream whole(path, 1, 1, 1, 4);
  const std::string all = ReadAll(whole);
  TDvdStream s(path, 1, 1, 1, 4);
  ASSERT_EQ(s.Seek(50000, TByteStream::soBeginning), 50000);
  EXPECT_EQ(ReadN(s, 2000), all.substr(50000, 2000));
}

TEST(DvdStream, ReadCrossingTheEndReturnsTheRestThenNothing) {
  TDvdStream s(TheDvd().folder.string(), 1, 1, 3, 3);
  const int64_t data = s.Size() - kDvdBlockSize;
  ASSERT_EQ(s.Seek(data - 1000, TByteStream::soBeginning), data - 1000);
  std::string buf(5000, '\0');
  EXPECT_EQ(s.Read(buf.data(), 5000), 1000);
  EXPECT_EQ(s.Read(buf.data(), 5000), 0);
}

TEST(DvdStream, ReadsLargerThanTheReadAheadBufferAreServedWhole) {
  TDvdStream s(TheDvd().folder.string(), 1, 1, 1, 4);
  const int64_t data = s.Size() - kDvdBlockSize;
  std::vector<char> big(TDvdStream::kBufferSize + 4096);
  ASSERT_LT(data, static_cast<int64_t>(big.size()));  // the fixture is small: one read takes it all
  EXPECT_EQ(s.Read(big.data(), static_cast<int32_t>(big.size())), data);
}

}  // namespace
}  // namespace tidefin::test
