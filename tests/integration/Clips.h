#pragma once
// The generated sources the integration tests convert. All of them are short and small; the
// audio is always a 440 Hz tone and the pictures are the moving "testsrc2" pattern, so that a
// shifted, dropped or repeated frame shows in a picture comparison.
#include <filesystem>

namespace tidefin::test {

inline constexpr double kClipSeconds = 4.0;
inline constexpr int kClipFps = 25;
inline constexpr int kClipFrames = 100;
inline constexpr double kFrame = 1.0 / kClipFps;  // one frame of the clips, the timing tolerance
inline constexpr double kToneHz = 440.0;

// 4 s, 320x240 at 25 fps MPEG-4 video with a key frame every second, AAC 48 kHz stereo; .mp4
std::filesystem::path AvClip();
// The same pictures and tone as H.264 (with B-frames, a key frame every second) and AAC; .mp4
std::filesystem::path H264Clip();
// 4 s of video only, MPEG-4 video at `fps`; .mp4
std::filesystem::path VideoClip(int fps = kClipFps);
// 4 s, 48 kHz stereo 16-bit PCM; .wav
std::filesystem::path ToneWav();
// 4 s, 48 kHz stereo MP3 at 128 kbit/s; .mp3
std::filesystem::path Mp3Clip();
// 20 s, 160x120 at 25 fps MPEG-4 video + AAC; .mp4 (for runs that are stopped or paused)
std::filesystem::path LongClip();
// AvClip's pictures with the tone starting half a second after them (and ending with them)
std::filesystem::path LateAudioClip();
// 4 s, 320x240 MPEG-2 video + MP2 audio in MPEG-TS
std::filesystem::path TsClip();
// Three SubRip cues: 0.5-1.5 s "First line", 2.0-3.0 s "Second line", 3.2-3.9 s "Third line"
inline constexpr const char* kSrtCues =
    "1\n00:00:00,500 --> 00:00:01,500\nFirst line\n\n"
    "2\n00:00:02,000 --> 00:00:03,000\nSecond line\n\n"
    "3\n00:00:03,200 --> 00:00:03,900\nThird line\n\n";
// VideoClip's pictures with kSrtCues as a SubRip track, in Matroska
std::filesystem::path SubtitledClip();
// 4 s, 320x240 MPEG-4 video in Matroska with the chapters
//   0-1.5 s "Opening", 1.5-2.5 s "Middle", 2.5-4 s "Closing"
std::filesystem::path ChapterClip();

}  // namespace tidefin::test
