// A stand-in for the AviSynth+ C interface, for the tests of the "synth" filter. It implements the
// calls the filter makes with the structures laid out as the C interface lays them out, and a
// script language of two functions applied by ScriptClip:
//   Invert()       every sample v becomes 255 - v
//   Fill(y,u,v)    every sample of each plane becomes the given value
// Anything else is an evaluation error. The functions standin_* let the tests look inside.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define STANDIN_API extern "C" __attribute__((visibility("default")))

struct AVS_Clip;
struct AVS_ScriptEnvironment;
struct AVS_VideoFrame;

struct AVS_VideoInfo {
  int width, height;
  unsigned fps_numerator, fps_denominator;
  int num_frames;
  int pixel_type;
  int audio_samples_per_second;
  int sample_type;
  int64_t num_audio_samples;
  int nchannels;
  int image_type;
};

// The type letter picks the union member: 'v' is void, 'c' a clip, 's' a string, 'a' an array of
// array_size values and 'e' an error text.
struct AVS_Value {
  short type;
  short array_size;
  union {
    void* clip;
    char boolean;
    int integer;
    float floating_pt;
    const char* string;
    const AVS_Value* array;
    int64_t longlong;
    double double_pt;
  } d;
};

struct AVS_FilterInfo {
  AVS_Clip* child;
  AVS_VideoInfo vi;
  AVS_ScriptEnvironment* env;
  AVS_VideoFrame* (*get_frame)(AVS_FilterInfo*, int n);
  int (*get_parity)(AVS_FilterInfo*, int n);
  int (*get_audio)(AVS_FilterInfo*, void* buf, int64_t start, int64_t count);
  int (*set_cache_hints)(AVS_FilterInfo*, int hints, int range);
  void (*free_filter)(AVS_FilterInfo*);
  const char* error;
  void* user_data;
};

using AVS_ApplyFunc = AVS_Value (*)(AVS_ScriptEnvironment*, AVS_Value args, void* user_data);

namespace {

// The counters rise when a clip, frame or environment is made and fall when it is released, so a
// test sees any left alive; the version and script record the last call.
int g_live_clips = 0;
int g_live_frames = 0;
int g_environments = 0;
int g_last_version = 0;
std::string g_last_script;

struct Function {
  std::string params;
  AVS_ApplyFunc apply;
  void* user_data;
};

struct Script {
  enum Kind { kInvert, kFill } kind = kInvert;
  int fill[3] = {0, 0, 0};
};

// Accepts only the exact text Invert() or a whole Fill call: %n stores how many characters sscanf
// consumed, so Fill(16,128,128) passes while a trailing space or extra text fails the length test;
// %d skips leading blanks, so Fill(1, 2, 3) passes too.
bool ParseScript(const std::string& text, Script& out) {
  if (text == "Invert()") {
    out.kind = Script::kInvert;
    return true;
  }
  int y = 0, u = 0, v = 0, used = 0;
  if (std::sscanf(text.c_str(), "Fill(%d,%d,%d)%n", &y, &u, &v, &used) == 3 && used == static_cast<int>(text.size())) {
    out.kind = Script::kFill;
    out.fill[0] = y;
    out.fill[1] = u;
    out.fill[2] = v;
    return true;
  }
  return false;
}

AVS_Value Void() {
  AVS_Value v{};
  v.type = 'v';
  return v;
}

}  // namespace

struct AVS_ScriptEnvironment {
  int version = 0;
  std::map<std::string, Function> functions;
  std::vector<std::unique_ptr<std::string>> messages;  // error texts live as long as the environment

  // Each text is a separately allocated string, so the pointer handed out stays valid while the
  // vector grows, until the environment is deleted.
  const char* Keep(std::string text) {
    messages.push_back(std::make_unique<std::string>(std::move(text)));
    return messages.back()->c_str();
  }
};

struct AVS_VideoFrame {
  int width[3] = {};
  int height[3] = {};
  int pitch[3] = {};
  std::vector<uint8_t> data[3];
};

// A C filter clip keeps its information and frame callback in fi, which the caller fills; a script
// clip keeps its child, its script and a copy of the child's video information. refs starts at one
// for whoever made the clip.
struct AVS_Clip {
  enum Kind { kCFilter, kScript } kind = kCFilter;
  int refs = 1;
  AVS_FilterInfo fi{};
  AVS_Clip* child = nullptr;
  Script script;
  AVS_VideoInfo vi{};
};

namespace {

// Plane 2 maps to slot 1 and plane 4 to slot 2; every other value, 0 included, maps to slot 0.
int PlaneIndex(int plane) { return plane == 2 ? 1 : plane == 4 ? 2 : 0; }

AVS_Value Error(AVS_ScriptEnvironment* env, const std::string& text) {
  AVS_Value v{};
  v.type = 'e';
  v.d.string = env->Keep(text);
  return v;
}

}  // namespace

// The version is recorded even when refused; any version above 8 yields nullptr and counts no
// environment.
STANDIN_API AVS_ScriptEnvironment* avs_create_script_environment(int version) {
  g_last_version = version;
  if (version > 8) return nullptr;
  ++g_environments;
  auto* env = new AVS_ScriptEnvironment();
  env->version = version;
  return env;
}

STANDIN_API void avs_delete_script_environment(AVS_ScriptEnvironment* env) {
  if (!env) return;
  --g_environments;
  delete env;
}

STANDIN_API int avs_add_function(AVS_ScriptEnvironment* env, const char* name, const char* params, AVS_ApplyFunc apply,
                                 void* user_data) {
  // Registering a name again replaces the earlier function.
  env->functions[name] = Function{params, apply, user_data};
  return 0;
}

// The clip owns the FilterInfo and hands it out through fi for the caller to fill; the value and
// int arguments are ignored.
STANDIN_API AVS_Clip* avs_new_c_filter(AVS_ScriptEnvironment* env, AVS_FilterInfo** fi, AVS_Value, int) {
  auto* clip = new AVS_Clip();
  ++g_live_clips;
  clip->fi.env = env;
  *fi = &clip->fi;
  return clip;
}

// Drops one reference and frees only at zero: the filter's own free_filter runs first, then the
// child loses the reference this clip held.
STANDIN_API void avs_release_clip(AVS_Clip* clip) {
  if (!clip || --clip->refs > 0) return;
  if (clip->kind == AVS_Clip::kCFilter && clip->fi.free_filter) clip->fi.free_filter(&clip->fi);
  if (clip->child) avs_release_clip(clip->child);
  --g_live_clips;
  delete clip;
}

STANDIN_API void avs_set_to_clip(AVS_Value* v, AVS_Clip* clip) {
  *v = Void();
  v->type = 'c';
  v->d.clip = clip;
  ++clip->refs;
}

// Anything but a clip gives nullptr; a clip comes back with an extra reference the caller must
// release.
STANDIN_API AVS_Clip* avs_take_clip(AVS_Value v, AVS_ScriptEnvironment*) {
  if (v.type != 'c') return nullptr;
  auto* clip = static_cast<AVS_Clip*>(v.d.clip);
  ++clip->refs;
  return clip;
}

STANDIN_API void avs_release_value(AVS_Value v) {
  if (v.type == 'c') avs_release_clip(static_cast<AVS_Clip*>(v.d.clip));
}

STANDIN_API const AVS_VideoInfo* avs_get_video_info(AVS_Clip* clip) {
  return clip->kind == AVS_Clip::kCFilter ? &clip->fi.vi : &clip->vi;
}

// Planes 1 and 2 are half size by integer division, and each pitch is the width rounded up to
// align: width 100 with align 16 gives pitch 112, and width 7 gives planes 1 and 2 a width of 3.
// Every byte starts at zero.
STANDIN_API AVS_VideoFrame* avs_new_video_frame_a(AVS_ScriptEnvironment*, const AVS_VideoInfo* vi, int align) {
  auto* f = new AVS_VideoFrame();
  ++g_live_frames;
  for (int p = 0; p < 3; ++p) {
    f->width[p] = p == 0 ? vi->width : vi->width / 2;
    f->height[p] = p == 0 ? vi->height : vi->height / 2;
    f->pitch[p] = (f->width[p] + align - 1) / align * align;
    f->data[p].assign(static_cast<size_t>(f->pitch[p]) * f->height[p], 0);
  }
  return f;
}

STANDIN_API void avs_release_video_frame(AVS_VideoFrame* f) {
  if (!f) return;
  --g_live_frames;
  delete f;
}

STANDIN_API int avs_get_pitch_p(const AVS_VideoFrame* f, int plane) { return f->pitch[PlaneIndex(plane)]; }
STANDIN_API int avs_get_row_size_p(const AVS_VideoFrame* f, int plane) { return f->width[PlaneIndex(plane)]; }
STANDIN_API int avs_get_height_p(const AVS_VideoFrame* f, int plane) { return f->height[PlaneIndex(plane)]; }
STANDIN_API const uint8_t* avs_get_read_ptr_p(const AVS_VideoFrame* f, int plane) {
  return f->data[PlaneIndex(plane)].data();
}
STANDIN_API uint8_t* avs_get_write_ptr_p(const AVS_VideoFrame* f, int plane) {
  return const_cast<uint8_t*>(f->data[PlaneIndex(plane)].data());
}

// Copies row_size bytes of each row; the two pitches may differ, and bytes past row_size are left
// as they were.
STANDIN_API void avs_bit_blt(AVS_ScriptEnvironment*, uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch,
                             int row_size, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dst_pitch, src + static_cast<ptrdiff_t>(y) * src_pitch,
                static_cast<size_t>(row_size));
}

// A C filter clip clears its error and calls its own get_frame; a script clip fetches the child's
// frame, writes a new one and releases the input. Invert turns 16 into 239; Fill stores its value
// cast to a byte, so 300 becomes 44.
STANDIN_API AVS_VideoFrame* avs_get_frame(AVS_Clip* clip, int n) {
  if (clip->kind == AVS_Clip::kCFilter) {
    clip->fi.error = nullptr;
    return clip->fi.get_frame(&clip->fi, n);
  }
  AVS_VideoFrame* in = avs_get_frame(clip->child, n);
  if (!in) return nullptr;
  AVS_VideoFrame* out = avs_new_video_frame_a(nullptr, &clip->vi, 16);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < out->height[p]; ++y)
      for (int x = 0; x < out->width[p]; ++x) {
        const uint8_t v = in->data[p][static_cast<size_t>(y) * in->pitch[p] + x];
        out->data[p][static_cast<size_t>(y) * out->pitch[p] + x] =
            clip->script.kind == Script::kInvert ? static_cast<uint8_t>(255 - v)
                                                 : static_cast<uint8_t>(clip->script.fill[p]);
      }
  avs_release_video_frame(in);
  return out;
}

STANDIN_API AVS_Value avs_invoke(AVS_ScriptEnvironment* env, const char* name, AVS_Value args, const char**) {
  std::vector<AVS_Value> list;
  // A single argument is wrapped into a one-element list, so registered functions always receive
  // an array.
  if (args.type == 'a') {
    list.assign(args.d.array, args.d.array + args.array_size);
  } else {
    list.push_back(args);
  }
  const auto f = env->functions.find(name);
  // A registered function wins over the built-in ScriptClip; the array it gets points into list
  // and is valid only during the call.
  if (f != env->functions.end()) {
    AVS_Value array{};
    array.type = 'a';
    array.array_size = static_cast<short>(list.size());
    array.d.array = list.data();
    return f->second.apply(env, array, f->second.user_data);
  }
  if (std::strcmp(name, "ScriptClip") == 0) {
    if (list.size() != 2 || list[0].type != 'c' || list[1].type != 's') return Error(env, "ScriptClip: wrong arguments");
    // Recorded before parsing, so a test sees even a script that fails.
    g_last_script = list[1].d.string;
    Script script;
    if (!ParseScript(g_last_script, script)) return Error(env, "stand-in cannot evaluate: " + g_last_script);
    auto* clip = new AVS_Clip();
    ++g_live_clips;
    clip->kind = AVS_Clip::kScript;
    clip->child = avs_take_clip(list[0], env);
    clip->script = script;
    clip->vi = *avs_get_video_info(clip->child);
    // The new clip starts with one reference; setting it into v makes two, and releasing the
    // creator's drops back to one, held by the returned value.
    AVS_Value v = Void();
    avs_set_to_clip(&v, clip);
    avs_release_clip(clip);
    return v;
  }
  return Error(env, std::string("no function named ") + name);
}

// ---- what the tests look at ----
STANDIN_API const char* standin_last_script() { return g_last_script.c_str(); }
STANDIN_API int standin_last_version() { return g_last_version; }
STANDIN_API int standin_live_clips() { return g_live_clips; }
STANDIN_API int standin_live_frames() { return g_live_frames; }
STANDIN_API int standin_environments() { return g_environments; }
