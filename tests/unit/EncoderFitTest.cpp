// Picture settings fitted to what an encoder takes: the default pixel format and the picture size.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine/EncoderFit.h"

using namespace tidefin;

namespace {

// Checks DefaultPixelFormat, which picks the pixel format handed to an encoder for a given input
// format, and FitPictureSize, which rewrites a width and height in place to a size the encoder
// takes, against tables of rows. Encoder looks each encoder up by name and only records a failed
// expectation when it is missing, so the loop goes on with the other rows.
const AVCodec* Encoder(const char* name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  EXPECT_NE(codec, nullptr) << name;
  return codec;
}

TEST(EncoderFit, H264AndMpeg4GetEightBit420UnlessTheInputHasIt) {
  struct Case {
    const char* encoder;
    AVPixelFormat input;
    AVPixelFormat expected;
  };
  // libx264 and mpeg4 get YUV420P from 4:2:2, 4:4:4 or 10-bit input, but YUVJ420P is already 8-bit
  // 4:2:0 and is kept; mpeg2video and ffv1 keep what they are given.
  const Case cases[] = {
      {"libx264", AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P},    {"libx264", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P},
      {"libx264", AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV420P},     {"libx264", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P},
      {"mpeg4", AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P},       {"mpeg2video", AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P},
      {"ffv1", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DefaultPixelFormat(Encoder(c.encoder), c.input), c.expected)
        << c.encoder << " " << av_get_pix_fmt_name(c.input);
}

TEST(EncoderFit, SizeBecomesTheNearestTheEncoderTakes) {
  struct Case {
    const char* encoder;
    AVPixelFormat format;
    int width, height;
    int fitted_width, fitted_height;
  };
  // For libx264 in 4:2:0 both sides become even, and 1x1 goes up to 2x2 rather than down to zero;
  // h263p moves 335 up to 336 but 201 down to 200, so the fit is to the nearest size, not always
  // downward.
  const Case cases[] = {
      {"libx264", AV_PIX_FMT_YUV420P, 333, 201, 332, 200},  // halves round down
      {"libx264", AV_PIX_FMT_YUV420P, 707, 707, 706, 706},
      {"libx264", AV_PIX_FMT_YUV422P, 333, 201, 332, 201},  // 4:2:2 halves only the width
      {"libx264", AV_PIX_FMT_YUV444P, 333, 201, 333, 201},
      {"libx264", AV_PIX_FMT_YUV420P, 1, 1, 2, 2},
      {"h263p", AV_PIX_FMT_YUV420P, 335, 201, 336, 200},
      {"mpeg4", AV_PIX_FMT_YUV420P, 333, 201, 333, 201},  // takes any size
      {"ffv1", AV_PIX_FMT_YUV420P, 791, 791, 791, 791},
  };
  for (const Case& c : cases) {
    // Copies are needed because FitPictureSize writes through its reference arguments, and the
    // failure message still prints the row's original size.
    int width = c.width;
    int height = c.height;
    FitPictureSize(Encoder(c.encoder), c.format, width, height);
    EXPECT_EQ(width, c.fitted_width) << c.encoder << " " << c.width << "x" << c.height;
    EXPECT_EQ(height, c.fitted_height) << c.encoder << " " << c.width << "x" << c.height;
  }
}

}  // namespace
