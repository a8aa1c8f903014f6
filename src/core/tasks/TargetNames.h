#pragma once
// Where the files of several conversions at once go: each target is named after its source with
// the profile's extension in one folder, and never lands on a source, on another target of the
// same run, or on an existing file the user did not agree to replace ("name (1).ext" instead).
#include <string>
#include <vector>

namespace tidefin {

struct TTargetPlan {
  std::string folder;     // where the targets go
  std::string extension;  // with its dot (".mp4"); empty: each source keeps its own
  // Files that no target may be: the sources of the run, and targets already given to conversions
  // that have not written them yet.
  std::vector<std::string> reserved;
  // An existing file may be replaced (the user agreed). Sources and reserved files never are.
  bool replace_existing = false;
};

// The target for one source; it is added to plan.reserved so that the next call avoids it.
std::string NextTargetName(TTargetPlan& plan, const std::string& source);
// The targets for all sources, in their order (the sources are reserved first).
std::vector<std::string> TargetNames(TTargetPlan plan, const std::vector<std::string>& sources);

// The absolute, lexically normal form of a file path (relative ones against the working folder);
// "" stays "".
std::string AbsoluteFilePath(const std::string& path);

}  // namespace tidefin
