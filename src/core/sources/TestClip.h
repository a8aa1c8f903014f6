#pragma once
// A synthetic clip written by our own code: the media library's test picture and a beeping tone,
// encoded into a Matroska file. It is what the command-line tool's demonstration converts, so
// that a new user can see a conversion without a file of their own. The pictures and the sound
// are made by a filter graph that this code builds; no name a user gives ever reaches it.
#include <string>

namespace tidefin {

struct TestClipShape {
  int width = 640;
  int height = 360;
  int frame_rate = 30;
  int seconds = 6;
  int tone_hz = 440;
};

// Writes the clip to `path` (a local file, replaced when it exists): MPEG-4 Part 2 video and
// FLAC sound. Throws Error with the library's message when a step fails.
void WriteTestClip(const std::string& path, const TestClipShape& shape = {});

}  // namespace tidefin
