/*
 * Reads the family name of a TrueType or OpenType font file through its big-endian layout: the
 * header (for a collection, the first face's header), the table directory to find the "name"
 * table, then its name records. Among records with name ID 1, the one Preference ranks highest is
 * chosen, the first of equals. Its string is decoded from Macintosh Roman (ASCII kept, other bytes
 * as '?') or from UTF-16BE into UTF-8. A short read or missing part gives nothing.
 */
#include "FontFamily.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace tidefin {

namespace {

class FontReader {
 public:
  explicit FontReader(const std::string& path) : in_(path, std::ios::binary) {}
  bool Ok() const { return static_cast<bool>(in_); }

  // True only when all `size` bytes were read; `out` holds `size` bytes either way.
  bool Read(uint64_t offset, size_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in_.gcount()) == size;
  }

 private:
  std::ifstream in_;
};

// Big-endian, as every font field is; each caller's buffer is read at a size that covers every
// index used.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16BeToUtf8(const std::vector<uint8_t>& b) {
  std::string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t cp = U16(b, i);
    // A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives U+1F600;
    // an unpaired one is written as it stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < b.size()) {
      const uint32_t low = U16(b, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// How well a name record suits: US English Windows first, then other Unicode records, then the
// Macintosh Roman ones; 0 for records we cannot decode.
int Preference(uint16_t platform, uint16_t encoding, uint16_t language) {
  // Equal ranks keep the first record met, since only a higher rank replaces the choice.
  if (platform == 3 && (encoding == 1 || encoding == 10)) return language == 0x0409 ? 4 : 3;
  if (platform == 0) return 2;
  if (platform == 1 && encoding == 0) return 1;
  return 0;
}

}  // namespace

std::optional<std::string> FontFamilyName(const std::string& path) {
  FontReader f(path);
  if (!f.Ok()) return std::nullopt;
  std::vector<uint8_t> b;
  if (!f.Read(0, 12, b)) return std::nullopt;
  uint64_t face = 0;
  // The collection header holds the first face's offset at byte 12, and that face's header has the
  // same layout as a single font's.
  if (U32(b, 0) == 0x74746366) {  // "ttcf": a collection, take its first face
    if (!f.Read(12, 4, b)) return std::nullopt;
    face = U32(b, 0);
    if (!f.Read(face, 12, b)) return std::nullopt;
  }
  // Table count at byte 4 of the face header; each 16-byte directory entry holds its table's
  // offset at byte 8.
  const uint16_t tables = U16(b, 4);
  std::vector<uint8_t> dir;
  if (!f.Read(face + 12, static_cast<size_t>(tables) * 16, dir)) return std::nullopt;
  uint64_t name_at = 0;
  for (size_t t = 0; t < tables; ++t) {
    if (U32(dir, t * 16) == 0x6E616D65) {  // "name"
      name_at = U32(dir, t * 16 + 8);
      break;
    }
  }
  // name_at stays 0 when no name table was found.
  if (name_at == 0 || !f.Read(name_at, 6, b)) return std::nullopt;
  // Record count at byte 2, start of string storage at byte 4; 12-byte records follow from byte 6.
  const uint16_t count = U16(b, 2);
  const uint16_t strings = U16(b, 4);
  std::vector<uint8_t> records;
  if (!f.Read(name_at + 6, static_cast<size_t>(count) * 12, records)) return std::nullopt;
  int best = 0;
  size_t best_record = 0;
  for (size_t r = 0; r < count; ++r) {
    const size_t at = r * 12;
    if (U16(records, at + 6) != 1) continue;
    const int p = Preference(U16(records, at), U16(records, at + 2), U16(records, at + 4));
    if (p > best) {
      best = p;
      best_record = at;
    }
  }
  if (best == 0) return std::nullopt;
  const uint16_t platform = U16(records, best_record);
  const uint16_t length = U16(records, best_record + 8);
  const uint16_t offset = U16(records, best_record + 10);
  // The string's offset is relative to the storage, and the storage's offset is relative to the
  // name table.
  if (!f.Read(name_at + strings + offset, length, b)) return std::nullopt;
  if (platform == 1) {
    std::string out;
    for (uint8_t c : b) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }
  return Utf16BeToUtf8(b);
}

}  // namespace tidefin
