/*
 * Builds media and text fixtures once and caches them in a shared directory. FixtureDir picks that
 * directory once per process: the TIDEFIN_FIXTURE_DIR variable, or else a directory of this
 * process that is deleted at exit. MakeFixture and MakeTextFixture name each file after a hash of
 * its ffmpeg arguments or its text, and return an existing file as it is. Otherwise they write it
 * under a name no other writer uses, then rename it into place, so a reader never sees a
 * half-written fixture.
 */
#include "support/Fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {

namespace fs = std::filesystem;

namespace {

// Without a directory from the environment, this process's own one, removed when it ends.
class ProcessFixtureDir {
 public:
  // The process id in the name gives each parallel test process its own directory.
  ProcessFixtureDir()
      : path_(fs::temp_directory_path() / ("tidefin-fixtures-" + std::to_string(getpid()))) {}
  ~ProcessFixtureDir() {
    // When KeepTestFiles says so, the directory and its fixtures stay on disk and its path is
    // printed for inspection.
    if (KeepTestFiles()) {
      std::cerr << "[ kept     ] " << path_.string() << std::endl;
      return;
    }
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing during static destruction.
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

uint64_t Fnv1a(const std::string& text) {
  // Each byte is XORed into the 64-bit state and then multiplied; unsigned overflow wraps, so
  // equal text always gives equal hashes.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// "name.ext" -> "name-<hash>.ext"
std::string CachedName(const std::string& name, const std::string& key) {
  char hash[17];
  // 16 hex digits plus the terminator fill the buffer; zero padding gives every name the same
  // length.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  const fs::path p(name);
  // The extension stays last because ffmpeg chooses the container from it, e.g. "sweep-source.mkv"
  // becomes "sweep-source-<16 hex digits>.mkv".
  return p.stem().string() + "-" + hash + p.extension().string();
}

// A name beside `target` that no other process or thread uses.
fs::path PartialName(const fs::path& target) {
  // The process id separates processes and the atomic counter separates threads and repeated
  // calls, e.g. "x-<hash>.part812-0.mkv"; the extension is kept so ffmpeg writes the same
  // container.
  static std::atomic<int> counter{0};
  return target.parent_path() / (target.stem().string() + ".part" + std::to_string(getpid()) + "-" +
                                 std::to_string(counter++) + target.extension().string());
}

}  // namespace

fs::path FixtureDir() {
  // A function-local static is initialised once; later calls reuse the chosen path.
  static const fs::path dir = [] {
    const char* env = std::getenv("TIDEFIN_FIXTURE_DIR");
    // An empty variable counts as unset.
    if (env != nullptr && *env != '\0') return fs::path(env);
    // Being static, it is destroyed at program exit, which removes the directory after the last
    // test.
    static ProcessFixtureDir own;
    return own.Path();
  }();
  // Runs on every call, so a directory removed during the run is made again; an existing one is
  // left alone.
  fs::create_directories(dir);
  return dir;
}

fs::path MakeFixture(const std::string& name, const std::vector<std::string>& ffmpeg_args) {
  std::string key;
  // Newline-joined arguments form the key, so ["a b"] and ["a", "b"] hash differently.
  for (const auto& a : ffmpeg_args) key += a + '\n';
  const fs::path target = FixtureDir() / CachedName(name, key);
  // A fixture already made by this or another process is reused without running ffmpeg.
  if (fs::exists(target)) return target;

  const fs::path partial = PartialName(target);
  std::vector<std::string> argv = {FfmpegTool(), "-hide_banner", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), ffmpeg_args.begin(), ffmpeg_args.end());
  argv.push_back(partial.string());
  const ProcessResult r = RunProcess(argv);
  if (!r.Ok()) {
    std::error_code ec;
    // The partial file is removed before throwing, ignoring errors, so failed attempts leave no
    // debris.
    fs::remove(partial, ec);
    throw std::runtime_error("making fixture " + name + " failed: " + CommandText(argv) + "\n" +
                             r.err);
  }
  fs::rename(partial, target);  // atomic: a parallel maker of the same fixture wrote equal bytes
  return target;
}

fs::path MakeTextFixture(const std::string& name, const std::string& text) {
  const fs::path target = FixtureDir() / CachedName(name, text);
  if (fs::exists(target)) return target;
  const fs::path partial = PartialName(target);
  // The text goes through the same partial-name-then-rename path as media fixtures.
  WriteFile(partial, text);
  fs::rename(partial, target);
  return target;
}

}  // namespace tidefin::test
