/*
 * Checks at load time that each FFmpeg library's runtime major version matches the headers it was
 * built against. It marks the libraries as loaded and registers devices once per load cycle. The
 * library table, the registration flag and the test hook are shared state, all guarded by g_mutex.
 * FreeAVLibs only clears flags, so the next LoadAVLibs checks and registers again.
 */
#include "AvLib.h"

#include <array>
#include <mutex>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "util/Error.h"

namespace tidefin {

namespace {

// file is used for the error message and for matching the test hook; built is the header's packed
// version; runtime reports the linked library's version.
struct LibEntry {
  const char* file;
  unsigned built;
  unsigned (*runtime)();
  bool loaded;
};

// With major M it yields, for example, "libavutil.so.M".
#define TF_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

std::array<LibEntry, 7> g_libs = {{
    {TF_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), LIBAVUTIL_VERSION_INT, avutil_version, false},
    {TF_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR), LIBSWRESAMPLE_VERSION_INT, swresample_version,
     false},
    {TF_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), LIBSWSCALE_VERSION_INT, swscale_version, false},
    {TF_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), LIBAVCODEC_VERSION_INT, avcodec_version, false},
    {TF_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), LIBAVFORMAT_VERSION_INT, avformat_version, false},
    {TF_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR), LIBAVFILTER_VERSION_INT, avfilter_version, false},
    {TF_SONAME("avdevice", LIBAVDEVICE_VERSION_MAJOR), LIBAVDEVICE_VERSION_INT, avdevice_version, false},
}};

bool g_registered = false;
std::string g_broken;  // test hook
std::mutex g_mutex;

}  // namespace

void LoadAVLibs() {
  std::lock_guard lock(g_mutex);
  for (auto& lib : g_libs) {
    // Entries already checked are skipped. After a throw, the earlier entries stay loaded and a
    // retry resumes at the failing one.
    if (lib.loaded) continue;
    // The structures and calls the engine uses change only with the major version.
    const unsigned runtime = g_broken == lib.file ? 0 : lib.runtime();
    // Differences in minor or micro version are accepted.
    if (AV_VERSION_MAJOR(runtime) != AV_VERSION_MAJOR(lib.built))
      throw Error(fmt::format("Can not load {}", lib.file));
    lib.loaded = true;
  }
  if (!g_registered) {
    av_log_set_flags(AV_LOG_SKIP_REPEATED);
    avdevice_register_all();
    g_registered = true;
  }
}

void FreeAVLibs() {
  std::lock_guard lock(g_mutex);
  for (auto& lib : g_libs) lib.loaded = false;
  g_registered = false;
}

bool LibsRegistered() {
  std::lock_guard lock(g_mutex);
  return g_registered;
}

std::vector<AVLibInfo> AVLibraries() {
  std::lock_guard lock(g_mutex);
  std::vector<AVLibInfo> r;
  // Calls runtime() directly, so the test hook does not affect what is reported here.
  for (const auto& lib : g_libs) r.push_back({lib.file, lib.built, lib.runtime(), lib.loaded});
  return r;
}

void SetBrokenLibraryForTest(const std::string& file) {
  std::lock_guard lock(g_mutex);
  g_broken = file;
}

// For example, AV_VERSION_INT(1,2,3) gives "1.2.3".
std::string VersionText(unsigned v) {
  return fmt::format("{}.{}.{}", AV_VERSION_MAJOR(v), AV_VERSION_MINOR(v), AV_VERSION_MICRO(v));
}

// The callback applies to the whole process, for every library call that logs.
void InstallLogCallback(AVLogCallbackFn fn) { av_log_set_callback(fn); }

}  // namespace tidefin
