#pragma once
// AVI files the way DivX and Xvid wrote them with B-pictures ("packed bitstream"): each reference
// picture shares its chunk with the B-picture that follows it in decoding order, and the
// B-picture's own slot holds a tiny picture that codes nothing, so that the file has one chunk per
// picture shown and every chunk keeps its place in time.
#include <filesystem>

namespace tidefin::test {

// Rewrites an AVI whose video is MPEG-4 part 2 with at most one B-picture between reference
// pictures, stored one picture per chunk (what the ffmpeg tool writes), into the packed form at
// `out`; the other streams are copied as they are. The encoder's user data names a DivX build
// whose mark says "packed", as those files carry it. Throws std::runtime_error when it cannot.
void PackBFrames(const std::filesystem::path& in, const std::filesystem::path& out);

inline constexpr double kDivXClipSeconds = 6.0;
// 6 s of the moving pattern at 320x240, 25 a second, as MPEG-4 part 2 video with a B-picture after
// every reference picture, and the 440 Hz tone as 48 kHz stereo PCM, in AVI as the ffmpeg tool
// writes it: one picture per chunk.
std::filesystem::path PlainDivXClip();
// The packed form of the AVI fixture `plain`, made once in the fixture directory.
std::filesystem::path PackedFixture(const std::filesystem::path& plain);
// PlainDivXClip packed.
std::filesystem::path PackedDivXClip();

}  // namespace tidefin::test
