// "stream:" names: how they parse, which objects they reach, and opening them as media inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "media/AvPtr.h"
#include "media/StreamRegistry.h"
#include "support/MemoryStream.h"

namespace tidefin {
namespace {

using test::MemoryStream;

// A minimal WAV file: 16-bit mono PCM at 8000 Hz, `samples` samples of a ramp.
std::string Wav(int samples) {
  // Each sample is copied as two raw bytes in the host's byte order; at i * 7 the values pass
  // 32767 from about the 4682nd sample on and wrap into negative int16_t values.
  std::string data;
  for (int i = 0; i < samples; ++i) {
    const int16_t v = static_cast<int16_t>(i * 7);
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  // u32 and u16 emit the raw bytes of an integer, in the same host byte order as the samples.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size of 36 + data covers "WAVE" (4 bytes), the fmt chunk (8 + 16) and the data chunk
  // header (8). The fields are PCM format 1, one channel, 8000 Hz, a byte rate of 8000 * 2 =
  // 16000, a block of 2 bytes and 16 bits, so Wav(8000) is 44 + 16000 = 16044 bytes.
  return "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) +
         u32(16000) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// id is the number the name must yield, or nullopt where the name must be rejected.
struct UrlCase {
  const char* url;
  std::optional<int> id;
};

class StreamUrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(StreamUrlParse, GivesTheNumberOrNothing) {
  EXPECT_EQ(StreamIdFromUrl(GetParam().url), GetParam().id) << GetParam().url;
}

// One dotted suffix is allowed and the whole signed int range parses, while 2147483648 overflows
// to nullopt. An empty number, a bare suffix, trailing letters, two dots, a space, a capital
// prefix and a prefix not at the start are all rejected. The minimum is written as -2147483647 - 1
// because the literal 2147483648 does not fit in int.
INSTANTIATE_TEST_SUITE_P(
    Names, StreamUrlParse,
    ::testing::Values(UrlCase{"stream:123", 123}, UrlCase{"stream:123.vob", 123}, UrlCase{"stream:-5", -5},
                      UrlCase{"stream:-2147483648", -2147483647 - 1}, UrlCase{"stream:2147483647.mpg", 2147483647},
                      UrlCase{"stream:2147483648", std::nullopt}, UrlCase{"stream:", std::nullopt},
                      UrlCase{"stream:.vob", std::nullopt}, UrlCase{"stream:12abc", std::nullopt},
                      UrlCase{"stream:1.2.vob", std::nullopt}, UrlCase{"stream: 7", std::nullopt},
                      UrlCase{"Stream:7", std::nullopt}, UrlCase{"/videos/stream:7", std::nullopt},
                      UrlCase{"movie.mp4", std::nullopt}));

TEST(StreamRegistry, NamesReachTheLiveObjectUntilItsOwnerLetsGo) {
  auto s = std::make_shared<MemoryStream>("abc");
  // Registration gives a positive id, and the registry does not keep the object alive: lookups
  // succeed only while some owner still holds it.
  const int id = RegisterStream(s);
  EXPECT_GT(id, 0);
  EXPECT_EQ(StreamUrl(id), "stream:" + std::to_string(id));
  EXPECT_EQ(StreamFromUrl(StreamUrl(id)), s);
  EXPECT_EQ(StreamFromUrl(StreamUrl(id) + ".vob"), s);
  // The shared_ptr is a temporary that dies at the end of this statement, so the id is already
  // dead when it is looked up.
  const int other = RegisterStream(std::make_shared<MemoryStream>("x"));  // nobody keeps this one
  EXPECT_NE(other, id);
  EXPECT_EQ(FindStream(other), nullptr);
  s.reset();
  EXPECT_EQ(FindStream(id), nullptr);
}

TEST(StreamRegistry, UnregisteredIdsAreForgotten) {
  auto s = std::make_shared<MemoryStream>("abc");
  const int id = RegisterStream(s);
  UnregisterStream(id);
  EXPECT_EQ(FindStream(id), nullptr);
  // Registering the same object again still yields a fresh id.
  EXPECT_NE(RegisterStream(s), id);  // ids are not reused
}

// Opening a "stream:" name reads the object through custom I/O from its beginning; closing leaves
// the object to its owner, and the same name opens again.
TEST(StreamRegistry, InputsOpenReadAndCloseWithoutEndingTheObject) {
  auto s = std::make_shared<MemoryStream>(Wav(8000));
  const std::string url = StreamUrl(RegisterStream(s)) + ".wav";
  for (int round = 0; round < 2; ++round) {
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(OpenMediaInput(&raw, url, nullptr, nullptr), 0);
    // InputFormatPtr owns the context from here, so ic.reset() closes the input.
    InputFormatPtr ic(raw);
    ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
    ASSERT_EQ(raw->nb_streams, 1u);
    EXPECT_EQ(raw->streams[0]->codecpar->sample_rate, 8000);
    // The custom I/O reports the full object size, 16044 bytes for this file.
    EXPECT_EQ(avio_size(raw->pb), static_cast<int64_t>(Wav(8000).size()));
    PacketPtr pkt = MakePacket();
    int64_t bytes = 0;
    while (av_read_frame(raw, pkt.get()) >= 0) {
      bytes += pkt->size;
      av_packet_unref(pkt.get());
    }
    // 8000 samples of 2 bytes give 16000 payload bytes; the 44 header bytes are not part of any
    // packet.
    EXPECT_EQ(bytes, 16000);
    ic.reset();
    // A count of 1 means closing dropped the input's reference, and the second round shows the
    // name still opens.
    EXPECT_EQ(s.use_count(), 1) << "the closed input still holds the object";
  }
  // Across both rounds the custom I/O seeks on the object at least once.
  EXPECT_GT(s->seeks, 0);
}

TEST(StreamRegistry, ANameWithoutALiveObjectFailsToOpen) {
  AVFormatContext* raw = nullptr;
  // An id that parses but has no live object gives ENOENT and leaves raw null.
  EXPECT_EQ(OpenMediaInput(&raw, "stream:999999999", nullptr, nullptr), AVERROR(ENOENT));
  EXPECT_EQ(raw, nullptr);
  raw = avformat_alloc_context();  // a context made by the caller is freed, as the library does
  EXPECT_EQ(OpenMediaInput(&raw, "stream:999999998.vob", nullptr, nullptr), AVERROR(ENOENT));
  EXPECT_EQ(raw, nullptr);
  raw = avformat_alloc_context();
  // A name that does not parse gives EINVAL rather than ENOENT.
  EXPECT_EQ(OpenMediaInput(&raw, "stream:x", nullptr, nullptr), AVERROR(EINVAL));
  EXPECT_EQ(raw, nullptr);
}

TEST(StreamRegistry, AnObjectTheLibraryCannotReadFailsAndIsReleased) {
  // 5000 bytes of 0x11 match no container format, so probing fails.
  auto s = std::make_shared<MemoryStream>(std::string(5000, '\x11'));
  const std::string url = StreamUrl(RegisterStream(s));
  AVFormatContext* raw = nullptr;
  EXPECT_LT(OpenMediaInput(&raw, url, nullptr, nullptr), 0);
  EXPECT_EQ(raw, nullptr);
  // The failed open keeps no reference to the object.
  EXPECT_EQ(s.use_count(), 1);
}

}  // namespace
}  // namespace tidefin
