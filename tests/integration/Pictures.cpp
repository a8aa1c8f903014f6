/*
 * Builds the pictures and generated sources that tests judge filters by. PictureAt probes a file
 * for its size, has the ffmpeg tool decode one picture as raw 8-bit YUV 4:2:0, and splits the
 * bytes into planes. Clip and the other makers pass lavfi source graphs and encoder arguments to
 * MakeFixture. The font lookups return an installed file or throw.
 */
#include "Pictures.h"

#include <stdexcept>

#include <fmt/format.h>

#include "support/Fixtures.h"
#include "support/MediaProbe.h"
#include "support/Process.h"

namespace tidefin::test {

namespace fs = std::filesystem;

// Counts luma samples strictly above `level` in a half-open rectangle; a 2x2 area holding 10, 200,
// 130 and 128 with level 128 gives 2.
int Picture::CountAbove(int level, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int r = y0; r < y1; ++r)
    for (int c = x0; c < x1; ++c) n += Y(c, r) > level;
  return n;
}

// Probes first because raw video output carries no dimensions, and those dimensions fix how many
// bytes a whole picture must be.
Picture PictureAt(const fs::path& file, double seconds) {
  const MediaInfo info = Probe(file);
  const StreamInfo* video = info.First("video");
  if (!video) throw std::runtime_error("no video stream in " + file.string());
  Picture p;
  p.width = video->width;
  p.height = video->height;
  const ProcessResult r = RunProcess({FfmpegTool(), "-v", "error", "-ss", fmt::format("{:.3f}", seconds), "-i",
                                      file.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  // For 320x240, luma is 76800 bytes and each chroma plane 160x120 = 19200, so anything but 115200
  // bytes throws. Odd sizes round chroma up: a width of 161 gives 81.
  const size_t luma = static_cast<size_t>(p.width) * p.height;
  const size_t chroma = static_cast<size_t>(p.ChromaWidth()) * p.ChromaHeight();
  if (!r.Ok() || r.out.size() != luma + 2 * chroma)
    throw std::runtime_error(fmt::format("cannot decode a picture of {} at {} s: {}", file.string(), seconds, r.err));
  // yuv420p output holds the Y plane, then U, then V, each packed without padding.
  const auto* bytes = reinterpret_cast<const uint8_t*>(r.out.data());
  p.y.assign(bytes, bytes + luma);
  p.u.assign(bytes + luma, bytes + luma + chroma);
  p.v.assign(bytes + luma + chroma, bytes + luma + 2 * chroma);
  return p;
}

namespace {

// FFV1 with a fixed 4:2:0 format keeps the generated samples exact through the fixture.
std::vector<std::string> Lossless() { return {"-pix_fmt", "yuv420p", "-c:v", "ffv1"}; }

fs::path Clip(const std::string& name, const std::string& graph) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", graph};
  for (auto& a : Lossless()) args.push_back(a);
  return MakeFixture(name, args);
}

}  // namespace

fs::path HdrClip(const std::string& transfer) {
  return MakeFixture("hdr-" + transfer + ".mp4",
                     {"-f", "lavfi", "-i", "smptehdbars=size=320x240:rate=25:duration=2", "-vf",
                      "zscale=tin=bt709:pin=bt709:min=bt709:rin=tv:npl=100:t=" + transfer +
                          ":p=bt2020:m=bt2020nc:r=tv,format=yuv420p10le",
                      "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                      "-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc",
                      "-color_range", "tv"});
}

fs::path ToneMappedByTool(const fs::path& hdr) {
  return MakeFixture("tone-mapped-" + hdr.stem().string() + ".mkv",
                     {"-i", hdr.string(), "-vf",
                      "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                      "zscale=t=bt709:m=bt709:r=tv,format=yuv420p",
                      "-c:v", "ffv1"});
}

fs::path GradientClip(int width, int height, double seconds) {
  // Each plane gets its own gradient: luma is 20 at the top left, gaining up to 120 across and 90
  // down.
  return Clip(fmt::format("gradient{}x{}.mkv", width, height),
              fmt::format("color=c=black:s={}x{}:r=25:d={},format=yuv420p,"
                          "geq=lum='20+X*120/W+Y*90/H':cb='60+X*70/W+Y*20/H':cr='70+X*25/W+Y*80/H'",
                          width, height, seconds));
}

fs::path BlackClip(int width, int height, double seconds) {
  return Clip(fmt::format("black{}x{}.mkv", width, height),
              fmt::format("color=c=black:s={}x{}:r=25:d={},format=yuv420p", width, height, seconds));
}

fs::path ColourPng(const std::string& colour, int width, int height) {
  return MakeFixture(fmt::format("{}{}x{}.png", colour, width, height),
                     {"-f", "lavfi", "-i", fmt::format("color=c={}:s={}x{}", colour, width, height), "-frames:v",
                      "1", "-pix_fmt", "rgb24"});
}

namespace {

// Returns the first listed path that exists; when none does, the error names the first one.
fs::path FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (fs::exists(p)) return p;
  throw std::runtime_error(fmt::format("font not installed: {}", *paths.begin()));
}

}  // namespace

fs::path LatinFont() {
  return FirstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
}

fs::path CjkFont() {
  return FirstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"});
}

}  // namespace tidefin::test
