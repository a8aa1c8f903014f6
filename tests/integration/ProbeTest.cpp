// The media probe on the files a user picks: which members it fills, which it leaves, and the
// messages of files it cannot describe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sources/AVProbe.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

fs::path AvFile() {
  return MakeFixture("probe-av.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi",
                                      "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2", "-c:v",
                                      "mpeg4", "-b:v", "300k", "-c:a", "pcm_s16le"});
}

// 16-bit stereo PCM at 44100 Hz whose header claims a byte rate of 12345.
fs::path Wav44100(const TempDir& dir) {
  const fs::path made = MakeFixture("probe-44100.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                                         "-ac", "2", "-c:a", "pcm_s16le"});
  std::string bytes = ReadFile(made);
  const uint32_t wrong = 12345;
  // In the standard 44-byte WAV header, bytes 28 to 31 hold the byte-rate field. Overwriting them
  // with 12345 in host byte order lets the audio-only test tell a bitrate computed from the
  // samples from one read out of the header.
  bytes.replace(28, 4, reinterpret_cast<const char*>(&wrong), 4);
  // The altered bytes go into the test's own directory, so the fixture file from MakeFixture keeps
  // its correct header.
  WriteFile(dir / "claims.wav", bytes);
  return dir / "claims.wav";
}

// Activating raises `message` and leaves the probe inactive.
void ExpectOpenFails(TAVProbe& p, const char* message) {
  // SetActive(true) must throw for the test to pass, and a normal return is recorded as a failure
  // named "opened". In both cases the probe must end inactive with no format context left behind.
  try {
    p.SetActive(true);
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
  EXPECT_FALSE(p.Active());
  EXPECT_EQ(p.FormatContext(), nullptr);
}

TEST(Probe, AFreshProbeIsEmpty) {
  TAVProbe p;
  EXPECT_FALSE(p.Active());
  EXPECT_EQ(p.FormatContext(), nullptr);
  EXPECT_EQ(p.InputFormat(), nullptr);
  EXPECT_FALSE(p.HasAudio());
  EXPECT_FALSE(p.HasVideo());
  EXPECT_EQ(p.VideoCodec(), "");
  EXPECT_EQ(p.AudioCodec(), "");
  // Summing the six integer members checks them with one expectation; the frame rate is a double
  // and is checked on its own.
  EXPECT_EQ(p.Width() + p.Height() + p.SampleRate() + p.Channels() + p.AudioBitrate() + p.VideoBitrate(), 0);
  EXPECT_EQ(p.FrameRate(), 0.0);
}

TEST(Probe, DescribesTheFirstVideoAndAudioStream) {
  TAVProbe p;
  p.SetFileName(AvFile().string());
  // Only SetActive(true) opens and reads the file; a file name alone leaves the probe closed.
  EXPECT_FALSE(p.Active()) << "setting the name opens nothing";
  p.SetActive(true);
  ASSERT_TRUE(p.Active());
  ASSERT_NE(p.FormatContext(), nullptr);
  EXPECT_TRUE(p.HasVideo());
  EXPECT_EQ(p.VideoCodec(), "mpeg4");
  EXPECT_EQ(p.Width(), 320);
  EXPECT_EQ(p.Height(), 240);
  EXPECT_DOUBLE_EQ(p.FrameRate(), 25.0);
  EXPECT_TRUE(p.HasAudio());
  EXPECT_EQ(p.AudioCodec(), "pcm_s16le");
  EXPECT_EQ(p.SampleRate(), 48000);
  EXPECT_EQ(p.Channels(), 2);
  // The audio bitrate is sample rate × channels × bits per sample: 48000 × 2 × 16 = 1,536,000.
  EXPECT_EQ(p.AudioBitrate(), 48000 * 2 * 16);

  // The pointer is kept so a second SetActive(true) can be shown to keep the same context rather
  // than reopen the file.
  AVFormatContext* open = p.FormatContext();
  p.SetActive(true);  // already active: nothing happens
  EXPECT_EQ(p.FormatContext(), open);
  // Deactivating releases the context, so FormatContext() returns null again.
  p.SetActive(false);
  EXPECT_FALSE(p.Active());
  EXPECT_EQ(p.FormatContext(), nullptr);
}

TEST(Probe, AudioOnlyLeavesTheVideoMembersAlone) {
  TempDir dir;
  TAVProbe p;
  p.SetFileName(Wav44100(dir).string());
  p.SetActive(true);
  ASSERT_TRUE(p.Active());
  EXPECT_TRUE(p.HasAudio());
  EXPECT_FALSE(p.HasVideo());
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.VideoCodec(), "");
  // 44100 × 2 × 16 = 1,411,200. The altered header byte rate of 12345 would give a different
  // figure, so the value must come from the stream's own parameters.
  EXPECT_EQ(p.AudioBitrate(), 1411200) << "from the samples, not the header's byte rate";
  EXPECT_EQ(p.SampleRate(), 44100);

  // A second file without video keeps the video members of the first.
  TAVProbe q;
  // q first opens the file with video so its video members get filled. Closing it and opening the
  // WAV then shows those members are not reset.
  q.SetFileName(AvFile().string());
  q.SetActive(true);
  q.SetActive(false);
  q.SetFileName(Wav44100(dir).string());
  q.SetActive(true);
  EXPECT_FALSE(q.HasVideo());
  EXPECT_EQ(q.Width(), 320);
  EXPECT_EQ(q.VideoCodec(), "mpeg4");
  // The audio bitrate, unlike the video members, is replaced by the new file's value.
  EXPECT_EQ(q.AudioBitrate(), 1411200);
}

TEST(Probe, TwoVideoStreamsDescribeTheFirst) {
  const fs::path two = MakeFixture(
      "probe-two-video.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                              "testsrc=size=160x120:rate=10:duration=1", "-map", "0", "-map", "1", "-c:v", "mpeg4"});
  TAVProbe p;
  p.SetFileName(two.string());
  p.SetActive(true);
  ASSERT_TRUE(p.Active());
  // The second video stream is 160x120 at 10 fps, so these values can only come from the first
  // one.
  EXPECT_EQ(p.Width(), 320);
  EXPECT_EQ(p.Height(), 240);
  EXPECT_DOUBLE_EQ(p.FrameRate(), 25.0);
  EXPECT_FALSE(p.HasAudio());
}

TEST(Probe, NamesWithAnyCharactersOpen) {
  TempDir dir;
  // The name mixes Chinese, Cyrillic, an accented Latin letter, a symbol and spaces, so any
  // mangling of the path on its way to the libraries would fail the open.
  const fs::path named = dir / "视频 тест ü ✓.mkv";
  fs::copy_file(AvFile(), named);
  TAVProbe p;
  p.SetFileName(named.string());
  p.SetActive(true);
  EXPECT_TRUE(p.Active());
  EXPECT_EQ(p.Width(), 320);
}

TEST(Probe, AMissingFileIsNoError) {
  TempDir dir;
  TAVProbe p;
  p.SetFileName((dir / "nothing.mp4").string());
  // A path that does not exist leaves the probe inactive without throwing, unlike the unreadable
  // file in the next test.
  EXPECT_NO_THROW(p.SetActive(true));
  EXPECT_FALSE(p.Active());
  EXPECT_FALSE(p.HasVideo());
  EXPECT_FALSE(p.HasAudio());
}

TEST(Probe, AFileTheLibrariesCannotOpen) {
  TempDir dir;
  std::string bytes(8192, '\0');
  // A fixed formula fills the bytes, so the file is the same on every run. The test expects no
  // format the libraries know to match it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 253);
  WriteFile(dir / "noise.bin", bytes);
  TAVProbe p;
  p.SetFileName((dir / "noise.bin").string());
  ExpectOpenFails(p, "Error Opening File!");
}

// The audio track's codec is renamed to one no decoder knows; the video before it is described.
TEST(Probe, AMissingDecoderIsReportedAfterTheStreamWasCounted) {
  TempDir dir;
  std::string bytes = ReadFile(AvFile());
  // A_PCM/INT/LIT is the Matroska codec ID for little-endian integer PCM. The replacement has the
  // same 13 bytes, so element sizes and offsets stay valid and only the codec becomes unknown.
  const size_t at = bytes.find("A_PCM/INT/LIT");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 13, "A_XYZ/INT/LIT");
  WriteFile(dir / "unknown-audio.mkv", bytes);
  TAVProbe p;
  p.SetFileName((dir / "unknown-audio.mkv").string());
  // Codec id 0 is the libraries' "no codec" ID. Stream 1 is the audio, since the video is stream
  // 0.
  ExpectOpenFails(p, "Unsupported codec(id=0) for input stream 1");
  // Streams examined before the failure stay recorded, so both flags are true even though opening
  // failed.
  EXPECT_TRUE(p.HasAudio());
  EXPECT_TRUE(p.HasVideo());
  EXPECT_EQ(p.VideoCodec(), "mpeg4");
}

// Three programs: a picture alone, a picture with sound, sound alone. The probe describes the
// program a conversion takes, the first with both, and lists them all.
TEST(Probe, DescribesTheProgramThatHasPictureAndSound) {
  const fs::path file = MakeFixture(
      "probe-three-programs.ts",
      {"-f", "lavfi", "-i", "color=c=red:size=640x480:rate=25:duration=1", "-f", "lavfi", "-i",
       "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
       "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=1", "-map", "0:v", "-map", "1:v", "-map",
       "2:a", "-map", "3:a", "-c:v", "mpeg2video", "-c:a", "mp2", "-program", "title=picture:st=0", "-program",
       "title=show:st=1:st=2", "-program", "title=radio:st=3", "-f", "mpegts"});
  TAVProbe p;
  p.SetFileName(file.string());
  p.SetActive(true);
  ASSERT_TRUE(p.Active());
  // 320x240 and 48000 Hz come from the streams of the "show" program (inputs 1 and 2), not from
  // the 640x480 picture that comes first in the file.
  EXPECT_EQ(p.Width(), 320);
  EXPECT_EQ(p.Height(), 240);
  EXPECT_EQ(p.SampleRate(), 48000);
  ASSERT_EQ(p.Programs().size(), 3u);
  const char* names[] = {"picture", "show", "radio"};
  const int streams[] = {1, 2, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.Programs()[i].id, static_cast<int>(i) + 1);
    EXPECT_EQ(p.Programs()[i].name, names[i]);
    EXPECT_EQ(p.Programs()[i].streams, streams[i]);
    // Only index 1 ("show") has both picture and sound, so it alone is marked chosen. It holds two
    // streams and the other programs hold one each.
    EXPECT_EQ(p.Programs()[i].chosen, i == 1);
  }
}

// A numbered picture sequence, named by its pattern as the conversion takes it.
TEST(Probe, TakesANumberedPictureSequence) {
  TempDir dir;
  // The external ffmpeg writes three numbered pictures, pic001.png to pic003.png, from the %03d
  // pattern.
  const ProcessResult made = RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                         "-frames:v", "3", (dir / "pic%03d.png").string()});
  ASSERT_TRUE(made.Ok()) << made.err;
  TAVProbe p;
  // The pattern itself, not one of the files, is given as the name.
  p.SetFileName((dir / "pic%03d.png").string());
  p.SetActive(true);
  ASSERT_TRUE(p.Active());
  EXPECT_EQ(p.VideoCodec(), "png");
  EXPECT_EQ(p.Width(), 160);
  // A pattern no picture answers to is no file.
  TAVProbe none;
  // No file answers to other%03d.png, so the open finds nothing and the probe stays inactive.
  none.SetFileName((dir / "other%03d.png").string());
  none.SetActive(true);
  EXPECT_FALSE(none.Active());
}

// A file of one program lists none.
TEST(Probe, AFileOfOneProgramListsNone) {
  TAVProbe p;
  p.SetFileName(AvFile().string());
  p.SetActive(true);
  ASSERT_TRUE(p.Active());
  EXPECT_TRUE(p.Programs().empty());
}

}  // namespace
}  // namespace tidefin::test
