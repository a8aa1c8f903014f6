/*
 * Runs an AviSynth script over each picture in place. Configure loads the library, creates a
 * script environment and registers FfmpegSource bound to this stage. Process gives the output its
 * own writable copy of the input, and RunScript evaluates ScriptClip(FfmpegSource(id), script),
 * takes its frame 0 and copies the three planes back over the picture. current_ points at the
 * picture only while RunScript runs; SourceFunction and SourceFrame reach it through user_data and
 * fail when it is null. Every failure warns once and leaves the picture as it was.
 */
#include "SynthStage.h"

#include <algorithm>
#include <atomic>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace tidefin {

namespace {

// Gives every stage a distinct id, even when stages are built on different threads; FfmpegSource
// refuses ids other than its own stage's.
std::atomic<int> g_next_id{1};

// Same order as the AVFrame planes of a 4:2:0 picture: data[0] Y, data[1] U, data[2] V.
constexpr int kPlanes[3] = {avs::kPlaneY, avs::kPlaneU, avs::kPlaneV};

// Bytes and rows of plane p of a 4:2:0 picture.
int PlaneWidth(const AVFrame* f, int p) { return p == 0 ? f->width : AV_CEIL_RSHIFT(f->width, 1); }
// Chroma is half size, rounded up: width 721 gives 361. This holds only for 4:2:0, the only
// sampling InputFormats offers.
int PlaneHeight(const AVFrame* f, int p) { return p == 0 ? f->height : AV_CEIL_RSHIFT(f->height, 1); }

}  // namespace

// The substitution happens once here, so script_ never holds a "|".
SynthStage::SynthStage(std::string script) : script_(std::move(script)), id_(g_next_id++) {
  std::replace(script_.begin(), script_.end(), '|', ',');
}

// env_ is set only after lib_, so lib_ is valid whenever env_ is non-null.
SynthStage::~SynthStage() {
  if (env_ && lib_->delete_script_environment) lib_->delete_script_environment(env_);
}

std::vector<AVPixelFormat> SynthStage::InputFormats() const { return {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}; }

int SynthStage::Configure(const PictureFormat& in, PictureFormat& out) {
  std::string error;
  lib_ = AviSynthLibrary::Get(error);
  if (!lib_) {
    av_log(nullptr, AV_LOG_ERROR, "%s\n", error.c_str());
    return AVERROR_EXTERNAL;
  }
  env_ = lib_->create_script_environment(2);
  if (!env_) {
    av_log(nullptr, AV_LOG_ERROR, "synth: AviSynth could not create a script environment\n");
    return AVERROR_EXTERNAL;
  }
  // The stage itself is the user data; the environment is deleted in the destructor, so the
  // pointer stays valid while the function can be called.
  if (lib_->add_function(env_, "FfmpegSource", "i", &SynthStage::SourceFunction, this) != 0) {
    av_log(nullptr, AV_LOG_ERROR, "synth: AviSynth refused the function FfmpegSource\n");
    return AVERROR_EXTERNAL;
  }
  // An empty script still fails Configure; the environment created above is freed by the
  // destructor.
  if (script_.empty()) {
    av_log(nullptr, AV_LOG_ERROR, "synth: the filter needs a script\n");
    return AVERROR(EINVAL);
  }
  // Pictures keep their size and format; RunScript rejects script results that change them.
  out = in;
  return 0;
}

int SynthStage::Process(AVFrame* in, AVFrame* out) {
  // After the reference the buffers are shared, so av_frame_make_writable gives out its own copy,
  // and the in-place result never alters the input's data.
  int ret = av_frame_ref(out, in);
  if (ret < 0) return ret;
  ret = av_frame_make_writable(out);
  if (ret < 0) return ret;
  // Script failures are only warned about; the picture passes on unchanged and Process still
  // returns 0.
  RunScript(out);
  return 0;
}

// One warning per stage, not one per picture; a null reason gets a general text.
void SynthStage::Warn(const char* what) {
  if (warned_) return;
  warned_ = true;
  av_log(nullptr, AV_LOG_WARNING, "synth: %s; pictures pass unchanged\n", what ? what : "the script failed");
}

void SynthStage::RunScript(AVFrame* picture) {
  current_ = picture;
  const AviSynthLibrary& L = *lib_;
  avs::Value source = L.invoke(env_, "FfmpegSource", avs::IntValue(id_), nullptr);
  // An error value carries AviSynth's message as its string.
  if (source.type == 'e') {
    Warn(source.d.string);
    current_ = nullptr;
    return;
  }
  const avs::Value args[2] = {source, avs::StringValue(script_.c_str())};
  avs::Value result = L.invoke(env_, "ScriptClip", avs::ArrayValue(args, 2), nullptr);
  // The source value is released once ScriptClip has returned, whatever its result.
  L.release_value(source);
  if (result.type != 'c') {
    if (result.type == 'e') {
      Warn(result.d.string);
    } else {
      L.release_value(result);
      Warn("the script gave no clip");
    }
    current_ = nullptr;
    return;
  }
  avs::Clip* clip = L.take_clip(result, env_);
  L.release_value(result);
  // Frame 0 is the only one, since FfmpegSource makes a one-frame clip.
  if (avs::VideoFrame* frame = L.get_frame(clip, 0)) {
    const avs::VideoInfo* vi = L.get_video_info(clip);
    // Each plane copy is clamped to the smaller row width and row count of the two pictures.
    if (vi && vi->width == picture->width && vi->height == picture->height && (vi->pixel_type & avs::kCsPlanar)) {
      for (int p = 0; p < 3; ++p) {
        const int plane = kPlanes[p];
        const int row = std::min(L.get_row_size_p(frame, plane), PlaneWidth(picture, p));
        const int rows = std::min(L.get_height_p(frame, plane), PlaneHeight(picture, p));
        L.bit_blt(env_, picture->data[p], picture->linesize[p], L.get_read_ptr_p(frame, plane),
                  L.get_pitch_p(frame, plane), row, rows);
      }
    } else {
      Warn("the script changed the picture's size or format");
    }
    L.release_video_frame(frame);
  } else {
    Warn("the script's clip gave no frame");
  }
  L.release_clip(clip);
  // current_ is cleared on every path, so a callback after RunScript finds no picture.
  current_ = nullptr;
}

// FfmpegSource(i): a one-frame clip showing the picture the script runs on.
avs::Value SynthStage::SourceFunction(avs::ScriptEnvironment* env, avs::Value args, void* user_data) {
  auto* self = static_cast<SynthStage*>(user_data);
  // The argument may come alone or as the first element of an array; an empty array gives a void
  // value, which fails the check below.
  const avs::Value id = args.type == 'a' ? (args.array_size > 0 ? args.d.array[0] : avs::VoidValue()) : args;
  // Refuses calls made outside RunScript (no current picture) or made with another stage's id.
  if (!self || id.type != 'i' || id.d.integer != self->id_ || !self->current_)
    return avs::ErrorValue("FfmpegSource: no such picture");
  const AviSynthLibrary& L = *self->lib_;
  avs::FilterInfo* fi = nullptr;
  avs::Clip* clip = L.new_c_filter(env, &fi, avs::VoidValue(), 0);
  if (!clip || !fi) return avs::ErrorValue("FfmpegSource: AviSynth made no clip");
  fi->vi = avs::VideoInfo{};
  fi->vi.width = self->current_->width;
  fi->vi.height = self->current_->height;
  // Fixed clip properties: 24 fps, one frame, I420, matching the 4:2:0 pictures the stage accepts.
  fi->vi.fps_numerator = 24;
  fi->vi.fps_denominator = 1;
  fi->vi.num_frames = 1;
  fi->vi.pixel_type = avs::kCsI420;
  fi->get_frame = &SynthStage::SourceFrame;
  fi->get_parity = [](avs::FilterInfo*, int) { return 0; };
  fi->get_audio = [](avs::FilterInfo*, void*, int64_t, int64_t) { return 0; };
  fi->set_cache_hints = [](avs::FilterInfo*, int, int) { return 0; };
  // The filter does not own the stage; freeing it only drops the pointer.
  fi->free_filter = [](avs::FilterInfo* f) { f->user_data = nullptr; };
  fi->user_data = self;
  avs::Value v = avs::VoidValue();
  L.set_to_clip(&v, clip);
  // The returned value holds its own reference to the clip, so the handle made here is released.
  L.release_clip(clip);
  return v;
}

// The frame number is ignored: every request gets a copy of the current picture.
avs::VideoFrame* SynthStage::SourceFrame(avs::FilterInfo* fi, int) {
  auto* self = static_cast<SynthStage*>(fi->user_data);
  if (!self || !self->current_) {
    // The message is left in the filter info for AviSynth to report.
    fi->error = "FfmpegSource: the picture is gone";
    return nullptr;
  }
  const AviSynthLibrary& L = *self->lib_;
  const AVFrame* pic = self->current_;
  // The new frame's planes are aligned to 16 bytes; the copy below goes row by row through its
  // pitch.
  avs::VideoFrame* frame = L.new_video_frame_a(fi->env, &fi->vi, 16);
  if (!frame) return nullptr;
  for (int p = 0; p < 3; ++p) {
    const int plane = kPlanes[p];
    const int row = std::min(L.get_row_size_p(frame, plane), PlaneWidth(pic, p));
    const int rows = std::min(L.get_height_p(frame, plane), PlaneHeight(pic, p));
    L.bit_blt(fi->env, L.get_write_ptr_p(frame, plane), L.get_pitch_p(frame, plane), pic->data[p], pic->linesize[p],
              row, rows);
  }
  return frame;
}

}  // namespace tidefin
