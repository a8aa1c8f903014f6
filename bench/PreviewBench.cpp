// Plays a source through the preview source the way the desktop player does, against a sound sink
// that consumes at the real rate, and measures what a user would notice:
//   - pictures skipped because they were late (the player shows only the last due picture);
//   - the offset between the picture on screen and the sound being heard;
//   - how long a seek takes until its first picture can be shown;
//   - the CPU used while playing and while paused.
// The sink is a thread that, every 5 ms, takes exactly the sound that the elapsed wall time says a
// device would have played; the picture clock is the sound it has consumed, as in the player.
//
// usage: tidefin-preview-bench SOURCE SECONDS [FILTERS]
//   FILTERS "text" uses an overlay text (DejaVu Sans, 48 px) and a horizontal flip, the filters a
//   user adds in the wizard; anything else is used as the filter text itself.
// usage: tidefin-preview-bench SOURCE seeks KEY_GAP
//   Seeks only, paused, as a user moving the position bar: 12 seeks to spread positions ("far",
//   each timed until the picture due at its target is there, and checked to be that one), and,
//   once the source has decoded ahead as it does while a picture is shown, 12 seeks half a second
//   ahead of the picture shown, inside its key-picture interval ("near"; KEY_GAP is the source's
//   distance between key pictures in seconds).
// Prints "key value" lines for bench/preview.sh.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/AVFilter.h"
#include "preview/FFPushSource.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string FilterText(const std::string& arg) {
  if (arg != "text") return arg;
  tidefin::TOverlayTextFilter text;
  text.SetText("Tidefin preview 12:34");
  text.SetFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  text.SetFontSize(48);
  text.SetX(40);
  text.SetY(40);
  text.SetFontColor(0x00FFFF);
  text.SetBgColor(0x000000);
  tidefin::TVideoStdFilter flip;
  flip.SetHorizontalFilip(true);
  return tidefin::JoinFilterTexts(std::vector<const tidefin::TAVFilter*>{&text, &flip});
}

// Consumes sound at the wall clock's rate, like a device; the position heard is the timeline time
// of the last frame consumed.
class SoundSink {
 public:
  explicit SoundSink(tidefin::TFFPushSource& source) : source_(source) {}
  ~SoundSink() { Stop(); }

  void Start() {
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  double Heard() const { return heard_.load(); }
  bool Started() const { return started_.load(); }
  long Underruns() const { return underruns_.load(); }

 private:
  void Run() {
    const int rate = source_.AudioSampleRate();
    const int channels = source_.AudioChannels();
    const auto t0 = Clock::now();
    double consumed = 0;  // frames
    while (running_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const double due = Seconds(Clock::now() - t0) * rate - consumed;
      double left = std::floor(due);
      while (left > 0) {
        auto piece = source_.TakeAudio(static_cast<size_t>(left) * channels * sizeof(int16_t));
        if (!piece) {
          if (started_) ++underruns_;
          consumed += left;  // a device plays silence meanwhile
          break;
        }
        started_ = true;
        const double frames = static_cast<double>(piece->FrameCount());
        consumed += frames;
        left -= frames;
        heard_ = piece->stop;
      }
    }
  }

  tidefin::TFFPushSource& source_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> started_{false};
  std::atomic<double> heard_{0};
  std::atomic<long> underruns_{0};
};

struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  long signals = 0;
  void Signal() {
    std::lock_guard lock(mu);
    ++signals;
    cv.notify_all();
  }
  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, pred);
  }
};

// Seeks the paused source to `target` and times it until the picture due there can be shown;
// false when the picture that comes is not that one.
bool TimedSeek(tidefin::TFFPushSource& source, Waiter& queued, double target, double& ms) {
  const auto s0 = Clock::now();
  source.Seek(target);
  queued.WaitFor([&] { return source.PeekPictureTime().has_value(); }, std::chrono::seconds(30));
  auto picture = source.TakePicture();
  ms = 1000 * Seconds(Clock::now() - s0);
  return picture && picture->start <= target + 0.001 && picture->stop > target + 0.001;
}

// Waits until the source has decoded as far ahead as it goes (at most 10 s).
void FillUp(const tidefin::TFFPushSource& source) {
  for (int i = 0; i < 1000 && source.QueuedPictures() < tidefin::TFFPushSource::kMaxQueued && !source.AtEnd(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int SeekBench(const std::string& file, double key_gap) {
  tidefin::TFFPushSource source;
  Waiter queued;
  source.SetOnQueued([&] { queued.Signal(); });
  source.SetRGBOutput(true);
  source.Load(file);
  queued.WaitFor([&] { return source.PeekPictureTime().has_value(); }, std::chrono::seconds(10));
  source.TakePicture();
  const double duration = source.Duration();
  std::vector<double> far, near;
  int wrong = 0;
  for (int i = 0; i < 12; ++i) {
    // Spread over the source, each at a different place in its key-picture interval, and early
    // enough in it that the near seek stays inside.
    double target = std::fmod(duration * 0.37 * (i + 1), std::max(1.0, duration - 2));
    const double into = std::fmod(target, key_gap);
    const double room = std::max(0.0, key_gap - 0.6);
    target = target - into + std::fmod(into, std::max(room, 0.04));
    double ms = 0;
    wrong += !TimedSeek(source, queued, target, ms);
    far.push_back(ms);
    std::printf("far_seek %.3f %.1f\n", target, ms);
    FillUp(source);  // the queues fill while the picture is looked at, as in the player
    wrong += !TimedSeek(source, queued, target + 0.5, ms);
    near.push_back(ms);
    std::printf("near_seek %.3f %.1f\n", target + 0.5, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Paused after the seeks: once the queues are full, nothing is taken for five seconds.
  FillUp(source);
  const double pcpu0 = CpuSeconds();
  const auto pause0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double paused_cpu = (CpuSeconds() - pcpu0) / Seconds(Clock::now() - pause0);
  std::sort(far.begin(), far.end());
  std::sort(near.begin(), near.end());
  std::printf("far_seek_median_ms %.1f\n", (far[5] + far[6]) / 2);
  std::printf("far_seek_worst_ms %.1f\n", far.back());
  std::printf("near_seek_median_ms %.1f\n", (near[5] + near[6]) / 2);
  std::printf("near_seek_worst_ms %.1f\n", near.back());
  std::printf("wrong_pictures %d\n", wrong);
  std::printf("paused_cpu_percent %.2f\n", 100 * paused_cpu);
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tidefin-preview-bench SOURCE SECONDS [FILTERS]\n");
    return 2;
  }
  const std::string file = argv[1];
  if (std::string(argv[2]) == "seeks") {
    try {
      return SeekBench(file, argc > 3 ? std::stod(argv[3]) : 1.0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "preview bench: %s\n", e.what());
      return 1;
    }
  }
  const double seconds = std::stod(argv[2]);
  const std::string filters = argc > 3 ? FilterText(argv[3]) : std::string();
  try {
    tidefin::TFFPushSource source;
    Waiter queued;
    source.SetOnQueued([&] { queued.Signal(); });
    source.SetRGBOutput(true);  // the desktop player paints BGRA pictures
    if (!filters.empty()) source.SetVideoFilters(filters);

    const auto load0 = Clock::now();
    source.Load(file);
    queued.WaitFor([&] { return source.PeekPictureTime().has_value(); }, std::chrono::seconds(10));
    const double first_picture = Seconds(Clock::now() - load0);
    if (!source.HasVideo() || !source.HasAudio()) {
      std::fprintf(stderr, "the source needs video and sound\n");
      return 1;
    }
    auto first = source.TakePicture();  // shown while paused
    const double frame = first ? first->stop - first->start : 1.0 / 30;

    // ---- playing ----
    SoundSink sink(source);
    long shown = 1;
    long skipped = 0;
    long late = 0;  // shown more than one picture interval after its time
    double worst_offset = 0;
    double sum_offset = 0;
    std::vector<double> offsets;
    const double cpu0 = CpuSeconds();
    const auto play0 = Clock::now();
    sink.Start();
    while (Seconds(Clock::now() - play0) < seconds && !source.AtEnd()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(8));  // the player's tick
      if (!sink.Started()) continue;
      const double now = sink.Heard();
      std::optional<tidefin::TPreviewPicture> due;
      for (auto t = source.PeekPictureTime(); t && *t <= now; t = source.PeekPictureTime()) {
        if (due) ++skipped;
        due = source.TakePicture();
      }
      if (!due) continue;
      ++shown;
      const double offset = now - due->start;
      if (offset > frame) ++late;
      worst_offset = std::max(worst_offset, std::abs(offset));
      sum_offset += offset;
      offsets.push_back(offset);
    }
    const double play_wall = Seconds(Clock::now() - play0);
    const double play_cpu = CpuSeconds() - cpu0;
    sink.Stop();
    const double position = sink.Heard();
    std::sort(offsets.begin(), offsets.end());
    const double p99 = offsets.empty() ? 0 : offsets[offsets.size() * 99 / 100];

    // ---- paused: nothing is taken for five seconds ----
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the queues fill up
    const double pcpu0 = CpuSeconds();
    const auto pause0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double paused_cpu = (CpuSeconds() - pcpu0) / Seconds(Clock::now() - pause0);

    // ---- seeks: from the paused state to spread positions, until the first picture is there ----
    std::vector<double> seeks;
    const double duration = source.Duration();
    for (int i = 0; i < 12; ++i) {
      const double target = std::fmod(duration * 0.37 * (i + 1), std::max(1.0, duration - 2));
      const auto s0 = Clock::now();
      source.Seek(target);
      queued.WaitFor([&] { return source.PeekPictureTime().has_value(); }, std::chrono::seconds(10));
      auto picture = source.TakePicture();
      seeks.push_back(Seconds(Clock::now() - s0));
      if (!picture) seeks.back() = 99;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::sort(seeks.begin(), seeks.end());

    std::printf("filters %s\n", filters.empty() ? "-" : filters.c_str());
    std::printf("first_picture_s %.3f\n", first_picture);
    std::printf("played_s %.2f\n", play_wall);
    std::printf("position_s %.2f\n", position);
    std::printf("pictures_shown %ld\n", shown);
    std::printf("pictures_skipped %ld\n", skipped);
    std::printf("pictures_late %ld\n", late);
    std::printf("sound_underruns %ld\n", sink.Underruns());
    std::printf("av_offset_mean_ms %.1f\n", shown > 1 ? 1000 * sum_offset / (shown - 1) : 0.0);
    std::printf("av_offset_p99_ms %.1f\n", 1000 * p99);
    std::printf("av_offset_worst_ms %.1f\n", 1000 * worst_offset);
    std::printf("play_cpu_percent %.1f\n", 100 * play_cpu / play_wall);
    std::printf("play_cpu_s %.2f\n", play_cpu);
    std::printf("paused_cpu_percent %.2f\n", 100 * paused_cpu);
    std::printf("seek_median_ms %.1f\n", 1000 * seeks[seeks.size() / 2]);
    std::printf("seek_worst_ms %.1f\n", 1000 * seeks.back());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "preview bench: %s\n", e.what());
    return 1;
  }
}
