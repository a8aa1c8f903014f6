/*
 * Implements the damage functions by parsing just enough MPEG program or transport stream
 * structure to find timestamp fields or picture payload, then rewriting bytes in the copy passed
 * in by value. All randomness comes from a seeded Lcg, so the same seed and input give the same
 * output. Each function throws std::runtime_error when the input holds nothing it can change.
 * ReadTime and WriteTime decode and encode the five-byte 33-bit timestamp layout that both
 * functions touching timestamps use.
 */
#include "ByteDamage.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace tidefin::test {

namespace {

// Converts through uint8_t so bytes of 0x80 and above don't sign-extend when shifted or masked.
uint8_t At(const std::string& b, size_t i) { return static_cast<uint8_t>(b[i]); }

// A 64-bit linear congruential generator: the same seed gives the same damage everywhere.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Returns the top 31 bits of the state, which vary more than the low ones in this kind of
    // generator.
    return static_cast<uint32_t>(state >> 33);
  }
};

// A 33-bit timestamp in the five bytes at `at` (marker bits kept, the four-bit prefix kept).
int64_t ReadTime(const std::string& b, size_t at) {
  // The 33 bits are spread as 3, 8, 7, 8 and 7 bits over the five bytes, with the low bit of bytes
  // 0, 2 and 4 skipped as a marker.
  return (int64_t{At(b, at) >> 1 & 7} << 30) | (int64_t{At(b, at + 1)} << 22) | (int64_t{At(b, at + 2) >> 1} << 15) |
         (int64_t{At(b, at + 3)} << 7) | (At(b, at + 4) >> 1);
}

void WriteTime(std::string& b, size_t at, int64_t t) {
  // Masking wraps the value modulo 2^33, so a negative move wraps around: t = -1 is written as
  // 2^33 - 1.
  t &= (int64_t{1} << 33) - 1;
  // The upper four bits of the first byte are kept, and each marker bit is set to 1.
  b[at] = static_cast<char>((At(b, at) & 0xf0) | ((t >> 30) & 7) << 1 | 1);
  b[at + 1] = static_cast<char>(t >> 22 & 0xff);
  b[at + 2] = static_cast<char>((t >> 15 & 0x7f) << 1 | 1);
  b[at + 3] = static_cast<char>(t >> 7 & 0xff);
  b[at + 4] = static_cast<char>((t & 0x7f) << 1 | 1);
}

}  // namespace

std::string DamageProgramStreamTimes(std::string bytes, uint64_t seed, int flips) {
  std::vector<size_t> fields;
  // The at + 20 bound keeps the largest read, at + 18 for a ten-byte timestamp pair, inside the
  // buffer.
  for (size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 20 < bytes.size();
       at = bytes.find(std::string("\0\0\1", 3), at + 4)) {
    const uint8_t id = At(bytes, at + 3);
    if (id == 0xba) {
      for (size_t k = 0; k < 6; ++k) fields.push_back(at + 4 + k);
    } else if ((id == 0xe0 || id == 0xc0 || id == 0xbd) && (At(bytes, at + 6) & 0xc0) == 0x80 &&
               (At(bytes, at + 7) & 0x80)) {
      // Bit 0x40 means a decoding timestamp follows the presentation one, giving 10 bytes instead
      // of 5.
      const size_t count = At(bytes, at + 7) & 0x40 ? 10 : 5;
      for (size_t k = 0; k < count; ++k) fields.push_back(at + 9 + k);
    }
  }
  if (fields.empty()) throw std::runtime_error("no timestamp to damage");
  Lcg random{seed};
  for (int i = 0; i < flips; ++i) {
    const size_t at = fields[random.Next() % fields.size()];
    // Each flip picks a field byte and then one of its eight bits. The same bit can be chosen
    // twice, which undoes the earlier flip.
    bytes[at] = static_cast<char>(At(bytes, at) ^ (1u << random.Next() % 8));
  }
  return bytes;
}

std::string MoveFirstVideoTime(std::string bytes, double seconds) {
  // Timestamps count 90 kHz ticks, so 1.5 seconds moves them by 135000.
  const auto ticks = static_cast<int64_t>(seconds * 90000);
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const int pid = (At(bytes, at + 1) & 0x1f) << 8 | At(bytes, at + 2);
    // Only a packet that starts a PES packet (0x40) holds the header with the timestamps.
    if (pid != 0x100 || !(At(bytes, at + 1) & 0x40)) continue;
    size_t pes = at + 4;
    // 0x20 marks an adaptation field, whose length byte plus itself precede the payload.
    if (At(bytes, at + 3) & 0x20) pes += 1 + At(bytes, at + 4);
    const uint8_t flags = At(bytes, pes + 7);
    if (flags & 0x80) WriteTime(bytes, pes + 9, ReadTime(bytes, pes + 9) + ticks);
    if (flags & 0x40) WriteTime(bytes, pes + 14, ReadTime(bytes, pes + 14) + ticks);
    return bytes;
  }
  throw std::runtime_error("no video packet to move");
}

std::string GarblePicturesFrom(std::string bytes, double from, uint64_t seed) {
  Lcg random{seed};
  // For 1,000,000 bytes and from = 0.5, first is 500000. The transport scan then starts at the
  // packet boundary 499892, since 500000 % 188 = 108.
  const auto first = static_cast<size_t>(static_cast<double>(bytes.size()) * from);
  auto garble = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < std::min(end, bytes.size()); ++i)
      bytes[i] = static_cast<char>(random.Next());
  };
  size_t garbled = 0;
  // Two 0x47 sync bytes, 188 bytes apart, identify a transport stream. Anything else is treated as
  // a program stream.
  const bool transport = bytes.size() >= 2 * 188 && At(bytes, 0) == 0x47 && At(bytes, 188) == 0x47;
  if (transport) {
    for (size_t at = first - first % 188; at + 188 <= bytes.size(); at += 188) {
      const int pid = (At(bytes, at + 1) & 0x1f) << 8 | At(bytes, at + 2);
      // Packets without payload (0x10 clear) carry nothing to garble.
      if (pid != 0x100 || !(At(bytes, at + 3) & 0x10)) continue;
      size_t payload = at + 4;
      if (At(bytes, at + 3) & 0x20) payload += 1 + At(bytes, at + 4);
      // The start of a packet keeps its header with the timestamps.
      if (At(bytes, at + 1) & 0x40) payload += 9 + At(bytes, payload + 8);
      garble(payload, at + 188);
      ++garbled;
    }
  } else {
    const std::string video("\0\0\1\xe0", 4);
    for (size_t at = bytes.find(video, first); at != std::string::npos && at + 9 < bytes.size();
         at = bytes.find(video, at + 4)) {
      // The 16-bit PES length counts the bytes after its own field, so the packet ends 6 bytes
      // after the start code plus that length.
      const size_t end = at + 6 + (size_t{At(bytes, at + 4)} << 8 | At(bytes, at + 5));
      garble(at + 9 + At(bytes, at + 8), end);
      ++garbled;
      // Jumping to end - 4 makes the next search begin at the packet's end, so random bytes
      // written into the payload can't be mistaken for a new start code.
      at = std::max(at, std::min(end, bytes.size()) - 4);
    }
  }
  if (garbled == 0) throw std::runtime_error("no picture data to garble");
  return bytes;
}

}  // namespace tidefin::test
