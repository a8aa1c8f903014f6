/*
 * Builds the source clips for the integration tests by putting together ffmpeg command-line
 * arguments. Pictures and Tone each give one lavfi input, the kMpeg4 and kAac lists give encoder
 * options, and Join chains any of these into one list in the order given. Each clip function hands
 * a file name and that list to MakeFixture and returns the path it gets back. Order matters
 * because ffmpeg reads its options by position.
 */
#include "Clips.h"

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace tidefin::test {

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// std::to_string of a double prints six decimals, so Pictures(320, 240, 25, 4.0) asks for
// "testsrc2=size=320x240:rate=25:duration=4.000000".
Args Pictures(int width, int height, int fps, double seconds) {
  return {"-f", "lavfi", "-i",
          "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
              ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds)};
}

// "-ac 2" comes after the input, so it sets the output to stereo.
Args Tone(double seconds) {
  return {"-f",  "lavfi",
          "-i",  "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
          "-ac", "2"};
}

// Parts are appended in list order, so any input option must come in a part before the `-i` it
// belongs to.
Args Join(std::initializer_list<Args> parts) {
  Args all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A key frame every second of 25 fps pictures: a seek to a whole second lands exactly there.
const Args kMpeg4 = {"-c:v", "mpeg4", "-q:v", "3", "-g", "25"};
const Args kAac = {"-c:a", "aac", "-b:a", "128k"};

}  // namespace

fs::path AvClip() {
  return MakeFixture(
      "av.mp4", Join({Pictures(320, 240, 25, kClipSeconds), Tone(kClipSeconds), kMpeg4, kAac}));
}

fs::path H264Clip() {
  return MakeFixture("h264.mp4",
                     Join({Pictures(320, 240, 25, kClipSeconds),
                           Tone(kClipSeconds),
                           {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "25",
                            "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p"},
                           kAac}));
}

// The rate goes into the file name, so each rate gets its own fixture (fps 30 gives
// "video30.mp4"). `-g fps` keeps a key frame every second at any rate.
fs::path VideoClip(int fps) {
  return MakeFixture("video" + std::to_string(fps) + ".mp4",
                     Join({Pictures(320, 240, fps, kClipSeconds),
                           {"-c:v", "mpeg4", "-q:v", "3", "-g", std::to_string(fps)}}));
}

// -itsoffset sits before the tone's -i, so it delays only the tone by 0.5 s. The tone lasts 3.5 s,
// so it ends with the pictures at 4 s.
fs::path LateAudioClip() {
  return MakeFixture("late-audio.mp4", Join({Pictures(320, 240, 25, kClipSeconds),
                                             {"-itsoffset", "0.5"},
                                             Tone(kClipSeconds - 0.5),
                                             kMpeg4,
                                             kAac}));
}

fs::path ToneWav() {
  return MakeFixture("tone.wav", Join({Tone(kClipSeconds), {"-c:a", "pcm_s16le"}}));
}

fs::path Mp3Clip() {
  return MakeFixture("tone.mp3",
                     Join({Tone(kClipSeconds), {"-c:a", "libmp3lame", "-b:a", "128k"}}));
}

// The 20 s length is written out here rather than taken from kClipSeconds, and the pictures are
// smaller.
fs::path LongClip() {
  return MakeFixture("long.mp4", Join({Pictures(160, 120, 25, 20), Tone(20), kMpeg4, kAac}));
}

// With -g 12 at 25 fps, a key frame comes every 0.48 s.
fs::path TsClip() {
  return MakeFixture(
      "av.ts",
      Join({Pictures(320, 240, 25, kClipSeconds),
            Tone(kClipSeconds),
            {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-c:a", "mp2", "-b:a", "128k"}}));
}

fs::path SubtitledClip() {
  // The cue file is written first, because it becomes the second input (index 1).
  const fs::path cues = MakeTextFixture("cues.srt", kSrtCues);
  return MakeFixture("subtitled.mkv", Join({Pictures(320, 240, 25, kClipSeconds),
                                            {"-i", cues.string()},
                                            {"-map", "0:v", "-map", "1:s", "-c:s", "subrip"},
                                            kMpeg4}));
}

// The chapter times use a 1/1000 time base, so START=1500 means 1.5 s. "-map_chapters 1" takes the
// chapters from the second input.
fs::path ChapterClip() {
  const fs::path chapters =
      MakeTextFixture("chapters.ffmeta",
                      ";FFMETADATA1\n"
                      "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Opening\n"
                      "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=2500\ntitle=Middle\n"
                      "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=4000\ntitle=Closing\n");
  return MakeFixture("chapters.mkv",
                     Join({Pictures(320, 240, 25, kClipSeconds),
                           {"-i", chapters.string(), "-map", "0:v", "-map_chapters", "1"},
                           kMpeg4}));
}

}  // namespace tidefin::test
