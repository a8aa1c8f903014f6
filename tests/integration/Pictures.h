#pragma once
// Pictures of a video file as the ffmpeg tool decodes them, for tests that judge filters by their
// samples, and the generated sources those tests filter.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tidefin::test {

// One decoded picture as 8-bit YUV 4:2:0.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;

  int Y(int x, int row) const { return y[static_cast<size_t>(row) * width + x]; }
  int U(int x, int row) const { return u[static_cast<size_t>(row) * ChromaWidth() + x]; }  // chroma coordinates
  int V(int x, int row) const { return v[static_cast<size_t>(row) * ChromaWidth() + x]; }
  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
  // Luma samples of the rectangle [x0, x1) x [y0, y1) above `level`.
  int CountAbove(int level, int x0, int y0, int x1, int y1) const;
};

// The first picture of the first video stream at or after `seconds`.
Picture PictureAt(const std::filesystem::path& file, double seconds);

// Lossless 25 fps sources (FFV1 in Matroska, YUV 4:2:0), no audio:
// luma and both chroma planes rise from left to right and from top to bottom, each by its own step.
std::filesystem::path GradientClip(int width, int height, double seconds);
// Black pictures.
std::filesystem::path BlackClip(int width, int height, double seconds);
// A w x h picture of one colour (ffmpeg colour syntax) as PNG.
std::filesystem::path ColourPng(const std::string& colour, int width, int height);

// 2 s of still colour bars ("smptehdbars"), 320x240 at 25 fps, as high dynamic range video: HEVC
// Main 10 in MP4, BT.2020 primaries and matrix, limited range, tagged with `transfer` ("smpte2084"
// for HDR10's PQ, "arib-std-b67" for HLG); the bars' white is the transfer's 100 cd/m².
std::filesystem::path HdrClip(const std::string& transfer);
// The ffmpeg tool's own tone-mapping of a high dynamic range file to BT.709 (zscale to linear
// light, the Hable curve of "tonemap", zscale to the BT.709 transfer, matrix and limited range),
// as lossless 8-bit YUV 4:2:0.
std::filesystem::path ToneMappedByTool(const std::filesystem::path& hdr);

// Installed fonts the tests draw with.
std::filesystem::path LatinFont();  // DejaVu Sans
std::filesystem::path CjkFont();    // Noto Sans CJK

}  // namespace tidefin::test
