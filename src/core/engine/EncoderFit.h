#pragma once
// Picture settings some encoders only accept in one form, fitted after the generic choices of
// frame rate and pixel format (which follow the input) so that the encoder opens:
//  - DV video: a DV file holds one of a few fixed systems (frame size, pixel format, frame rate);
//    the pixel format becomes one the frame size has a system for (720x480 is 4:1:1 in DV25)
//    and the frame rate that system's, so that every second of input fills a second of DV.
//  - MJPEG: limited-range YUV is refused unless unofficial formats were allowed; the full-range
//    format of the same sampling is used instead.
extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tidefin {

void FitVideoEncoder(AVCodecContext* enc, const AVCodec* codec);

}  // namespace tidefin
