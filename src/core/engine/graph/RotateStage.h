#pragma once
// Our own rotation: turns every picture by a whole number of degrees, makes the picture large
// enough for the whole turned input and fills the uncovered corners with black. Planar YUV with one
// byte per sample, nearest-neighbour sampling.
#include "engine/graph/NativeStage.h"

namespace tidefin {

// The turn of a width x height picture. The sine, cosine and translations are single precision
// values; the output size is the bounding box of the turned picture, cut toward zero.
struct RotateGeometry {
  float sinx = 0;
  float cosx = 1;
  float transx = 0;  // where the input's origin lands, in output pixels
  float transy = 0;
  int out_width = 0;
  int out_height = 0;
};
RotateGeometry ComputeRotateGeometry(int degrees, int width, int height);

class RotateStage : public NativeStage {
 public:
  explicit RotateStage(int degrees) : degrees_(degrees) {}

  std::vector<AVPixelFormat> InputFormats() const override;
  int Configure(const PictureFormat& in, PictureFormat& out) override;
  int Process(AVFrame* in, AVFrame* out) override;

 private:
  int degrees_;
  RotateGeometry g_;
  PictureFormat in_;
  int hsub_ = 0;
  int vsub_ = 0;
  uint8_t fill_[3] = {16, 128, 128};
};

}  // namespace tidefin
