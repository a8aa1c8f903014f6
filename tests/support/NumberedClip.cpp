/*
 * Builds the ffmpeg argument lists for the numbered test clips and reads a picture's number back
 * from its pixel levels. MakeFixture receives the concatenated lists: picture input, then an
 * optional tone input, then encoder settings. PictureNumber inverts the grey coding that
 * NumberedPictures draws.
 */
#include "support/NumberedClip.h"

#include <cmath>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/PreviewPlayback.h"

namespace tidefin::test {

namespace {

// keyint and min-keyint 250 at 25 pictures a second put key pictures 250 / 25 = 10 s apart,
// matching kNumberedKeyGap. scenecut=0 stops the encoder from adding key pictures of its own.
std::vector<std::string> SparseKeys() {
  return {"-c:v", "libx264", "-preset",      "veryfast",
          "-crf", "12",      "-x264-params", "keyint=250:min-keyint=250:scenecut=0"};
}

// Concatenates the lists in the given order, which is the order ffmpeg reads the options in.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

std::vector<std::string> NumberedPictures(double seconds) {
  return {
      "-f", "lavfi", "-i",
      "color=c=black:s=160x120:r=25:d=" + std::to_string(seconds) +
          ",format=gray,geq=lum='16+8*if(lt(X\\,80)\\,floor(N/25)\\,mod(N\\,25))',format=yuv420p"};
}

std::filesystem::path SparseKeyClip() {
  return MakeFixture(
      "numbered-sparse-keys.mp4",
      Join({NumberedPictures(kNumberedSeconds),
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20"},
            SparseKeys(),
            {"-c:a", "aac", "-b:a", "96k"}}));
}

std::filesystem::path SparseKeyRawH264() {
  return MakeFixture("numbered-sparse-keys.h264",
                     Join({NumberedPictures(kNumberedSeconds), SparseKeys(), {"-f", "h264"}}));
}

int PictureNumber(int left_level, int right_level, bool rgb) {
  // The pictures are drawn as full-range grey 16 + 8 × value and stored as studio-range luma.
  const auto value = [&](int level) {
    const double grey = rgb ? level : (level - 16) * 255.0 / 219.0;
    // Example: picture 37 is second 1, picture 12. Its RGB levels are 24 and 112, giving lround(8
    // / 8) = 1 and lround(96 / 8) = 12, so 1 × 25 + 12 = 37; a level within 4 of its step still
    // rounds to the same value.
    return static_cast<int>(std::lround((grey - 16) / 8));
  };
  return value(left_level) * kNumberedFps + value(right_level);
}

int PictureNumber(const TPreviewPicture& picture) {
  // Samples the middle row at a quarter and three quarters of the width, for 160 wide x = 40 and
  // 120, the centres of the two halves and away from their border at 80.
  const int y = picture.height / 2;
  return PictureNumber(PixelValue(picture, picture.width / 4, y),
                       PixelValue(picture, 3 * picture.width / 4, y),
                       picture.format == TPreviewPicture::Format::Bgra);
}

}  // namespace tidefin::test
