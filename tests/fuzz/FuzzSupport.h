#pragma once
// What the fuzz targets share: a quiet set-up (no log lines, no message boxes on stderr), the
// input as text, and a scratch folder of the process for targets that read files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tidefin::fuzz {

// Once per process: the media libraries' log is silenced and boxes are dropped.
void SetUpQuietly();

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process, removed when it ends.
const std::filesystem::path& ScratchFolder();

// Writes `bytes` to `file`, replacing it.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tidefin::fuzz

// The entry point every target defines (libFuzzer's, also called by the replay driver).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
