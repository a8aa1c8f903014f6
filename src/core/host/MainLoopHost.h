#pragma once
// A host whose main thread is the thread that created it, running queued work when it pumps its
// loop (ProcessMessages, RunUntil). The CLI's host and the tests' fake are built on it.
//
// Workers hand work to the main thread once per packet and wait for it, so the hand-over must be
// cheap: while work arrives in quick succession the main thread keeps polling for a short while
// instead of going to sleep, and a waiting worker polls for the result briefly before it sleeps.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Host.h"

namespace tidefin {

class MainLoopHost : public Host {
 public:
  MainLoopHost();
  ~MainLoopHost() override;

  void RunOnMain(const std::function<void()>& fn) override;
  void PostToMain(std::function<void()> fn) override;
  void ProcessMessages() override;
  bool IsMainThread() const override { return std::this_thread::get_id() == main_; }

  // Runs queued work on the main thread until done() holds (checked after each piece of work and
  // at least every `poll_ms`).
  void RunUntil(const std::function<bool()>& done, int poll_ms = 50) override;

  int ProcessorCount() const override;

 private:
  std::function<void()> Pop();
  // How long the main thread polls before sleeping, from the recent gaps between arrivals.
  std::chrono::nanoseconds SpinBudget() const;

  std::thread::id main_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::atomic<size_t> queued_{0};
  std::atomic<bool> sleeping_{false};
  // Smoothed gap between two pieces of work arriving, in nanoseconds.
  std::atomic<int64_t> gap_ns_{1000000000};
  std::atomic<int64_t> last_arrival_ns_{0};
};

}  // namespace tidefin
