#pragma once
// Stages of the video filter chain that run our own code between libavfilter segments (the
// rotation and the AviSynth bridge): they take a picture of a pixel format they accept and give
// back one picture.
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace tidefin {

// What the pictures at one point of the chain look like.
struct PictureFormat {
  int width = 0;
  int height = 0;
  int pix_fmt = -1;
  AVRational sample_aspect{0, 1};
  AVRational time_base{1, 1000000};
  AVRational frame_rate{0, 1};
};

class NativeStage {
 public:
  virtual ~NativeStage() = default;
  // The pixel formats the stage accepts, best first.
  virtual std::vector<AVPixelFormat> InputFormats() const = 0;
  // Prepares for pictures of format `in` and tells what comes out. A negative library error when
  // the stage cannot work; the reason is logged (level error) for the error box.
  virtual int Configure(const PictureFormat& in, PictureFormat& out) = 0;
  // Turns `in` (a picture of the configured format) into `out` (an empty frame on entry).
  virtual int Process(AVFrame* in, AVFrame* out) = 0;
};

}  // namespace tidefin
