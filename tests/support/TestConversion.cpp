/*
 * TestConversion owns a RecordingHost, a ScopedHost and a TAVConverter, and records the
 * converter's log, progress and end callbacks. Run pumps the host's messages on the test thread
 * until OnComplete arrives. The destructor stops a converter that is still running, and if the
 * worker will not end it abandons the converter and host instead of destroying them.
 * WorkerThreadsEnded compares the thread count with the count taken at construction.
 */
#include "support/TestConversion.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <system_error>

namespace tidefin::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int ProcessThreadCount() {
  std::error_code ec;
  int n = 0;
  // Counts the entries of /proc/self/task, one per thread on Linux. On a read error the count
  // stops where it is, at 0 if the folder never opened.
  for (auto it = fs::directory_iterator("/proc/self/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TestConversion::TestConversion()
    : baseline_threads_(ProcessThreadCount()),
      host_(std::make_unique<RecordingHost>()),
      scoped_host_(std::make_unique<ScopedHost>(*host_)),
      converter_(std::make_unique<TAVConverter>(host_.get())) {
  converter_->OnLog = [this](TAVConverter&, int level, const std::string& text) {
    std::lock_guard lock(log_mutex_);
    // Keeps the newest 500 lines. The mutex stops Log() from reading while a callback appends.
    if (log_.size() >= 500) log_.erase(log_.begin());
    log_.push_back(fmt::format("[{}] {}", level, text));
  };
  converter_->OnProgress = [this](TAVConverter& c) {
    ++progress_events_;
    if (on_progress) on_progress(c);
  };
  converter_->OnStopped = [this](TAVConverter&) {
    ++stops_;
    events_.push_back("stopped");
  };
  converter_->OnComplete = [this](TAVConverter&) {
    ++completions_;
    events_.push_back("complete");
  };
}

TestConversion::~TestConversion() {
  if (converter_ && converter_->Running()) {
    converter_->Stop();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Pumps the host's messages for at most 30 s, until the converter reports that it has stopped
    // running.
    host_->RunUntil([&] { return !converter_->Running() || Clock::now() >= deadline; }, 50);
    if (converter_->Running()) {
      ADD_FAILURE() << "the conversion was still running when its test ended\n" << Describe();
      Abandon();
    }
  }
  // converter_ is destroyed while scoped_host_ still exists. After Abandon, converter_ is null and
  // only the scope is ended.
  converter_.reset();
  scoped_host_.reset();
}

// Afterwards converter_ and host_ are null, so Errors and Warnings return empty lists and
// WorkerThreadsEnded returns false.
void TestConversion::Abandon() {
  // The worker may still call into the converter and the host: both stay alive, unowned.
  (void)converter_.release();
  (void)host_.release();
}

TestConversion& TestConversion::Input(const fs::path& path) {
  converter_->InputFiles().Add(path.string());
  return *this;
}

TestConversion& TestConversion::Output(const fs::path& path) {
  converter_->OutputFiles().Add(path.string());
  return *this;
}

bool TestConversion::Run(std::chrono::seconds timeout) {
  // Comparing with the count taken before this call lets one object run several conversions in
  // turn.
  const int before = completions_;
  converter_->Convert();
  auto deadline = Clock::now() + timeout;
  host_->RunUntil(
      [&] {
        // while_waiting is called on every pumping round until OnComplete arrives.
        if (completions_ == before && while_waiting) while_waiting(*converter_);
        return completions_ > before || Clock::now() >= deadline;
      },
      50);
  if (completions_ > before) return true;

  ADD_FAILURE() << "no OnComplete within " << timeout.count() << " s\n" << Describe();
  // After Stop the wait is again for OnComplete, not OnStopped. Run still returns false even if
  // OnComplete then arrives.
  converter_->Stop();
  deadline = Clock::now() + std::chrono::seconds(15);
  host_->RunUntil([&] { return completions_ > before || Clock::now() >= deadline; }, 50);
  if (completions_ == before) {
    ADD_FAILURE() << "the worker did not end after Stop either; abandoning it";
    Abandon();
  }
  return false;
}

bool TestConversion::WorkerThreadsEnded(std::chrono::seconds timeout) {
  if (!host_) return false;
#ifdef __SANITIZE_THREAD__
  // The thread sanitizer starts a background thread of its own with the first thread created.
  const int allowed = baseline_threads_ + 1;
#else
  const int allowed = baseline_threads_;
#endif
  const auto deadline = Clock::now() + timeout;
  host_->RunUntil([&] { return ProcessThreadCount() <= allowed || Clock::now() >= deadline; }, 20);
  // Handles messages still queued once the threads are gone, before the final count.
  host_->ProcessMessages();
  return ProcessThreadCount() <= allowed;
}

std::vector<std::string> TestConversion::Errors() const {
  return host_ ? host_->Errors() : std::vector<std::string>{};
}

std::vector<std::string> TestConversion::Warnings() const {
  return host_ ? host_->Warnings() : std::vector<std::string>{};
}

std::vector<std::string> TestConversion::Log() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::string TestConversion::Describe() const {
  std::ostringstream os;
  os << "progress events: " << progress_events_ << ", events:";
  for (const auto& e : events_) os << " " << e;
  if (events_.empty()) os << " none";
  os << "\nerror boxes:";
  const auto errors = Errors();
  for (const auto& e : errors) os << "\n  " << e;
  if (errors.empty()) os << " none";
  const auto log = Log();
  os << "\nlast library log lines:";
  for (size_t i = log.size() > 20 ? log.size() - 20 : 0; i < log.size(); ++i)
    os << "\n  " << log[i];
  if (log.empty()) os << " none";
  return os.str();
}

}  // namespace tidefin::test
