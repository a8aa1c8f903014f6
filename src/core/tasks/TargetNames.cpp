/*
 * Picks target paths that do not collide with anything. For each source it tries "stem ext" in the
 * folder, then "stem (1)ext", "stem (2)ext" and so on. It stops at the first name that is not
 * reserved and, unless replacing is allowed, not on disk. That name is added to the plan's
 * reserved list, so later calls on the same plan avoid it.
 */
#include "TargetNames.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tidefin {

namespace fs = std::filesystem;

namespace {

// Two names of one file: the same absolute path, or the same file on disk (links, "..").
bool SameFile(const std::string& a, const std::string& b) {
  if (AbsoluteFilePath(a) == AbsoluteFilePath(b)) return true;
  std::error_code ec;
  // equivalent reports an error when either path is missing, and that case counts as a different
  // file.
  return fs::equivalent(a, b, ec) && !ec;
}

bool Reserved(const TTargetPlan& plan, const std::string& path) {
  return std::any_of(plan.reserved.begin(), plan.reserved.end(),
                     [&](const std::string& r) { return SameFile(r, path); });
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::string AbsoluteFilePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  // When the absolute form cannot be made, the path is normalised as given.
  return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

std::string NextTargetName(TTargetPlan& plan, const std::string& source) {
  const fs::path from(source);
  // A name without an extension is all stem ("clip" stays "clip"), and so is a hidden file's.
  const std::string stem = from.stem().string();
  const std::string extension = plan.extension.empty() ? from.extension().string() : plan.extension;
  const fs::path folder =
      AbsoluteFilePath(plan.folder.empty() ? from.parent_path().string() : plan.folder);
  auto usable = [&](const std::string& path) {
    return !Reserved(plan, path) && (plan.replace_existing || !Exists(path));
  };
  // For example, source "/a/clip.avi" with extension ".mp4" and no folder becomes "/a/clip.mp4".
  // If that name is taken, the next try is "/a/clip (1).mp4".
  std::string name = (folder / (stem + extension)).string();
  for (int n = 1; !usable(name); ++n)
    name = (folder / fmt::format("{} ({}){}", stem, n, extension)).string();
  plan.reserved.push_back(name);
  return name;
}

std::vector<std::string> TargetNames(TTargetPlan plan, const std::vector<std::string>& sources) {
  plan.reserved.insert(plan.reserved.end(), sources.begin(), sources.end());
  std::vector<std::string> names;
  names.reserve(sources.size());
  for (const std::string& source : sources) names.push_back(NextTargetName(plan, source));
  return names;
}

}  // namespace tidefin
