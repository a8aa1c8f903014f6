#pragma once
// Sources whose pictures carry their own number, for checking which picture a seek shows: grey
// 160x120 pictures at 25 a second; the left half's level gives the second (number div 25), the
// right half's the picture within that second (number mod 25), each drawn as the grey level
// 16 + 8 × value. Key pictures are 10 s apart, as in the files of phones and cameras.
#include <filesystem>
#include <string>
#include <vector>

#include "preview/IAVConfig.h"

namespace tidefin::test {

inline constexpr int kNumberedFps = 25;
inline constexpr double kNumberedFrame = 1.0 / kNumberedFps;
inline constexpr double kNumberedSeconds = 20;
inline constexpr double kNumberedKeyGap = 10;

// The ffmpeg tool's input arguments for `seconds` of numbered pictures.
std::vector<std::string> NumberedPictures(double seconds);
// 20 s of numbered pictures as H.264 (with B-frames) and a 440 Hz AAC tone; .mp4
std::filesystem::path SparseKeyClip();
// The same pictures as a raw H.264 stream (no container, no timestamps of its own); .h264
std::filesystem::path SparseKeyRawH264();

// The number of a picture from the levels sampled in its left and right halves: luma levels
// (studio range), or with `rgb` the grey levels of an RGB picture.
int PictureNumber(int left_level, int right_level, bool rgb);
// The number of a preview picture.
int PictureNumber(const TPreviewPicture& picture);
// The number of the picture due at `seconds`.
inline int NumberAt(double seconds) { return static_cast<int>(seconds * kNumberedFps + 1e-6); }

}  // namespace tidefin::test
