#pragma once
// The AviSynth+ C interface, loaded with dlopen the first time a "synth" filter is used. Only the
// calls the filter needs are bound; the structures are laid out as the C interface lays them out.
#include <cstdint>
#include <memory>
#include <string>

namespace tidefin {

namespace avs {

struct Clip;
struct ScriptEnvironment;
struct VideoFrame;

struct VideoInfo {
  int width;
  int height;
  unsigned fps_numerator;
  unsigned fps_denominator;
  int num_frames;
  int pixel_type;
  int audio_samples_per_second;
  int sample_type;
  int64_t num_audio_samples;
  int nchannels;
  int image_type;
};

struct Value {
  short type;  // 'c'lip, 'i'nt, 's'tring, 'a'rray, 'v'oid, 'e'rror, ...
  short array_size;
  union {
    void* clip;
    char boolean;
    int integer;
    float floating_pt;
    const char* string;
    const Value* array;
    int64_t longlong;
    double double_pt;
  } d;
};

struct FilterInfo;
using GetFrameFn = VideoFrame* (*)(FilterInfo*, int n);
using GetParityFn = int (*)(FilterInfo*, int n);
using GetAudioFn = int (*)(FilterInfo*, void* buf, int64_t start, int64_t count);
using SetCacheHintsFn = int (*)(FilterInfo*, int hints, int range);
using FreeFilterFn = void (*)(FilterInfo*);

struct FilterInfo {
  Clip* child;
  VideoInfo vi;
  ScriptEnvironment* env;
  GetFrameFn get_frame;
  GetParityFn get_parity;
  GetAudioFn get_audio;
  SetCacheHintsFn set_cache_hints;
  FreeFilterFn free_filter;
  const char* error;
  void* user_data;
};

using ApplyFn = Value (*)(ScriptEnvironment*, Value args, void* user_data);

// Colour space of planar YUV 4:2:0 with U before V, 8 bits per sample.
constexpr int kCsI420 = static_cast<int>(1u << 31 | 1u << 29 | 1u << 4);
constexpr int kCsPlanar = static_cast<int>(1u << 31);
constexpr int kPlaneY = 1 << 0;
constexpr int kPlaneU = 1 << 1;
constexpr int kPlaneV = 1 << 2;

inline Value VoidValue() {
  Value v{};
  v.type = 'v';
  return v;
}
inline Value IntValue(int i) {
  Value v{};
  v.type = 'i';
  v.d.integer = i;
  return v;
}
inline Value StringValue(const char* s) {
  Value v{};
  v.type = 's';
  v.d.string = s;
  return v;
}
inline Value ErrorValue(const char* s) {
  Value v{};
  v.type = 'e';
  v.d.string = s;
  return v;
}
inline Value ArrayValue(const Value* items, int count) {
  Value v{};
  v.type = 'a';
  v.array_size = static_cast<short>(count);
  v.d.array = items;
  return v;
}

}  // namespace avs

class AviSynthLibrary {
 public:
  // The library of AviSynthLibraryPath(), loaded once and kept; nullptr with the reason in `error`
  // when it cannot be loaded or lacks a call the filter needs.
  static std::shared_ptr<AviSynthLibrary> Get(std::string& error);

  ~AviSynthLibrary();
  AviSynthLibrary(const AviSynthLibrary&) = delete;
  AviSynthLibrary& operator=(const AviSynthLibrary&) = delete;

  avs::ScriptEnvironment* (*create_script_environment)(int version) = nullptr;
  void (*delete_script_environment)(avs::ScriptEnvironment*) = nullptr;  // may be missing
  int (*add_function)(avs::ScriptEnvironment*, const char* name, const char* params, avs::ApplyFn apply,
                      void* user_data) = nullptr;
  avs::Clip* (*new_c_filter)(avs::ScriptEnvironment*, avs::FilterInfo** fi, avs::Value child,
                             int store_child) = nullptr;
  void (*set_to_clip)(avs::Value*, avs::Clip*) = nullptr;
  void (*release_clip)(avs::Clip*) = nullptr;
  avs::VideoFrame* (*new_video_frame_a)(avs::ScriptEnvironment*, const avs::VideoInfo* vi, int align) = nullptr;
  void (*bit_blt)(avs::ScriptEnvironment*, uint8_t* dstp, int dst_pitch, const uint8_t* srcp, int src_pitch,
                  int row_size, int height) = nullptr;
  const avs::VideoInfo* (*get_video_info)(avs::Clip*) = nullptr;
  avs::VideoFrame* (*get_frame)(avs::Clip*, int n) = nullptr;
  void (*release_video_frame)(avs::VideoFrame*) = nullptr;
  avs::Clip* (*take_clip)(avs::Value, avs::ScriptEnvironment*) = nullptr;
  void (*release_value)(avs::Value) = nullptr;
  avs::Value (*invoke)(avs::ScriptEnvironment*, const char* name, avs::Value args, const char** arg_names) = nullptr;
  int (*get_pitch_p)(const avs::VideoFrame*, int plane) = nullptr;
  int (*get_row_size_p)(const avs::VideoFrame*, int plane) = nullptr;
  int (*get_height_p)(const avs::VideoFrame*, int plane) = nullptr;
  const uint8_t* (*get_read_ptr_p)(const avs::VideoFrame*, int plane) = nullptr;
  uint8_t* (*get_write_ptr_p)(const avs::VideoFrame*, int plane) = nullptr;

 private:
  AviSynthLibrary() = default;
  void* handle_ = nullptr;
};

// The file the library is loaded from: "libavisynth.so" (found the way the dynamic loader finds
// libraries) unless a path was set. Setting another path makes the next use load that one.
void SetAviSynthLibraryPath(const std::string& path);
std::string AviSynthLibraryPath();

}  // namespace tidefin
