#pragma once
// A look at a disc's information files (VIDEO_TS.IFO, VTS_nn_0.IFO) before libdvdread parses them.
// The library does not survive every damaged file: a table that runs past the end of a truncated
// file makes it free memory twice, and some counts and offsets send it reading outside what it
// allocated. So every table it will read is checked against the file first: its position, its
// declared end, its entry counts and the offsets inside it, and a file that fails is not handed
// to the library at all.
#include <string>
#include <string_view>

namespace tidefin {

// Empty when every table of the video manager's file (VIDEO_TS.IFO) lies inside the file and is
// consistent with its own counts; otherwise what is wrong, for the log.
std::string CheckVmgInfoFile(std::string_view file);
// The same for a title set's file (VTS_nn_0.IFO).
std::string CheckVtsInfoFile(std::string_view file);

}  // namespace tidefin
