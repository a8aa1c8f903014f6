#pragma once
// A host whose main thread is the thread that created it, running queued work when it pumps its
// loop (ProcessMessages, RunUntil). The CLI's host and the tests' fake are built on it.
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
  // Wakes a RunUntil so that it checks its condition again.
  void Wake();

  int ProcessorCount() const override;

 private:
  bool RunOne(std::unique_lock<std::mutex>& lock);

  std::thread::id main_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tidefin
