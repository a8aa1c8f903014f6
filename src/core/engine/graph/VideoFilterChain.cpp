/*
 * Builds and runs an output's video chain. Configure lists the steps in a fixed order, then splits
 * the list at each native step. Each run of library steps becomes a FilterSegment whose sink
 * accepts only the next native stage's input formats (the encoder's format for the last), and each
 * native stage is configured with the format the segment before it gives. Push feeds stage 0, and
 * PassOn carries whatever a stage has ready into the next, recursively to the last; Pull reads
 * only the last stage. The end of input (nullptr) travels once through each stage.
 */
#include "VideoFilterChain.h"

#include <algorithm>

extern "C" {
#include <libavutil/rational.h>
}

#include "engine/graph/RotateStage.h"
#include "engine/graph/SynthStage.h"

namespace tidefin {

namespace {

// Only rotate and synth steps become native stages; any other step gives nullptr.
std::unique_ptr<NativeStage> MakeNativeStage(const ChainStep& step) {
  if (const auto* r = std::get_if<RotateStep>(&step)) return std::make_unique<RotateStage>(r->degrees);
  if (const auto* s = std::get_if<SynthStep>(&step)) return std::make_unique<SynthStage>(s->script);
  return nullptr;
}

}  // namespace

VideoFilterChain::VideoFilterChain() = default;
VideoFilterChain::~VideoFilterChain() = default;

namespace {

// The scaler that fits pictures of one aspect inside a box of another, whole, with black borders.
ScaleStep BoxedScale(const VideoChainParams& p) {
  // A 1920x1080 box shown at 16/9 with pictures at 4/3 gives width even(1920 * (4/3) / (16/9)) =
  // 1440, height 1080, and a box sample aspect of 16/9 * 1080 / 1920 = 1/1.
  ScaleStep s{p.out_width, p.out_height, p.sws_flags};
  s.box_width = p.out_width;
  s.box_height = p.out_height;
  // Even sizes: every pixel format the targets take keeps whole chroma samples.
  auto even = [](double v) { return std::max(2, static_cast<int>(v / 2) * 2); };
  if (p.picture_aspect < p.box_aspect)
    s.width = even(p.out_width * p.picture_aspect / p.box_aspect);
  else
    s.height = even(p.out_height * p.box_aspect / p.picture_aspect);
  // The sample aspect that makes the out_width x out_height box display at box_aspect.
  s.box_sample_aspect = av_d2q(p.box_aspect * p.out_height / p.out_width, 255);
  return s;
}

}  // namespace

int VideoFilterChain::Configure(const VideoChainParams& p) {
  // Everything is reset first, so a failed Configure leaves configured_ false and a repeated one
  // starts from nothing.
  stages_.clear();
  steps_.clear();
  configured_ = false;

  if (p.deinterlace) steps_.emplace_back(DeinterlaceStep{});
  // The user's filters and the scaler work on the pictures as they will be shown.
  if (NeedsToneMapping(p.in_colour, p.out_pix_fmt)) {
    steps_.emplace_back(ToneMapStep{ToneMapSource(p.in_colour, p.in_pix_fmt), ToneMappedColour(p.out_pix_fmt),
                                    ToneMappedFormat(p.out_pix_fmt)});
  } else if (NeedsLimitedRange(p.in_colour, p.in_pix_fmt, p.out_pix_fmt)) {
    steps_.emplace_back(LimitRangeStep{});
  }
  // Brings any count to 0..3: -1 gives 3, 5 gives 1.
  const int turns = ((p.quarter_turns % 4) + 4) % 4;
  if (turns != 0) steps_.emplace_back(TurnStep{turns});
  // An odd number of quarter turns swaps width and height. A 1080x1920 input turned once with a
  // 1920x1080 output needs no scaler.
  const bool across = turns % 2 == 1;
  if (p.box_aspect > 0 && p.picture_aspect > 0) {
    steps_.emplace_back(BoxedScale(p));
  } else if (p.out_width != (across ? p.in_height : p.in_width) ||
             p.out_height != (across ? p.in_width : p.in_height)) {
    steps_.emplace_back(ScaleStep{p.out_width, p.out_height, p.sws_flags});
  }
  for (ChainStep& step : CompileFilterText(p.user_filters)) steps_.push_back(std::move(step));
  // The fit scaler comes after the user's filters, so it sets the final size.
  if (p.fit_width > 0 && p.fit_height > 0) steps_.emplace_back(ScaleStep{p.fit_width, p.fit_height, p.sws_flags});

  PictureFormat format;
  format.width = p.in_width;
  format.height = p.in_height;
  format.pix_fmt = p.in_pix_fmt;
  format.sample_aspect = p.in_sar;
  // Microseconds, matching the timestamps Push expects.
  format.time_base = AVRational{1, 1000000};

  // Steps [deinterlace, scale, rotate, X] give graph{deinterlace, scale}, the rotation, then
  // graph{X} ending in out_pix_fmt. A native step at the head or two native steps in a row get an
  // empty graph before them; without native steps there is a single graph.
  size_t next = 0;
  while (true) {
    // A libavfilter graph for the steps up to the next native one (possibly none).
    const size_t first = next;
    while (next < steps_.size() && !IsNativeStep(steps_[next])) ++next;
    std::unique_ptr<NativeStage> native = next < steps_.size() ? MakeNativeStage(steps_[next]) : nullptr;
    const std::vector<AVPixelFormat> formats =
        native ? native->InputFormats() : std::vector<AVPixelFormat>{static_cast<AVPixelFormat>(p.out_pix_fmt)};
    Stage segment;
    segment.segment = std::make_unique<FilterSegment>();
    int ret = segment.segment->Configure(format, std::span<const ChainStep>(steps_).subspan(first, next - first),
                                         formats, p.threads, p.sws_flags);
    // On failure stages_ may hold the stages built so far, but configured_ stays false.
    if (ret < 0) return ret;
    format = segment.segment->Output();
    stages_.push_back(std::move(segment));
    if (!native) break;
    PictureFormat turned;
    // The native stage is configured with what the graph before it actually delivers.
    ret = native->Configure(format, turned);
    if (ret < 0) return ret;
    format = turned;
    Stage stage;
    stage.native = std::move(native);
    stages_.push_back(std::move(stage));
    // Skips the native step just built, so the next graph starts after it.
    ++next;
  }
  out_ = format;
  configured_ = true;
  return 0;
}

// A graph takes the frame or the end directly. A native stage records the end, or processes the
// frame into a new frame queued in ready; the caller keeps and unrefs the frame it passed.
int VideoFilterChain::PushInto(size_t index, AVFrame* frame) {
  Stage& s = stages_[index];
  int ret = 0;
  if (s.segment) {
    ret = s.segment->Push(frame);
  } else if (!frame) {
    s.input_ended = true;
  } else {
    FramePtr out = MakeFrame();
    if (!out) return AVERROR(ENOMEM);
    ret = s.native->Process(frame, out.get());
    if (ret >= 0) s.ready.push_back(std::move(out));
  }
  if (ret < 0) return ret;
  // The last stage keeps its output for Pull; every other stage passes its output on at once.
  return index + 1 < stages_.size() ? PassOn(index) : 0;
}

// Native results leave in order, and AVERROR_EOF comes only once ready is empty and the end has
// arrived.
int VideoFilterChain::PullFrom(size_t index, AVFrame* frame) {
  Stage& s = stages_[index];
  if (s.segment) return s.segment->Pull(frame);
  if (!s.ready.empty()) {
    av_frame_move_ref(frame, s.ready.front().get());
    s.ready.pop_front();
    return 0;
  }
  return s.input_ended ? AVERROR_EOF : AVERROR(EAGAIN);
}

// Moves everything stage `index` has ready into the next stage, and its end once.
int VideoFilterChain::PassOn(size_t index) {
  // One frame is reused for every picture and unreferenced after each push.
  FramePtr frame = MakeFrame();
  if (!frame) return AVERROR(ENOMEM);
  while (true) {
    int ret = PullFrom(index, frame.get());
    if (ret == AVERROR(EAGAIN)) return 0;
    if (ret == AVERROR_EOF) {
      // PassOn can reach a stage that has ended many times; end_passed_on lets the nullptr go
      // downstream only once.
      if (stages_[index].end_passed_on) return 0;
      stages_[index].end_passed_on = true;
      return PushInto(index + 1, nullptr);
    }
    if (ret < 0) return ret;
    ret = PushInto(index + 1, frame.get());
    av_frame_unref(frame.get());
    if (ret < 0) return ret;
  }
}

int VideoFilterChain::Push(AVFrame* frame) {
  // With no stages, meaning Configure has not built any, both Push and Pull return
  // AVERROR(EINVAL).
  if (stages_.empty()) return AVERROR(EINVAL);
  return PushInto(0, frame);
}

int VideoFilterChain::Pull(AVFrame* frame) {
  if (stages_.empty()) return AVERROR(EINVAL);
  return PullFrom(stages_.size() - 1, frame);
}

// Reads the decision Configure made from the step list, so it is false before Configure.
bool VideoFilterChain::ToneMapped() const {
  return std::any_of(steps_.begin(), steps_.end(),
                     [](const ChainStep& s) { return std::holds_alternative<ToneMapStep>(s); });
}

// out_ is the format the last stage delivers, set by a successful Configure; before that it holds
// PictureFormat's defaults.
int VideoFilterChain::OutWidth() const { return out_.width; }
int VideoFilterChain::OutHeight() const { return out_.height; }
AVRational VideoFilterChain::OutSampleAspect() const { return out_.sample_aspect; }
AVRational VideoFilterChain::OutTimeBase() const { return out_.time_base; }

}  // namespace tidefin
