#pragma once
// One conversion through the core, driven the way a front end drives it: the test thread is the
// main thread of a recording host, the converter's events are counted and logged, and every wait
// ends at a time limit instead of hanging the test.
//
//   TestConversion run;
//   run.Input(src).Output(dir / "out.mp4");
//   run.Options().VideoOptions().SetEncoderVideoCodecName("mpeg4");
//   ASSERT_TRUE(run.Run()) << run.Describe();
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "host/RecordingHost.h"
#include "support/Process.h"

namespace tidefin::test {

// Threads of this process (entries of /proc/self/task).
int ProcessThreadCount();

class TestConversion {
 public:
  TestConversion();
  ~TestConversion();
  TestConversion(const TestConversion&) = delete;
  TestConversion& operator=(const TestConversion&) = delete;

  TestConversion& Input(const std::filesystem::path& path);
  TestConversion& Output(const std::filesystem::path& path);
  TAVConverter& Converter() { return *converter_; }
  TAVConvertOptions& Options() { return converter_->ConvertOptions(); }
  RecordingHost& Host() { return *host_; }

  // Called on the main thread from OnProgress, after it has been counted.
  std::function<void(TAVConverter&)> on_progress;
  // Called on the main thread every time the wait checks whether the run has ended (after each
  // piece of main-thread work, and at least every 50 ms).
  std::function<void(TAVConverter&)> while_waiting;

  // Convert, then run the main thread until OnComplete has arrived. False (with a test failure)
  // when it does not arrive in time; then the run is stopped, and a worker that still does not
  // end is abandoned so that the test can finish.
  bool Run(std::chrono::seconds timeout = kCommandTimeout);

  // Whether the process is back to the threads it had before the converter existed (waits up to
  // `timeout` for them to end while serving the main thread).
  bool WorkerThreadsEnded(std::chrono::seconds timeout = std::chrono::seconds(10));

  int Completions() const { return completions_; }
  int Stops() const { return stops_; }
  int ProgressEvents() const { return progress_events_; }
  // "stopped" and "complete" in the order they arrived.
  const std::vector<std::string>& Events() const { return events_; }
  std::vector<std::string> Errors() const;
  std::vector<std::string> Warnings() const;
  std::vector<std::string> Log() const;
  // Events, boxes and the last log lines, for failure messages.
  std::string Describe() const;

 private:
  void Abandon();

  int baseline_threads_;
  std::unique_ptr<RecordingHost> host_;
  std::unique_ptr<ScopedHost> scoped_host_;
  std::unique_ptr<TAVConverter> converter_;

  int completions_ = 0;
  int stops_ = 0;
  int progress_events_ = 0;
  std::vector<std::string> events_;
  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace tidefin::test
