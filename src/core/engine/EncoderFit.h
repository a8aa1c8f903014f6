#pragma once
// Picture settings some encoders only accept in one form, fitted after the generic choices of
// frame rate and pixel format (chosen, else the input's) so that the encoder opens:
//  - DV video: a DV file holds one of a few fixed systems (frame size, pixel format, frame rate);
//    the pixel format becomes one the frame size has a system for (720x480 is 4:1:1 in DV25)
//    and the frame rate that system's, so that every second of input fills a second of DV.
//  - MJPEG: limited-range YUV is refused unless unofficial formats were allowed; the full-range
//    format of the same sampling is used instead.
// And settings an opened encoder needs for its muxer:
//  - DV: the muxer builds each DV frame from one picture and the sound of that frame, and fails
//    when a second picture comes before that sound is complete. Its sound therefore goes in
//    packets of 10 ms, interleaved a tenth of a second ahead of the pictures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tidefin {

// The pixel format an encoder gets when neither the profile nor the user names one: the input's,
// except that H.264 and MPEG-4 encoders get 8-bit 4:2:0, the one format every player of these
// codecs decodes (an input in 8-bit 4:2:0 keeps its own variant, full range included).
AVPixelFormat DefaultPixelFormat(const AVCodec* codec, AVPixelFormat input);

// The picture size nearest to width x height that `codec` takes in `pix_fmt`. Most encoders take
// any size; some need whole chroma samples (even sizes for 4:2:0: x264, Xvid, WMV) or whole blocks
// (multiples of 4 or 16: H.263+, RealVideo). Halves round down; a side is at least one step.
void FitPictureSize(const AVCodec* codec, AVPixelFormat pix_fmt, int& width, int& height);

void FitVideoEncoder(AVCodecContext* enc, const AVCodec* codec);
void FitEncoderToMuxer(AVCodecContext* enc, AVFormatContext* muxer);

}  // namespace tidefin
