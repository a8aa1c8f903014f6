#pragma once
// The video filter chain of one encoded output: a "buffer" source fed with decoded pictures
// (timestamps in microseconds), an optional deinterlacer, a "scale" step when the output size
// differs from the input's, the user's filter text, and a sink that delivers pictures in the
// encoder's pixel format.
#include <string>

#include "media/AvPtr.h"

namespace tidefin {

struct VideoChainParams {
  int in_width = 0;
  int in_height = 0;
  int in_pix_fmt = -1;
  AVRational in_sar{0, 1};
  int out_width = 0;
  int out_height = 0;
  int out_pix_fmt = -1;
  unsigned sws_flags = 4;
  bool deinterlace = false;
  int threads = 1;
  std::string user_filters;  // libavfilter text; "[in]" and "[out]" name the chain's ends
};

class VideoFilterChain {
 public:
  // Builds and configures the graph; returns 0 or the library's negative error code.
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
  bool Configured() const { return sink_ != nullptr; }

 private:
  FilterGraphPtr graph_;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

}  // namespace tidefin
