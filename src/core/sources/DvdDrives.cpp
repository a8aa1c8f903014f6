#include "sources/DvdDrives.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "sources/DvdNav.h"

namespace tidefin {

namespace {

namespace fs = std::filesystem;

// ASCII and Latin-1 capitals to lower case; other characters unchanged.
std::string Lower(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if (c == 0xc3 && i + 1 < text.size()) {
      // U+00C0..U+00DE (but not U+00D7) are the Latin-1 capitals; their small letters are 0x20 on.
      auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9e && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      out += static_cast<char>(c);
      out += static_cast<char>(d);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// For a folder source: the folder that holds VIDEO_TS.
std::string FolderName(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path);
  if (!fs::is_directory(p, ec)) return {};
  std::string name = p.filename().string();
  if (name.empty()) name = p.parent_path().filename().string();
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper == "VIDEO_TS") name = p.parent_path().filename().string();
  return name;
}

// Whether the drive has a disc in it, asked without waiting for the disc to spin up.
bool VolumeReady(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return st.st_size > 0;
  if (!S_ISBLK(st.st_mode)) return false;
  const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  close(fd);
  return status == CDS_DISC_OK;
}

}  // namespace

std::string TDvdDrive::Caption() const { return fmt::format("{} [{}]", device, label); }

std::string DvdVolumeLabel(const TDvdNav& nav) {
  std::string label = nav.VolumeLabel();
  if (label.empty()) label = FolderName(nav.Path());
  return Lower(label);
}

std::string GetVolumeLabel(const std::string& source) {
  const std::unique_ptr<TDvdNav> nav = TDvdNav::Init(source);
  return nav ? DvdVolumeLabel(*nav) : std::string();
}

std::vector<TDvdDrive> ListDvdDrives() { return ListDvdDrives("/sys/block", "/dev"); }

std::vector<TDvdDrive> ListDvdDrives(const std::string& sys_block, const std::string& dev_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sys_block, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("sr", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<TDvdDrive> drives;
  for (const std::string& name : names) {
    const std::string device = (fs::path(dev_dir) / name).string();
    if (!VolumeReady(device)) continue;
    // Only drives holding a video DVD: its title tables must be readable.
    const std::unique_ptr<TDvdNav> nav = TDvdNav::Init(device);
    if (!nav) continue;
    drives.push_back({device, DvdVolumeLabel(*nav)});
  }
  return drives;
}

}  // namespace tidefin
