// The capture inputs: "wavcap" records from a PulseAudio server of the test's own (a null sink
// playing a tone, recorded through its monitor), "bmpcap" reads a picture of the process as the
// program draws into it; and `tidefin-cli record` makes a file from the test server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "Pictures.h"
#include "media/CaptureInputs.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

extern char** environ;

using namespace tidefin;
using namespace tidefin::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A program running in the background until it is stopped (or the object goes).
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), env.data()) != 0) pid_ = -1;
  }
  ~Background() { Stop(); }
  bool Running() const { return pid_ > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A PulseAudio server of the test's own: no hardware, a null sink that is the default output and
// whose monitor is the default input. Clients of this process and of its children find it through
// PULSE_SERVER.
class PulseServer {
 public:
  PulseServer() {
    const fs::path script = dir_.Path() / "server.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix socket=" << Socket().string()
                          << " auth-anonymous=1\n"
                          << "load-module module-null-sink sink_name=tidefin_null rate=48000 channels=2\n"
                          << "set-default-sink tidefin_null\nset-default-source tidefin_null.monitor\n";
    const std::string home = dir_.Path().string();
    server_ = std::make_unique<Background>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--log-target=stderr", "--log-level=error", "-F", script.string()},
        std::vector<std::string>{"HOME=" + home, "PULSE_RUNTIME_PATH=" + home + "/run",
                                 "PULSE_STATE_PATH=" + home + "/state"});
    setenv("PULSE_SERVER", ("unix:" + Socket().string()).c_str(), 1);
    for (int i = 0; i < 100 && !RunProcess({"pactl", "info"}, std::chrono::seconds(5)).Ok(); ++i)
      std::this_thread::sleep_for(100ms);
  }
  ~PulseServer() {
    StopTone();
    server_->Stop();
    unsetenv("PULSE_SERVER");
  }
  bool Ready() const { return RunProcess({"pactl", "info"}, std::chrono::seconds(5)).Ok(); }
  // Plays a 1 kHz tone into the null sink for `seconds`.
  void PlayTone(double seconds) {
    const fs::path tone = dir_.Path() / "tone.wav";
    RunProcess({FfmpegTool(), "-v", "error", "-y", "-f", "lavfi", "-i",
                "sine=frequency=1000:duration=" + std::to_string(seconds), "-ac", "2", "-ar", "48000",
                tone.string()});
    tone_ = std::make_unique<Background>(std::vector<std::string>{"paplay", tone.string()});
    std::this_thread::sleep_for(300ms);  // the stream reaches the sink
  }
  void StopTone() { tone_.reset(); }
  void StopServer() { server_->Stop(); }

 private:
  fs::path Socket() const { return dir_.Path() / "native"; }
  TempDir dir_;
  std::unique_ptr<Background> server_;
  std::unique_ptr<Background> tone_;
};

struct FormatContextClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;

// Opens one of our capture inputs with the given open parameters; the error code on failure.
int OpenCapture(InputPtr& out, const char* format, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& params) {
  AVDictionary* dict = nullptr;
  for (const auto& [k, v] : params) av_dict_set(&dict, k.c_str(), v.c_str(), 0);
  AVFormatContext* ic = nullptr;
  const int ret = avformat_open_input(&ic, name.c_str(), FindCaptureFormat(format), &dict);
  av_dict_free(&dict);
  if (ret >= 0) out.reset(ic);
  return ret;
}

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Packets read until `seconds` of sound (of `bytes_per_second`) have come, with their times.
struct Recording {
  std::vector<int16_t> samples;
  std::vector<std::pair<int64_t, int>> packets;  // pts, bytes
};
Recording ReadSound(AVFormatContext* ic, double seconds, int bytes_per_second) {
  Recording r;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  while (r.samples.size() * 2 < seconds * bytes_per_second) {
    if (av_read_frame(ic, pkt.get()) < 0) break;
    r.packets.emplace_back(pkt->pts, pkt->size);
    const auto* data = reinterpret_cast<const int16_t*>(pkt->data);
    r.samples.insert(r.samples.end(), data, data + pkt->size / 2);
    av_packet_unref(pkt.get());
  }
  return r;
}

// Frequency of the first of `channels` interleaved channels, from its rising zero crossings.
double Frequency(const std::vector<int16_t>& samples, int channels, int rate) {
  int crossings = 0;
  int first = -1, last = -1;
  for (size_t i = static_cast<size_t>(channels); i < samples.size(); i += static_cast<size_t>(channels)) {
    if (samples[i - static_cast<size_t>(channels)] < 0 && samples[i] >= 0) {
      const int at = static_cast<int>(i) / channels;
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(rate) / (last - first) : 0;
}

}  // namespace

// Two seconds of the tone through the monitor: the rate and channels asked for, the tone's pitch,
// timestamps that advance with the samples; a second recording is refused while the first runs,
// and opening without a rate or channel count fails with -1.
TEST(WaveCapture, RecordsTheToneOfTheDefaultInput) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.PlayTone(10);

  InputPtr none;
  EXPECT_EQ(OpenCapture(none, "wavcap", "default", {}), -1);
  EXPECT_EQ(OpenCapture(none, "wavcap", "default", {{"sample_rate", "48000"}}), -1);

  InputPtr ic;
  ASSERT_GE(OpenCapture(ic, "wavcap", "default", {{"sample_rate", "48000"}, {"channels", "2"}}), 0);
  ASSERT_EQ(ic->nb_streams, 1u);
  const AVCodecParameters* par = ic->streams[0]->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(par->sample_rate, 48000);
  EXPECT_EQ(par->ch_layout.nb_channels, 2);

  InputPtr second;
  EXPECT_EQ(OpenCapture(second, "wavcap", "default", {{"sample_rate", "48000"}, {"channels", "2"}}), AVERROR(EIO));

  const Recording r = ReadSound(ic.get(), 2.0, 48000 * 4);
  ASSERT_GE(r.samples.size(), size_t{2 * 48000 * 2});
  EXPECT_NEAR(Frequency(r.samples, 2, 48000), 1000.0, 20.0);
  // Each packet starts where the sound before it ended (the capture's clock against the samples).
  const int64_t first = r.packets.front().first;
  int64_t samples_before = 0;
  for (const auto& [pts, bytes] : r.packets) {
    EXPECT_NEAR(static_cast<double>(pts - first), samples_before * 1e6 / 48000, 150000.0);
    samples_before += bytes / 4;
  }
  EXPECT_NEAR(static_cast<double>(r.packets.back().first - first), (samples_before - r.packets.back().second / 4) * 1e6 / 48000,
              150000.0);

  // Closed, the sound input is free again.
  ic.reset();
  InputPtr again;
  EXPECT_GE(OpenCapture(again, "wavcap", "default", {{"sample_rate", "44100"}, {"channels", "1"}}), 0);
}

// When the server goes away, what was recorded still comes out, then the input ends: no hang.
TEST(WaveCapture, EndsWithWhatWasCollectedWhenTheServerStops) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.PlayTone(10);
  InputPtr ic;
  ASSERT_GE(OpenCapture(ic, "wavcap", "default", {{"sample_rate", "48000"}, {"channels", "2"}}), 0);
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  ASSERT_GE(av_read_frame(ic.get(), pkt.get()), 0);
  av_packet_unref(pkt.get());
  std::this_thread::sleep_for(500ms);
  pulse.StopServer();
  int64_t bytes = 0;
  int ret = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((ret = av_read_frame(ic.get(), pkt.get())) >= 0 && std::chrono::steady_clock::now() < deadline) {
    bytes += pkt->size;
    av_packet_unref(pkt.get());
  }
  EXPECT_EQ(ret, AVERROR_EOF);
  EXPECT_GT(bytes, 48000 * 4 / 4) << "the half second before the stop";
}

// Without a sound server the open fails at once with the server's words.
TEST(WaveCapture, WithoutAServerFailsAtOnce) {
  TempDir dir;
  setenv("PULSE_SERVER", ("unix:" + (dir.Path() / "nobody").string()).c_str(), 1);
  InputPtr ic;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenCapture(ic, "wavcap", "default", {{"sample_rate", "44100"}, {"channels", "1"}}), AVERROR(EIO));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  unsetenv("PULSE_SERVER");
}

namespace {

class UnreadableBitmap : public TBitmap {
 public:
  using TBitmap::TBitmap;
  bool PlainPixels() const override { return false; }
};

void Fill(TBitmap& bitmap, uint8_t value) {
  bitmap.Paint([value](uint8_t* pixels, size_t size) { std::fill(pixels, pixels + size, value); });
}

}  // namespace

// A 32-bit picture gives packets of width × height × 4 bytes with what it shows at each read; a
// picture that cannot be read as plain pixels is refused with -4; a number that names no live
// picture fails cleanly.
TEST(BitmapCapture, ReadsThePictureAsItIsNow) {
  auto bitmap = std::make_shared<TBitmap>(64, 48, 32);
  const int id = RegisterBitmap(bitmap);
  InputPtr ic;
  ASSERT_GE(OpenCapture(ic, "bmpcap", std::to_string(id), {{"framerate", "25"}}), 0);
  const AVCodecParameters* par = ic->streams[0]->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_RAWVIDEO);
  EXPECT_EQ(par->width, 64);
  EXPECT_EQ(par->height, 48);
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  Fill(*bitmap, 10);
  ASSERT_GE(av_read_frame(ic.get(), pkt.get()), 0);
  EXPECT_EQ(pkt->size, 64 * 48 * 4);
  EXPECT_EQ(pkt->data[100], 10);
  const int64_t first = pkt->pts;
  av_packet_unref(pkt.get());
  Fill(*bitmap, 200);
  ASSERT_GE(av_read_frame(ic.get(), pkt.get()), 0);
  EXPECT_EQ(pkt->data[100], 200);
  EXPECT_GE(pkt->pts - first, 30000) << "paced at 25 pictures a second";
  av_packet_unref(pkt.get());

  auto unreadable = std::make_shared<UnreadableBitmap>(64, 48, 32);
  InputPtr refused;
  EXPECT_EQ(OpenCapture(refused, "bmpcap", std::to_string(RegisterBitmap(unreadable)), {}), -4);
  for (const std::string& name : {std::to_string(id + 1000), std::string("abc"), std::string("")})
    EXPECT_EQ(OpenCapture(refused, "bmpcap", name, {}), AVERROR(ENOENT)) << name;
  // Its owner lets it go: the number names nothing any more, and a running capture ends.
  bitmap.reset();
  EXPECT_EQ(OpenCapture(refused, "bmpcap", std::to_string(id), {}), AVERROR(ENOENT));
  EXPECT_EQ(av_read_frame(ic.get(), pkt.get()), AVERROR_EOF);
}

// Drawing into the picture while a conversion captures it changes the converted pictures.
TEST(BitmapCapture, DrawingShowsInTheConvertedPictures) {
  TempDir dir;
  auto bitmap = std::make_shared<TBitmap>(160, 120, 32);
  Fill(*bitmap, 0);
  const int id = RegisterBitmap(bitmap);
  TestConversion run;
  run.Input(std::to_string(id)).Output(dir.Path() / "drawn.mkv");
  run.Options().SetInputFormat("bmpcap");
  run.Options().VideoOptions().FrameRate().Setnum(10);
  run.Options().VideoOptions().FrameRate().Setden(1);
  run.Options().VideoOptions().SetFrameRateSet(true);
  run.Options().VideoOptions().SetEncoderVideoCodecName("ffv1");
  run.Options().SetRecordingTime(2000000);
  std::thread painter([&] {
    std::this_thread::sleep_for(1s);
    Fill(*bitmap, 255);
  });
  const bool ran = run.Run();
  painter.join();
  ASSERT_TRUE(ran) << run.Describe();
  const MediaInfo info = Probe(dir.Path() / "drawn.mkv");
  ASSERT_TRUE(info.duration) << info.Summary();
  EXPECT_NEAR(*info.duration, 2.0, 0.3);
  EXPECT_LT(PictureAt(dir.Path() / "drawn.mkv", 0.1).Y(80, 60), 40);
  EXPECT_GT(PictureAt(dir.Path() / "drawn.mkv", 1.8).Y(80, 60), 200);
}

// `record` makes a playable MP3 of the length asked for from the default input.
TEST(RecordCommand, MakesAnMp3OfTheLengthAskedFor) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.PlayTone(10);
  TempDir dir;
  const fs::path out = dir.Path() / "voice.mp3";
  const ProcessResult r =
      RunProcess({TIDEFIN_CLI_PATH, "record", "--seconds", "2", out.string()}, std::chrono::seconds(60));
  ASSERT_TRUE(r.Ok()) << r.err;
  const MediaInfo info = Probe(out);
  ASSERT_TRUE(info.First("audio")) << info.Summary();
  EXPECT_EQ(info.First("audio")->codec_name, "mp3");
  ASSERT_TRUE(info.duration);
  EXPECT_NEAR(*info.duration, 2.0, 0.25);
  // It decodes to its end without errors.
  const ProcessResult decode = RunProcess({FfmpegTool(), "-v", "error", "-i", out.string(), "-f", "null", "-"});
  EXPECT_TRUE(decode.Ok() && decode.err.empty()) << decode.err;
}
