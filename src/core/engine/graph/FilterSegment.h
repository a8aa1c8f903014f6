#pragma once
// One libavfilter graph of the video filter chain: a "buffer" source, the filters of a run of
// chain steps, and a sink restricted to the pixel formats the next stage takes. Every value of a
// step is given to its filter as an option value, never through the graph parser; only a step of
// hand-written library text goes through the parser.
#include <span>
#include <vector>

#include "engine/graph/FilterCompiler.h"
#include "engine/graph/NativeStage.h"
#include "media/AvPtr.h"

namespace tidefin {

class FilterSegment {
 public:
  // Builds and configures the graph; 0 or the library's negative error (logged).
  int Configure(const PictureFormat& in, std::span<const ChainStep> steps, const std::vector<AVPixelFormat>& out_formats,
                int threads, unsigned sws_flags);

  // A picture (kept by the caller) or nullptr for the end of the input.
  int Push(AVFrame* frame);
  // 0 with a picture, AVERROR(EAGAIN) when more input is needed, AVERROR_EOF at the end.
  int Pull(AVFrame* frame);

  // The format of the pictures the sink gives (time base included).
  PictureFormat Output() const;

 private:
  FilterGraphPtr graph_;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

}  // namespace tidefin
