#pragma once
// Reading and replacing the small files that hold settings (the configuration, the profile file).
// Such a name may reach something that is no settings file at all: a device that never ends
// (/dev/zero), a pipe that blocks every reader, a folder, or a file far larger than any settings
// text. Those are never read and never written over.
#include <cstddef>
#include <string>

namespace tidefin {

// The largest settings file that is read.
inline constexpr size_t kSettingsFileLimit = size_t{4} << 20;

struct SettingsFileText {
  enum Status { kMissing, kRead, kRefused };
  Status status = kMissing;
  std::string text;    // the whole file (kRead)
  std::string reason;  // why it was not read (kRefused), e.g. "it is not a regular file"
};

// Reads `path` when it is a regular file of at most `limit` bytes (symbolic links followed). A
// name that reaches nothing is kMissing. A file that cannot be opened raises Error with the
// system's message.
SettingsFileText ReadSettingsFile(const std::string& path, size_t limit = kSettingsFileLimit);

// Why a settings file at `path` must not be written over: it exists and is not a regular file of
// at most `limit` bytes. Empty when it may be written (also when it does not exist).
std::string SettingsFileRefusal(const std::string& path, size_t limit = kSettingsFileLimit);

}  // namespace tidefin
