/*
 * Loads the AviSynth+ shared library with dlopen and binds its C entry points into function
 * pointers of one shared AviSynthLibrary object. g_mutex guards the configured path and the cached
 * library together, so Get and the path setter can be called from any thread. A cached library is
 * reused only while its path still equals the configured one, so a path change makes the next Get
 * load again.
 */
#include "AviSynthLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include <fmt/format.h>

namespace tidefin {

namespace {

constexpr const char* kDefaultLibrary = "libavisynth.so";

std::mutex g_mutex;
std::string g_path = kDefaultLibrary;
// Replaced, not closed, when the path changes: earlier holders keep their own shared_ptr, and the
// handle is closed when the last one goes.
std::shared_ptr<AviSynthLibrary> g_loaded;
std::string g_loaded_path;

template <class Fn>
bool Bind(void* handle, const char* name, Fn& fn, std::string& missing) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  // Records only the first missing name, so the error names one call.
  if (!fn && missing.empty()) missing = name;
  return fn != nullptr;
}

}  // namespace

void SetAviSynthLibraryPath(const std::string& path) {
  std::lock_guard lock(g_mutex);
  // An empty path restores the default rather than loading an empty name.
  g_path = path.empty() ? kDefaultLibrary : path;
}

std::string AviSynthLibraryPath() {
  std::lock_guard lock(g_mutex);
  return g_path;
}

AviSynthLibrary::~AviSynthLibrary() {
  if (handle_) dlclose(handle_);
}

std::shared_ptr<AviSynthLibrary> AviSynthLibrary::Get(std::string& error) {
  std::lock_guard lock(g_mutex);
  if (g_loaded && g_loaded_path == g_path) return g_loaded;
  std::shared_ptr<AviSynthLibrary> lib(new AviSynthLibrary());
  // RTLD_NOW resolves the library's symbols now, so a broken library fails here rather than at a
  // later call.
  lib->handle_ = dlopen(g_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib->handle_) {
    const char* why = dlerror();
    error = fmt::format("Can not load {} (AviSynth+, needed by the \"synth\" filter): {}", g_path,
                        why ? why : "unknown error");
    return nullptr;
  }
  std::string missing;
  void* h = lib->handle_;
  Bind(h, "avs_create_script_environment", lib->create_script_environment, missing);
  Bind(h, "avs_add_function", lib->add_function, missing);
  Bind(h, "avs_new_c_filter", lib->new_c_filter, missing);
  Bind(h, "avs_set_to_clip", lib->set_to_clip, missing);
  Bind(h, "avs_release_clip", lib->release_clip, missing);
  Bind(h, "avs_new_video_frame_a", lib->new_video_frame_a, missing);
  Bind(h, "avs_bit_blt", lib->bit_blt, missing);
  Bind(h, "avs_get_video_info", lib->get_video_info, missing);
  Bind(h, "avs_get_frame", lib->get_frame, missing);
  Bind(h, "avs_release_video_frame", lib->release_video_frame, missing);
  Bind(h, "avs_take_clip", lib->take_clip, missing);
  Bind(h, "avs_release_value", lib->release_value, missing);
  Bind(h, "avs_invoke", lib->invoke, missing);
  Bind(h, "avs_get_pitch_p", lib->get_pitch_p, missing);
  Bind(h, "avs_get_row_size_p", lib->get_row_size_p, missing);
  Bind(h, "avs_get_height_p", lib->get_height_p, missing);
  Bind(h, "avs_get_read_ptr_p", lib->get_read_ptr_p, missing);
  Bind(h, "avs_get_write_ptr_p", lib->get_write_ptr_p, missing);
  // On this early return lib is dropped, and its destructor closes the handle.
  if (!missing.empty()) {
    error = fmt::format("Can not load {} (AviSynth+, needed by the \"synth\" filter): it has no {}", g_path, missing);
    return nullptr;
  }
  std::string optional;
  // Bound with a throwaway list, so its absence never fails the load and only leaves the pointer
  // null.
  Bind(h, "avs_delete_script_environment", lib->delete_script_environment, optional);
  g_loaded = lib;
  g_loaded_path = g_path;
  return lib;
}

}  // namespace tidefin
