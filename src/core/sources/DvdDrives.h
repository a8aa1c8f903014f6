#pragma once
// Where DVDs come from: the optical drives that hold a video DVD, listed with their volume
// labels, and the label of any source (drive, VIDEO_TS folder or disc image).
#include <string>
#include <vector>

namespace tidefin {

class TDvdNav;

struct TDvdDrive {
  std::string device;  // "/dev/sr0"
  std::string label;   // as GetVolumeLabel gives it
  // "/dev/sr0 [my_movie]"
  std::string Caption() const;
};

// The optical drives (block devices sr*) whose disc is a readable video DVD, in name order. Empty
// drives are skipped without waiting for them.
std::vector<TDvdDrive> ListDvdDrives();
// The same over other folders: `sys_block` lists the devices (its entries named sr*), `dev_dir`
// holds their nodes. A node that is a regular file is taken as a disc image in a ready drive.
std::vector<TDvdDrive> ListDvdDrives(const std::string& sys_block, const std::string& dev_dir);

// The volume label of a source in lower case (device names are lower case, and the label follows
// the name's case): the disc's volume identifier, or for a folder the name of the folder that
// holds VIDEO_TS. Empty when the source cannot be read.
std::string GetVolumeLabel(const std::string& source);
std::string DvdVolumeLabel(const TDvdNav& nav);

}  // namespace tidefin
