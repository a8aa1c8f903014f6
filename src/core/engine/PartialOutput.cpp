#include "engine/PartialOutput.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "util/Error.h"

namespace tidefin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMark = ".tidefin-";
// The longest name a folder entry may have on the usual file systems.
constexpr size_t kNameMax = 255;

// The process's file-creation mask, read without changing it (umask() would change it for every
// thread for a moment).
mode_t CreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// The permission bits a new target gets: those of the file it replaces, else what a file the
// muxer created itself would get.
mode_t TargetMode(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~CreationMask();
}

// ".<stem>.tidefin-XXXXXX" and the suffix that follows the X's, within the length of a name.
std::string Template(const fs::path& target, std::string& suffix) {
  const std::string name = target.filename().string();
  const size_t dot = name.find_last_of('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  suffix = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  const size_t fixed = 1 + std::strlen(kMark) + 6 + suffix.size();
  if (fixed >= kNameMax) suffix.clear();
  const size_t room = kNameMax - (1 + std::strlen(kMark) + 6 + suffix.size());
  if (stem.size() > room)
    stem.resize(room);  // a byte cut may split a character: only a name of ours
  const fs::path folder = target.parent_path();
  const std::string head = "." + stem + kMark + "XXXXXX";
  return (folder.empty() ? fs::path(head) : folder / head).string() + suffix;
}

// The file a target names: the one a symbolic link leads to, else the name itself.
fs::path Resolved(const std::string& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path real = fs::canonical(target, ec);
    if (!ec) return real;
  }
  return fs::path(target);
}

[[noreturn]] void CannotOpen(const std::string& target, int err) {
  throw Error(fmt::format("Could not open file:{}", target), std::strerror(err));
}

// Opens and locks a new file or folder of a run for as long as the run writes it (-1 when the
// system refuses: the run goes on, and only its leftover cannot be told from a live one).
int LockNew(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether `entry` is a name Template made for the target whose template is `head` + XXXXXX +
// `suffix` (a folder's name has no suffix).
bool IsNewNameOf(const std::string& entry, const std::string& head, const std::string& suffix) {
  if (entry.size() != head.size() + 6 + suffix.size() || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(head.size() + 6, suffix.size(), suffix) != 0)
    return false;
  for (size_t i = head.size(); i < head.size() + 6; ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

PartialOutput PartialOutput::ForFile(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return PartialOutput(Kind::kDirect, target, target);
  const fs::path real = Resolved(target);
  std::string suffix;
  std::string name = Template(real, suffix);
  RemoveLeftovers({real.string()});
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) CannotOpen(target, errno);
  ::fchmod(fd, TargetMode(real));
  // The lock belongs to this descriptor (the muxer opens the file by its name on its own).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return PartialOutput(Kind::kFile, real.string(), name);
  }
  return PartialOutput(Kind::kFile, real.string(), name, fd);
}

PartialOutput PartialOutput::ForSequence(const std::string& target) {
  const fs::path real = Resolved(target);
  std::string suffix;
  std::string name = Template(real, suffix);
  name.resize(name.size() - suffix.size());
  RemoveLeftovers({real.string()});
  if (!::mkdtemp(name.data())) CannotOpen(target, errno);
  const fs::path folder = real.parent_path();
  return PartialOutput(Kind::kFolder, folder.empty() ? std::string(".") : folder.string(), name,
                       LockNew(name, true));
}

PartialOutput::PartialOutput(PartialOutput&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::kDone)),
      target_(std::move(other.target_)),
      write_path_(std::move(other.write_path_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

PartialOutput& PartialOutput::operator=(PartialOutput&& other) noexcept {
  if (this != &other) {
    Discard();
    kind_ = std::exchange(other.kind_, Kind::kDone);
    target_ = std::move(other.target_);
    write_path_ = std::move(other.write_path_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
  }
  return *this;
}

PartialOutput::~PartialOutput() { Discard(); }

void PartialOutput::Unlock() noexcept {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

void PartialOutput::Commit() {
  const Kind kind = std::exchange(kind_, Kind::kDone);
  // Released once the file has its place, or is gone: never while a leftover hunt could take it.
  struct Release {
    PartialOutput& output;
    ~Release() { output.Unlock(); }
  } release{*this};
  if (kind == Kind::kFile) {
    if (::rename(write_path_.c_str(), target_.c_str()) != 0) {
      const int err = errno;
      ::unlink(write_path_.c_str());
      throw Error(fmt::format("Could not move {} to {}", write_path_, target_), std::strerror(err));
    }
  } else if (kind == Kind::kFolder) {
    // Each picture takes the place of the one of its name; the folder goes when it is empty.
    std::error_code ec;
    std::vector<fs::path> pictures;
    for (fs::directory_iterator it(write_path_, ec), end; !ec && it != end; it.increment(ec))
      pictures.push_back(it->path());
    for (const fs::path& picture : pictures) {
      const fs::path to = fs::path(target_) / picture.filename();
      if (::rename(picture.c_str(), to.c_str()) != 0) {
        const int err = errno;
        fs::remove_all(write_path_, ec);
        throw Error(fmt::format("Could not move {} to {}", picture.string(), to.string()),
                    std::strerror(err));
      }
    }
    fs::remove_all(write_path_, ec);
  }
}

void PartialOutput::Discard() noexcept {
  const Kind kind = std::exchange(kind_, Kind::kDone);
  std::error_code ec;
  if (kind == Kind::kFile) fs::remove(write_path_, ec);
  if (kind == Kind::kFolder) fs::remove_all(write_path_, ec);
  Unlock();
}

void PartialOutput::RemoveLeftovers(const std::vector<std::string>& targets) noexcept {
  try {
    // The name heads and suffixes to look for, by folder: each folder is listed once.
    std::map<fs::path, std::set<std::pair<std::string, std::string>>> wanted;
    for (const std::string& target : targets) {
      if (target.empty()) continue;
      const fs::path real = Resolved(target);
      std::string suffix;
      const fs::path name = fs::path(Template(real, suffix));
      std::string head = name.filename().string();
      head.resize(head.size() - suffix.size() - 6);
      auto& names = wanted[real.parent_path().empty() ? fs::path(".") : real.parent_path()];
      names.insert({head, suffix});
      names.insert({head, std::string()});  // a picture sequence's folder
    }
    for (const auto& [folder, names] : wanted) {
      std::error_code ec;
      std::vector<fs::path> found;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || entry[0] != '.') continue;
        for (const auto& [head, suffix] : names)
          if (IsNewNameOf(entry, head, suffix)) {
            found.push_back(it->path());
            break;
          }
      }
      for (const fs::path& path : found) {
        std::error_code type_ec;
        const fs::file_status status = fs::symlink_status(path, type_ec);
        const bool folder_entry = fs::is_directory(status);
        if (type_ec || !(folder_entry || fs::is_regular_file(status))) continue;
        // Taken only when no run holds it: a run still writing keeps its lock, a killed one's is gone.
        const int fd = LockNew(path.string(), folder_entry);
        if (fd < 0) continue;
        std::error_code remove_ec;
        if (folder_entry)
          fs::remove_all(path, remove_ec);
        else
          fs::remove(path, remove_ec);
        ::close(fd);
      }
    }
  } catch (...) {
    // Tidying is never worth failing a run or a start for.
  }
}

}  // namespace tidefin
