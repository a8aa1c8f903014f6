#pragma once
// Whether two names a conversion uses (an input and an output) reach the same file.
#include <string>

namespace tidefin {

// True when both names reach the same file: the same device and inode when both exist (so a
// relative and an absolute name, a symbolic link and a hard link all count), else the same
// absolute path after resolving "." and ".." and the links that exist. A "file:" prefix is the
// file itself; pipes ("-", "pipe:N") are never files.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace tidefin
