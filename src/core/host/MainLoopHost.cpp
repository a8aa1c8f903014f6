#include "MainLoopHost.h"

#include <exception>

namespace tidefin {

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A plain compiler barrier, not the CPU's pause hint: under virtualisation a pause loop makes the
// hypervisor take the CPU away, which is what the short poll is meant to avoid.
inline void CpuRelax() { asm volatile("" ::: "memory"); }

// Work arriving more often than this keeps the main thread polling.
constexpr int64_t kSpinGapLimitNs = 300000;
// A waiting worker polls this long for its result before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(50);

}  // namespace

MainLoopHost::MainLoopHost() : main_(std::this_thread::get_id()) {}

MainLoopHost::~MainLoopHost() = default;

void MainLoopHost::RunOnMain(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  std::atomic<int> state{0};
  std::exception_ptr error;
  PostToMain([&fn, &state, &error] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    state.store(1, std::memory_order_release);
    state.notify_one();
  });
  const auto spin_end = Clock::now() + kWorkerSpin;
  while (state.load(std::memory_order_acquire) == 0 && Clock::now() < spin_end) CpuRelax();
  while (state.load(std::memory_order_acquire) == 0) state.wait(0, std::memory_order_acquire);
  if (error) std::rethrow_exception(error);
}

void MainLoopHost::PostToMain(std::function<void()> fn) {
  const int64_t now = NowNs();
  const int64_t previous = last_arrival_ns_.exchange(now, std::memory_order_relaxed);
  if (previous) {
    const int64_t gap = std::min<int64_t>(now - previous, 1000000000);
    const int64_t smoothed = gap_ns_.load(std::memory_order_relaxed);
    gap_ns_.store((smoothed * 7 + gap) / 8, std::memory_order_relaxed);
  }
  // The wake-up is given under the lock: once the work can be taken, the main thread may run it
  // and, if it was a run's last hand-over, end the host, so nothing here may touch the host after
  // the lock is released.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  queued_.fetch_add(1, std::memory_order_release);
  if (sleeping_.load()) cv_.notify_all();
}

std::function<void()> MainLoopHost::Pop() {
  if (queued_.load(std::memory_order_acquire) == 0) return {};
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return {};
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  queued_.fetch_sub(1, std::memory_order_relaxed);
  return fn;
}

std::chrono::nanoseconds MainLoopHost::SpinBudget() const {
  const int64_t gap = gap_ns_.load(std::memory_order_relaxed);
  if (gap > kSpinGapLimitNs) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(std::min<int64_t>(2 * gap, kSpinGapLimitNs));
}

void MainLoopHost::ProcessMessages() {
  if (!IsMainThread()) return;
  // Only what is queued now: work queued by the work itself waits for the next pass.
  size_t pending = queued_.load(std::memory_order_acquire);
  while (pending--) {
    auto fn = Pop();
    if (!fn) break;
    fn();
  }
}

void MainLoopHost::RunUntil(const std::function<bool()>& done, int poll_ms) {
  for (;;) {
    while (auto fn = Pop()) {
      fn();
      if (done()) return;
    }
    if (done()) return;
    // Poll for a while when work has been arriving quickly.
    const auto spin_end = Clock::now() + SpinBudget();
    bool arrived = false;
    while (Clock::now() < spin_end) {
      if (queued_.load(std::memory_order_acquire)) {
        arrived = true;
        break;
      }
      CpuRelax();
    }
    if (arrived) continue;
    if (done()) return;
    std::unique_lock lock(mutex_);
    if (!queue_.empty()) continue;
    sleeping_.store(true);
    cv_.wait_for(lock, std::chrono::milliseconds(poll_ms), [this] { return !queue_.empty(); });
    sleeping_.store(false);
  }
}

int MainLoopHost::ProcessorCount() const {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

}  // namespace tidefin
