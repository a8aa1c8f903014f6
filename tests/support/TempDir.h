#pragma once
// A fresh directory per test under /tmp, removed when the test ends unless the environment
// variable TIDEFIN_KEEP_TEST_FILES is set (then its path is printed, to look at the outputs).
#include <filesystem>
#include <string>
#include <string_view>

namespace tidefin::test {

bool KeepTestFiles();

class TempDir {
 public:
  TempDir();  // named after the running test
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the process's current directory for a scope (the two-pass log files are written
// relative to it).
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// The file a conversion into `target` is writing while it runs: the one of its own beside the
// target (".<name>.tidefin-XXXXXX<ext>"), which takes the target's place when the run ends; the
// target itself when there is none.
std::filesystem::path FileBeingWritten(const std::filesystem::path& target);

// Whole-file helpers.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace tidefin::test
