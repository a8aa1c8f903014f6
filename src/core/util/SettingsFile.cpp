#include "util/SettingsFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/Error.h"

namespace tidefin {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Refusal(const struct stat& st, size_t limit) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (static_cast<uint64_t>(st.st_size) > limit)
    return fmt::format("it holds {} bytes, more than the {} a settings file may have", st.st_size,
                       limit);
  return {};
}

}  // namespace

SettingsFileText ReadSettingsFile(const std::string& path, size_t limit) {
  SettingsFileText result;
  struct stat st {};
  // Looked at before it is opened: opening a pipe would wait for a writer, and opening some
  // devices does something by itself.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return result;
    throw Error(fmt::format("Cannot open file \"{}\". {}", path, std::strerror(errno)));
  }
  result.reason = Refusal(st, limit);
  if (!result.reason.empty()) {
    result.status = SettingsFileText::kRefused;
    return result;
  }
  // Opened without waiting, and looked at again: the name may have been replaced meanwhile.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0)
    throw Error(fmt::format("Cannot open file \"{}\". {}", path, std::strerror(errno)));
  if (::fstat(fd.get(), &st) != 0)
    throw Error(fmt::format("Cannot read file \"{}\". {}", path, std::strerror(errno)));
  result.reason = Refusal(st, limit);
  if (!result.reason.empty()) {
    result.status = SettingsFileText::kRefused;
    return result;
  }
  // Read to its end, but never past the limit (the file may grow while it is read).
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error(fmt::format("Cannot read file \"{}\". {}", path, std::strerror(errno)));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > limit) {
      result.status = SettingsFileText::kRefused;
      result.reason =
          fmt::format("it holds more than the {} bytes a settings file may have", limit);
      return result;
    }
  }
  result.status = SettingsFileText::kRead;
  result.text = std::move(text);
  return result;
}

std::string SettingsFileRefusal(const std::string& path, size_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return Refusal(st, limit);
}

}  // namespace tidefin
