#pragma once
// Suggestions for a mistyped name: the known names nearest to it.
#include <string>
#include <vector>

namespace tidefin::cli {

// Up to `max` of `known`, nearest first: names that contain `typed` (any letter case) and names
// within a few edits of it. Empty when nothing is near.
std::vector<std::string> NearestNames(const std::string& typed, const std::vector<std::string>& known,
                                      size_t max = 3);

// `"a"`, `"a" or "b"`, `"a", "b" or "c"`.
std::string QuotedChoice(const std::vector<std::string>& names);

}  // namespace tidefin::cli
