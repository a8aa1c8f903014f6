#pragma once
// The conversion engine as a component: its owner fills InputFiles, OutputFiles and
// ConvertOptions, sets the event handlers and calls Convert; one worker thread per run opens the
// files and transcodes, reporting log lines (on the worker), progress, stop and completion (on
// the main thread, through the Host). Pause, Resume and Stop only change the state, which the
// worker polls once per loop iteration.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ConvertOptions.h"
#include "engine/LibraryOptions.h"
#include "host/Host.h"
#include "util/StringList.h"

namespace tidefin {

enum TAVConvertState : uint8_t { csNone, csRunning, csStopped, csPaused };

// The libraries' "no timestamp" value.
constexpr int64_t kNoPts = std::numeric_limits<int64_t>::min();

struct TPtsCorrectionContext {
  int64_t num_faulty_pts = 0;
  int64_t num_faulty_dts = 0;
  int64_t last_pts = kNoPts;
  int64_t last_dts = kNoPts;
};
void InitPtsCorrection(TPtsCorrectionContext& ctx);
// Picks the better timestamp of a decoded frame: the decoder's reordered pts, unless the dts have
// been the more monotonic of the two.
int64_t GuessCorrectPts(TPtsCorrectionContext& ctx, int64_t reordered_pts, int64_t dts);

struct TAVStreamMap {
  int file_index = 0;
  int stream_index = 0;
  int sync_file_index = 0;
  int sync_stream_index = 0;
};

class TAVConverter;
class Transcoder;
struct WorkingParams;
using TAVNotifyEvent = std::function<void(TAVConverter& sender)>;
using TAVLogEvent = std::function<void(TAVConverter& sender, int level, const std::string& log)>;

class TAVConverter {
  friend class Transcoder;

 public:
  static constexpr int kLogLevel = 24;  // warning and more severe reach OnLog
  static constexpr int64_t kNoProgressLeftTime = 362439;  // 99:99:99
  // Default shortest time between two OnProgress events of a run.
  static constexpr std::chrono::milliseconds kDefaultProgressInterval{40};

  // Loads the media libraries (errors propagate) and installs the log routing.
  explicit TAVConverter(Host* host = nullptr);
  virtual ~TAVConverter();
  TAVConverter(const TAVConverter&) = delete;
  TAVConverter& operator=(const TAVConverter&) = delete;

  // ---- properties ----
  const TAVConvertOptions& ConvertOptions() const { return options_; }
  TAVConvertOptions& ConvertOptions() { return options_; }
  void SetConvertOptions(const TAVConvertOptions& value) { options_.Assign(value); }
  const TStringList& InputFiles() const { return input_files_; }
  TStringList& InputFiles() { return input_files_; }
  void SetInputFiles(const TStringList& value) { input_files_.Assign(value); }
  const TStringList& OutputFiles() const { return output_files_; }
  TStringList& OutputFiles() { return output_files_; }
  void SetOutputFiles(const TStringList& value) { output_files_.Assign(value); }

  TAVLogEvent OnLog;
  TAVNotifyEvent OnProgress;
  TAVNotifyEvent OnComplete;
  TAVNotifyEvent OnStopped;

  double ConvertedDuration() const { return converted_duration_.load(); }
  void SetConvertedDuration(double v) { converted_duration_.store(v); }
  double Duration() const { return duration_.load(); }
  void SetDuration(double v) { duration_.store(v); }
  double Bitrate() const { return bitrate_.load(); }
  void SetBitrate(double v) { bitrate_.store(v); }
  int Progress() const;
  int64_t StartTime() const { return timer_start_.load(); }
  int64_t LastTime() const { return last_time_.load(); }
  TAVConvertState State() const { return state_.load(); }
  // Waits while the run is paused, at most `most`; true when it is no longer paused.
  bool WaitWhilePaused(std::chrono::milliseconds most);
  int64_t TargetFileSize() const { return target_file_size_.load(); }
  int64_t SourceFileSize() const { return source_file_size_.load(); }
  std::string LastErrorMessage() const;
  void SetLastErrorMessage(const std::string& v);
  // What the latest finished run left out of a source of known length that could not be read to
  // its end ("converted 2.4 s of 8.0 s: the disc could not be read past 2.4 s"); "" when nothing.
  std::string Shortfall() const;
  void SetShortfall(const std::string& v);
  // The error box's text of the latest run when an error ended it, "" otherwise. Main thread,
  // from OnComplete on.
  std::string RunFailure() const;
  Host& host() const { return host_; }
  // Shortest time between two OnProgress events; 0 hands progress over at every loop iteration
  // (once per packet).
  std::chrono::milliseconds ProgressInterval() const { return progress_interval_; }
  void SetProgressInterval(std::chrono::milliseconds v) { progress_interval_ = v; }

  // ---- operations ----
  void Convert();
  void Pause();
  void Resume();
  void Stop();
  int64_t GetLeftTime() const;
  int64_t GetUsedTime() const;
  // True from Convert until the worker has delivered OnComplete (or ended without a run).
  bool Running() const;
  // Pumps the host's main thread until the current run (if any) has ended, or until timeout_ms
  // have passed (negative: no limit). True when no run is active any more. Main thread only.
  bool WaitForCompletion(int timeout_ms = -1);

  int SetLibraryOption(const std::string& name, const std::string& value);
  void ApplyTemplateOptions(void* target, void* tmpl, int flags) const;
  const LibraryOptionTemplates& Templates() const { return *templates_; }
  int MaxFramesFor(int media_type) const;

  // The library log callback: routes a line to the converter whose worker logged it.
  static void AVLogCallback(void* context, int level, const char* format, va_list args);
  // The libraries' interrupt check for blocking reads and opens: true once the converter is being
  // destroyed.
  static int InterruptCallback(void* converter);

 protected:
  // Steps of a run, on the worker thread. Opening steps raise Error with the system's message.
  virtual void ResolveFormats();
  virtual void OpenInputFile(int index);
  virtual void OpenOutputFile(int index);
  // The transcoding itself; errors raised here end the run with the error box.
  virtual void Transcode();
  // Frees what the run opened (called on the worker before OnComplete).
  virtual void CloseFiles();

  virtual void DoLog(int level, const std::string& text);
  virtual void DoStopped();
  virtual void ShowError();
  // The error box's text for the failure of the current run.
  std::string ErrorText() const;
  virtual void DoComplete();

  // For the transcoding loop, once per iteration: hands progress to the main thread and waits,
  // waits while paused, and on a stop request raises OnStopped. Returns false when the loop must
  // end.
  bool LoopIteration();
  void DoProgress();
  void SetState(TAVConvertState s);
  // Starts the run's clock (0: not started); the time paused so far is forgotten.
  void SetTimerStart(int64_t v) {
    paused_total_.store(0);
    timer_start_.store(v);
  }
  void SetLastTime(int64_t v) { last_time_.store(v); }
  void SetTargetFileSize(int64_t v) { target_file_size_.store(v); }
  void SetSourceFileSize(int64_t v) { source_file_size_.store(v); }
  void SetErrorMsg(const std::string& v) { error_msg_ = v; }
  const std::string& ErrorMsg() const { return error_msg_; }

  const TStringList& OptNames() const { return templates_->OptNames(); }
  const std::vector<TAVStreamMap>& StreamMapTable() const { return stream_maps_; }

 private:
  struct RunState;
  void RunConversion(std::shared_ptr<RunState> run);
  void ApplyStreamMaps();
  void ApplyCodecOptions();
  void CleanupRun();
  // Adds the pause that ends now to the run's paused time.
  void EndPause();

  Host& host_;
  TAVConvertOptions options_;
  TStringList input_files_;
  TStringList output_files_;
  std::unique_ptr<LibraryOptionTemplates> templates_;
  std::vector<TAVStreamMap> stream_maps_;

  std::atomic<TAVConvertState> state_{csNone};
  std::atomic<double> converted_duration_{0};
  std::atomic<double> duration_{0};
  std::atomic<double> bitrate_{0};
  std::atomic<int64_t> timer_start_{0};
  std::atomic<int64_t> last_time_{0};
  // The run's time spent paused (microseconds), which the time used leaves out, and when the
  // present pause began (0: not paused).
  std::atomic<int64_t> paused_total_{0};
  std::atomic<int64_t> pause_began_{0};
  std::atomic<int64_t> target_file_size_{0};
  std::atomic<int64_t> source_file_size_{0};
  std::string error_msg_;
  std::string error_reason_;  // the system's or library's words for the failure, when it has them
  mutable std::mutex text_mutex_;
  std::string last_error_message_;
  std::string shortfall_;

  // Wakes a paused worker when the state changes.
  std::mutex state_mutex_;
  std::condition_variable state_changed_;

  std::unique_ptr<WorkingParams> working_;
  int64_t extra_size_ = 0;  // sum of the encoders' extradata sizes over the converter's life
  std::unique_ptr<Transcoder> transcoder_;

  std::thread thread_;
  std::shared_ptr<RunState> run_;
  bool in_complete_handler_ = false;
  std::atomic<bool> abort_{false};
  // Worker only: when progress was last handed to the main thread.
  bool progress_handed_ = false;
  std::chrono::milliseconds progress_interval_ = kDefaultProgressInterval;
  std::chrono::steady_clock::time_point last_progress_;  // the converter is being destroyed: end the run
};

// Routes the media libraries' log lines of the calling thread to a converter for as long as it
// lives: for threads that work for a run besides the run's own.
class TConverterThreadLog {
 public:
  explicit TConverterThreadLog(TAVConverter& converter);
  ~TConverterThreadLog();
  TConverterThreadLog(const TConverterThreadLog&) = delete;
  TConverterThreadLog& operator=(const TConverterThreadLog&) = delete;
};

}  // namespace tidefin
