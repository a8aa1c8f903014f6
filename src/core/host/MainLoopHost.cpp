#include "MainLoopHost.h"

#include <exception>
#include <future>

namespace tidefin {

MainLoopHost::MainLoopHost() : main_(std::this_thread::get_id()) {}

MainLoopHost::~MainLoopHost() = default;

void MainLoopHost::RunOnMain(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto result = done.get_future();
  PostToMain([&fn, &done] {
    try {
      fn();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  result.get();
}

void MainLoopHost::PostToMain(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

bool MainLoopHost::RunOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  fn();
  lock.lock();
  return true;
}

void MainLoopHost::ProcessMessages() {
  if (!IsMainThread()) return;
  std::unique_lock lock(mutex_);
  // Only what is queued now: work queued by the work itself waits for the next pass.
  size_t pending = queue_.size();
  while (pending-- && RunOne(lock)) {
  }
}

void MainLoopHost::RunUntil(const std::function<bool()>& done, int poll_ms) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (RunOne(lock)) {
      lock.unlock();
      const bool finished = done();
      lock.lock();
      if (finished) return;
    }
    lock.unlock();
    if (done()) return;
    lock.lock();
    if (queue_.empty()) cv_.wait_for(lock, std::chrono::milliseconds(poll_ms));
  }
}

void MainLoopHost::Wake() { cv_.notify_all(); }

int MainLoopHost::ProcessorCount() const {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

}  // namespace tidefin
