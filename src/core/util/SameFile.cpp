/*
 * Decides whether two names reach one file: strips a "file:" prefix, rejects empty names and
 * pipes, compares device and inode when both exist, and otherwise compares absolute paths with the
 * existing links resolved.
 */
#include "util/SameFile.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tidefin {

namespace {

namespace fs = std::filesystem;

bool IsPipe(std::string_view name) { return name == "-" || name.starts_with("pipe:"); }

std::string_view FilePart(std::string_view name) {
  if (name.starts_with("file:")) name.remove_prefix(5);
  return name;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  const std::string_view na = FilePart(a);
  const std::string_view nb = FilePart(b);
  if (na.empty() || nb.empty() || IsPipe(na) || IsPipe(nb)) return false;
  const fs::path pa(na);
  const fs::path pb(nb);
  std::error_code ea, eb;
  const bool a_exists = fs::exists(pa, ea);
  const bool b_exists = fs::exists(pb, eb);
  if (a_exists && b_exists) {
    std::error_code ec;
    const bool same = fs::equivalent(pa, pb, ec);
    if (!ec) return same;
  }
  // Reached when either name is missing or equivalent fails; an error left in ca or cb makes the
  // names count as different.
  std::error_code ca, cb;
  const fs::path ra = fs::weakly_canonical(fs::absolute(pa, ca), ca);
  const fs::path rb = fs::weakly_canonical(fs::absolute(pb, cb), cb);
  return !ca && !cb && ra == rb;
}

}  // namespace tidefin
