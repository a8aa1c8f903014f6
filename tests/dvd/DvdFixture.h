#pragma once
// A small video DVD made at test time: dvdauthor writes the VIDEO_TS folder from short MPEG
// program streams, genisoimage turns it into a disc image with a volume label, and lsdvd's
// listing of it is the oracle for the scan.
//
// Title 1 has four chapters, each its own picture pattern and tone (the first also carries a
// subtitle); when it ends, its commands go back to its second chapter. Title 2 has one chapter,
// and its commands play it again from the start when it ends.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tidefin::test {

struct DvdChapterSpec {
  double seconds;
  double tone_hz;
  const char* pattern;  // lavfi video source
};

inline constexpr int kDvdFps = 25;
inline constexpr double kDvdFrame = 1.0 / kDvdFps;
inline const std::vector<DvdChapterSpec> kTitle1Chapters = {
    {2.0, 330, "testsrc2"}, {3.0, 550, "smptebars"}, {1.6, 770, "rgbtestsrc"}, {2.4, 990, "yuvtestsrc"}};
inline const DvdChapterSpec kTitle2Chapter = {1.6, 220, "testsrc"};
inline constexpr const char* kDvdVolumeId = "TIDEFIN_DVD";

// A range of title 1's chapters, positions from 1.
struct RangeCase {
  int first;
  int last;
};

struct DvdFixture {
  std::filesystem::path folder;  // holds VIDEO_TS
  std::filesystem::path iso;     // the same disc as an image labelled kDvdVolumeId
};

// Made once per test run (cached in the fixture directory).
const DvdFixture& TheDvd();
// A disc of one title authored from one continuous program stream and cut into three chapters
// (kCutChapters), as discs usually are: the sound is interleaved ahead of the pictures, so the
// blocks of a chapter begin with sound from before its first picture. Its pictures carry their
// numbers (see NumberedClip.h); the sound is a 440 Hz tone.
inline const std::vector<double> kCutChapters = {4.2, 3.6, 4.2};
const DvdFixture& TheCutDisc();
// The program stream title 1's second chapter was made from.
std::filesystem::path ChapterClipFile();

// One title as lsdvd lists it.
struct LsdvdTitle {
  int index = 0;
  double length = 0;  // seconds
  int chapters = 0;
  int angles = 0;
  int audio = 0;
  int subtitles = 0;
};
struct LsdvdListing {
  std::string title;  // the disc title lsdvd shows (the volume label of an image)
  std::vector<LsdvdTitle> titles;
};
LsdvdListing RunLsdvd(const std::filesystem::path& source);

// A copy of the disc folder in `dir` (to damage it).
std::filesystem::path CopyDvdFolder(const std::filesystem::path& dir);

// Runs `action`, which must raise an exception with exactly `message`.
void ExpectFailure(const std::function<void()>& action, const char* message);

// The command-line tool.
const std::string& CliTool();

}  // namespace tidefin::test
