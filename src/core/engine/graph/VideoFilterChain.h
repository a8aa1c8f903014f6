#pragma once
// The video filter chain of one encoded output: a "buffer" source fed with decoded pictures
// (timestamps in microseconds), an optional deinterlacer, a tone-mapper for high dynamic range
// pictures bound for an 8-bit format (or a step to limited range for full-range YUV), a turn that
// shows the pictures the way the input's display matrix asks, a "scale" step when the output size
// differs from the input's, the user's filter text, an optional scaler to a size the encoder
// takes, and a sink that delivers pictures in the encoder's pixel format.
//
// The user's text is compiled into steps (FilterCompiler.h). Steps that libavfilter provides run in
// libavfilter graphs; our own filters ("rotate", "synth") run as native stages between them, so the
// chain is a row of segments: graph [native graph]... Each graph ends in a sink restricted to the
// formats the next stage takes, and the last one to the encoder's format.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/graph/FilterCompiler.h"
#include "engine/graph/FilterSegment.h"
#include "engine/graph/NativeStage.h"
#include "engine/graph/PictureColour.h"
#include "media/AvPtr.h"

namespace tidefin {

struct VideoChainParams {
  int in_width = 0;
  int in_height = 0;
  int in_pix_fmt = -1;
  AVRational in_sar{0, 1};
  PictureColour in_colour;  // as the source tags it
  int out_width = 0;
  int out_height = 0;
  int out_pix_fmt = -1;
  unsigned sws_flags = 4;
  bool deinterlace = false;
  int quarter_turns = 0;  // clockwise, before the scaler: out_width x out_height is the turned size
  // When set (display width / height), out_width x out_height is a box shown at this aspect, and
  // the pictures, shown at `picture_aspect`, are fitted inside it with black borders.
  double box_aspect = 0;
  double picture_aspect = 0;
  // When set, a last scaler brings the pictures to this size (after the user's filters).
  int fit_width = 0;
  int fit_height = 0;
  int threads = 1;
  std::string user_filters;  // the VideoFilters text
};

class VideoFilterChain {
 public:
  VideoFilterChain();
  ~VideoFilterChain();
  VideoFilterChain(const VideoFilterChain&) = delete;
  VideoFilterChain& operator=(const VideoFilterChain&) = delete;

  // Builds and configures the chain; returns 0 or a negative library error code. The reason of a
  // failure is in the library log (level error), ours included.
  int Configure(const VideoChainParams& params);

  // Pushes a picture (pts in microseconds); nullptr signals the end of the input.
  int Push(AVFrame* frame);
  // Pulls the next filtered picture: 0 when one was obtained, AVERROR(EAGAIN) when the chain needs
  // more input, AVERROR_EOF at its end.
  int Pull(AVFrame* frame);

  int OutWidth() const;
  int OutHeight() const;
  AVRational OutSampleAspect() const;
  AVRational OutTimeBase() const;
  bool Configured() const { return configured_; }
  // Whether the pictures are tone-mapped to BT.709 at the head of the chain.
  bool ToneMapped() const;

  // The steps the chain was built from, in order (the head's deinterlacer and scaler included).
  const std::vector<ChainStep>& Steps() const { return steps_; }
  // Libavfilter graphs and native stages, in order.
  size_t StageCount() const { return stages_.size(); }

 private:
  struct Stage {
    std::unique_ptr<FilterSegment> segment;
    std::unique_ptr<NativeStage> native;
    std::deque<FramePtr> ready;  // native stages' results not yet taken
    bool input_ended = false;
    bool end_passed_on = false;
  };

  int PushInto(size_t index, AVFrame* frame);
  int PullFrom(size_t index, AVFrame* frame);
  int PassOn(size_t index);

  std::vector<ChainStep> steps_;
  std::vector<Stage> stages_;
  PictureFormat out_;
  bool configured_ = false;
};

}  // namespace tidefin
