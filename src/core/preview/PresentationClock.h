#pragma once
// The clock a front end presents preview samples by: a monotonic clock that can be paused and
// set, and that follows the sound device while sound plays (SyncTo with the position of the sound
// actually heard). Not thread-safe: use it on the presenting thread.
#include <chrono>

namespace tidefin {

class TPresentationClock {
 public:
  using Clock = std::chrono::steady_clock;

  bool Playing() const { return playing_; }
  void Play() {
    if (playing_) return;
    origin_ = Clock::now();
    playing_ = true;
  }
  void Pause() {
    if (!playing_) return;
    base_ = Now();
    playing_ = false;
  }
  // Sets the position (seconds on the preview's timeline), e.g. after a seek.
  void SetPosition(double seconds) {
    base_ = seconds;
    origin_ = Clock::now();
  }
  // Follows the sound: `seconds` is the timeline position of the sound being heard now.
  void SyncTo(double seconds) { SetPosition(seconds); }
  double Now() const {
    if (!playing_) return base_;
    return base_ + std::chrono::duration<double>(Clock::now() - origin_).count();
  }

 private:
  bool playing_ = false;
  double base_ = 0;
  Clock::time_point origin_ = Clock::now();
};

}  // namespace tidefin
