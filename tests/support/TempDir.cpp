/*
 * Each TempDir creates a unique directory under the system temporary path, named after the running
 * gtest test. On destruction it removes the directory with its contents unless KeepTestFiles
 * holds. ScopedCurrentDir swaps the process's current directory for a scope. The file helpers
 * throw std::runtime_error on failure.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tidefin::test {

namespace fs = std::filesystem;

bool KeepTestFiles() {
  const char* keep = std::getenv("TIDEFIN_KEEP_TEST_FILES");
  // A variable that is set but empty counts as not set.
  return keep != nullptr && *keep != '\0';
}

namespace {

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test the name is "test". Example: suite "Seek" with test "Frame/2" gives
  // "Seek.Frame_2". Names are cut to 80 characters.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  if (name.size() > 80) name.resize(80);
  return name;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern =
      (fs::temp_directory_path() / ("tidefin-" + CurrentTestName() + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place with unique characters and creates the
  // directory.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary directory from " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  if (KeepTestFiles()) {
    std::cerr << "[ kept     ] " << path_.string() << std::endl;
    return;
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) {
  // This changes the directory of the whole process, for all of its threads.
  fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path FileBeingWritten(const fs::path& target) {
  const std::string name = target.filename().string();
  const size_t dot = name.find_last_of('.');
  // Example: "/t/out.mp4" gives stem "out", ending ".mp4" and head ".out.tidefin-", which matches
  // ".out.tidefin-" plus 6 characters plus ".mp4". A name with no dot, or with only a leading dot,
  // keeps the whole name as the stem and gets an empty ending.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ending =
      dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  const std::string head = "." + stem + ".tidefin-";
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  // A folder that cannot be read ends the scan, and the target is returned. If several names
  // match, the first in directory order wins, and that order is unspecified.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() == head.size() + 6 + ending.size() && entry.starts_with(head) &&
        entry.ends_with(ending))
      return it->path();
  }
  return target;
}

}  // namespace tidefin::test
