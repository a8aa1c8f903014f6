#include "AVConverter.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <shared_mutex>
#include <unordered_map>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/time.h>
}

#include "engine/FilesRead.h"
#include "engine/OptionValueCheck.h"
#include "engine/Transcoder.h"
#include "media/AvLib.h"
#include "util/Error.h"
#include "util/SameFile.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Workers that are running, by thread, for routing the libraries' log lines. Never destroyed: a
// worker that outlives main (a conversion still ending while the program exits) may still remove
// itself after the static objects are gone.
struct WorkerRegistry {
  std::shared_mutex mutex;
  std::unordered_map<std::thread::id, TAVConverter*> threads;
};
WorkerRegistry& Workers() {
  alignas(WorkerRegistry) static unsigned char storage[sizeof(WorkerRegistry)];
  static WorkerRegistry* registry = ::new (storage) WorkerRegistry();
  return *registry;
}

void RegisterWorker(TAVConverter* c) {
  WorkerRegistry& w = Workers();
  std::unique_lock lock(w.mutex);
  w.threads[std::this_thread::get_id()] = c;
}

void UnregisterWorker() {
  WorkerRegistry& w = Workers();
  std::unique_lock lock(w.mutex);
  w.threads.erase(std::this_thread::get_id());
}

TAVConverter* WorkerConverter() {
  WorkerRegistry& w = Workers();
  std::shared_lock lock(w.mutex);
  auto it = w.threads.find(std::this_thread::get_id());
  return it == w.threads.end() ? nullptr : it->second;
}

int StrToInt(const std::string& text) {
  const std::string t = Trim(text);
  int v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw Error(fmt::format("'{}' is not a valid integer value", text));
  return v;
}

}  // namespace

// ---- timestamp correction ----

void InitPtsCorrection(TPtsCorrectionContext& ctx) {
  ctx.num_faulty_pts = ctx.num_faulty_dts = 0;
  ctx.last_pts = ctx.last_dts = kNoPts;
}

int64_t GuessCorrectPts(TPtsCorrectionContext& ctx, int64_t reordered_pts, int64_t dts) {
  if (dts != kNoPts) {
    if (dts <= ctx.last_dts) ctx.num_faulty_dts++;
    ctx.last_dts = dts;
  }
  if (reordered_pts != kNoPts) {
    if (reordered_pts <= ctx.last_pts) ctx.num_faulty_pts++;
    ctx.last_pts = reordered_pts;
  }
  if (ctx.num_faulty_dts < ctx.num_faulty_pts && dts != kNoPts) return dts;
  return reordered_pts != kNoPts ? reordered_pts : dts;
}

// ---- the component ----

struct TAVConverter::RunState {
  std::atomic<bool> completed{false};  // set on the main thread as OnComplete is delivered
  bool converter_destroyed = false;    // the OnComplete handler destroyed the converter
  std::string failure;                 // the error box's text when the run failed
};

TAVConverter::TAVConverter(Host* host) : host_(host ? *host : CurrentHost()) {
  LoadAVLibs();
  InstallLogCallback(&TAVConverter::AVLogCallback);
  templates_ = std::make_unique<LibraryOptionTemplates>(options_.SwsFlags());
  working_ = std::make_unique<WorkingParams>();
}

TAVConverter::~TAVConverter() {
  if (Running()) {
    // The owner should not destroy a converter during a run; end the run cleanly if it does.
    abort_.store(true);
    Stop();
    WaitForCompletion();
  }
  if (thread_.joinable()) {
    if (in_complete_handler_)
      thread_.detach();  // its worker waits for the OnComplete handler we are inside of
    else
      thread_.join();
  }
  if (run_) run_->converter_destroyed = true;
}

std::string TAVConverter::LastErrorMessage() const {
  std::lock_guard lock(text_mutex_);
  return last_error_message_;
}

void TAVConverter::SetLastErrorMessage(const std::string& v) {
  std::lock_guard lock(text_mutex_);
  last_error_message_ = v;
}

std::string TAVConverter::Shortfall() const {
  std::lock_guard lock(text_mutex_);
  return shortfall_;
}

void TAVConverter::SetShortfall(const std::string& v) {
  std::lock_guard lock(text_mutex_);
  shortfall_ = v;
}

void TAVConverter::SetState(TAVConvertState s) {
  {
    std::lock_guard lock(state_mutex_);
    state_.store(s);
  }
  state_changed_.notify_all();
}

bool TAVConverter::WaitWhilePaused(std::chrono::milliseconds most) {
  std::unique_lock lock(state_mutex_);
  return state_changed_.wait_for(lock, most, [this] { return state_.load() != csPaused; });
}

TConverterThreadLog::TConverterThreadLog(TAVConverter& converter) { RegisterWorker(&converter); }
TConverterThreadLog::~TConverterThreadLog() { UnregisterWorker(); }

void TAVConverter::Pause() {
  if (state_.load() != csRunning) return;
  pause_began_.store(av_gettime());
  SetState(csPaused);
}

void TAVConverter::EndPause() {
  const int64_t began = pause_began_.exchange(0);
  if (began == 0) return;
  const int64_t start = StartTime();
  if (start == 0) return;  // paused before the run's clock started: nothing to leave out
  const int64_t now = av_gettime();
  paused_total_.fetch_add(now - std::max(began, start));
  // The time used counts on from the resume, not from the last figure taken before the pause.
  if (LastTime() != 0) SetLastTime(now);
}

void TAVConverter::Resume() {
  if (state_.load() != csPaused) return;
  EndPause();
  SetState(csRunning);
}

void TAVConverter::Stop() {
  const auto s = state_.load();
  if (s != csRunning && s != csPaused) return;
  EndPause();
  SetState(csStopped);
}

bool TAVConverter::Running() const { return run_ && !run_->completed.load(); }

bool TAVConverter::WaitForCompletion(int timeout_ms) {
  if (!Running()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  host_.RunUntil([&] { return !Running() || (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline); });
  return !Running();
}

int TAVConverter::InterruptCallback(void* converter) {
  return static_cast<TAVConverter*>(converter)->abort_.load() ? 1 : 0;
}

void TAVConverter::Convert() {
  if (Running()) return;  // one run at a time
  if (thread_.joinable()) {
    if (in_complete_handler_)
      thread_.detach();
    else
      thread_.join();
  }
  // A window longer than any time a source can reach has no end. Settled here, on the owner's
  // thread: once the run starts, the owner reads the options (progress) while the run reads them.
  if (options_.RecordingTime() > kLatestTime) options_.SetRecordingTime(kInt64Max);
  run_ = std::make_shared<RunState>();
  SetShortfall("");
  abort_.store(false);
  progress_handed_ = false;
  thread_ = std::thread([this, run = run_] { RunConversion(run); });
}

int TAVConverter::Progress() const {
  const double d = Duration();
  const double s = static_cast<double>(options_.StartTime());
  const double r = static_cast<double>(options_.RecordingTime());
  const double c = ConvertedDuration();
  double percent;
  if (s <= 0 && d * 1000000.0 <= r) {
    percent = d > 0 ? c / d * 100.0 : 0.0;
  } else {
    const double span = std::min(r, static_cast<double>(RoundHalfEven(d * 1000000.0)) - s);
    percent = c * 100.0 * 1000000.0 / span;  // a zero span gives an infinity, shown as 0
  }
  const int64_t p = RoundHalfEven(percent);
  return static_cast<int>(Clamp<int64_t>(p, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int64_t TAVConverter::GetUsedTime() const {
  if (StartTime() == 0 || LastTime() == 0) return 0;
  return std::max<int64_t>(0, LastTime() - StartTime() - paused_total_.load()) / 1000000;
}

int64_t TAVConverter::GetLeftTime() const {
  const int p = Progress();
  if (p <= 0) return kNoProgressLeftTime;
  return GetUsedTime() * (100 - p) / p;
}

int TAVConverter::SetLibraryOption(const std::string& name, const std::string& value) {
  return templates_->SetLibraryOption(name, value);
}

void TAVConverter::ApplyTemplateOptions(void* target, void* tmpl, int flags) const {
  templates_->ApplyTemplateOptions(target, tmpl, flags);
}

int TAVConverter::MaxFramesFor(int media_type) const {
  switch (media_type) {
    case AVMEDIA_TYPE_VIDEO: return options_.VideoOptions().MaxFrames();
    case AVMEDIA_TYPE_AUDIO: return options_.AudioOptions().MaxFrames();
    case AVMEDIA_TYPE_DATA: return options_.MaxDataFrames();
    case AVMEDIA_TYPE_SUBTITLE: return kIntMax;
    default: FailAssertion("engine/AVConverter", fmt::format("media type {} has no frame limit", media_type));
  }
}

void TAVConverter::AVLogCallback(void*, int level, const char* format, va_list args) {
  try {
    char buffer[1025] = {};
    std::vsnprintf(buffer, sizeof buffer, format, args);  // at most 1024 characters
    TAVConverter* c = WorkerConverter();
    if (!c || level > kLogLevel) return;
    const std::string text(buffer);
    c->SetLastErrorMessage(text);
    c->DoLog(level, text);
  } catch (...) {
    // A log line must never disturb the run that produced it.
  }
}

void TAVConverter::DoLog(int level, const std::string& text) {
  if (OnLog) OnLog(*this, level, text);
}

void TAVConverter::DoStopped() {
  if (OnStopped) OnStopped(*this);
}

std::string TAVConverter::ErrorText() const {
  // A failure that carries its reason shows it; otherwise the library's last log line follows.
  if (!error_reason_.empty()) return fmt::format("{}: {}", error_msg_, error_reason_);
  return fmt::format("{}:{}", error_msg_, LastErrorMessage());
}

void TAVConverter::ShowError() { host_.ShowErrorBox(ErrorText()); }

std::string TAVConverter::RunFailure() const { return run_ ? run_->failure : std::string(); }

void TAVConverter::DoProgress() {
  host_.ProcessMessages();
  if (!OnProgress) return;
  try {
    OnProgress(*this);
  } catch (const std::exception& e) {
    host_.ShowErrorBox(e.what());
  }
}

void TAVConverter::DoComplete() {
  host_.ProcessMessages();
  if (!OnComplete) return;
  // The handler may restart the converter or destroy it.
  const auto run = run_;
  in_complete_handler_ = true;
  try {
    OnComplete(*this);
  } catch (...) {
  }
  if (!run || !run->converter_destroyed) in_complete_handler_ = false;
}

bool TAVConverter::LoopIteration() {
  // Progress is handed to the main thread, which runs OnProgress while the worker waits, at most
  // every ProgressInterval: once per packet would make every running conversion queue up on the
  // one main thread.
  const auto now = std::chrono::steady_clock::now();
  if (!progress_handed_ || now - last_progress_ >= progress_interval_) {
    progress_handed_ = true;
    last_progress_ = now;
    host_.RunOnMain([this] { DoProgress(); });
  }
  while (state_.load() == csPaused) {
    host_.RunOnMain([this] { host_.ProcessMessages(); });
    // Sleep until Resume or Stop (or a while), instead of spinning on the main thread.
    std::unique_lock lock(state_mutex_);
    state_changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return state_.load() != csPaused; });
  }
  if (state_.load() == csStopped || abort_.load()) {
    host_.RunOnMain([this] {
      try {
        DoStopped();
      } catch (const std::exception& e) {
        host_.ShowErrorBox(e.what());
      }
    });
    return false;
  }
  return true;
}

void TAVConverter::ApplyStreamMaps() {
  stream_maps_.clear();
  const TStringList& maps = options_.StreamMaps();
  for (size_t i = 0; i < maps.Count(); ++i) {
    TAVStreamMap m;
    m.file_index = StrToInt(maps.Name(i));
    m.stream_index = StrToInt(maps.ValueFromIndex(i));
    m.sync_file_index = m.file_index;
    m.sync_stream_index = m.stream_index;
    stream_maps_.push_back(m);
  }
}

void TAVConverter::ApplyCodecOptions() {
  const TStringList& lines = options_.CodecOptions();
  for (size_t i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      SetLibraryOption(line, "");
    } else {
      SetLibraryOption(line.substr(0, eq), line.substr(eq + 1));
    }
  }
}

void TAVConverter::RunConversion(std::shared_ptr<RunState> run) {
  bool opened = false;
  bool failed = false;
  auto fail = [this, &failed, &run](const std::exception& e) {
    failed = true;
    error_msg_ = e.what();
    const auto* error = dynamic_cast<const Error*>(&e);
    error_reason_ = error ? error->Reason() : std::string();
    run->failure = ErrorText();
    try {
      host_.RunOnMain([this] { ShowError(); });
    } catch (...) {
    }
  };
  try {
    if (input_files_.Empty()) throw Error("No input file");
    // Values no conversion can work with are refused before anything is opened.
    RefuseValuesThatCannotWork(options_);
    // Writing over a file the run reads (a source, a disc's file, a logo, a subtitle or font file,
    // the two-pass statistics) would destroy it before or while it is read: refused before
    // anything is opened.
    const std::vector<FileRead> read = FilesARunReads(input_files_, options_);
    for (const std::string& out : output_files_)
      for (const FileRead& in : read)
        if (IsSameFile(in.path, out))
          throw Error(fmt::format("The output file {} is {} {}; choose another output file", out,
                                  in.role, in.path));
    // Thread names are limited to 15 characters: keep the end of the source's name.
    std::string name = input_files_[0];
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() > 15) name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    RegisterWorker(this);

    transcoder_ = std::make_unique<Transcoder>(*this, *working_);
    ApplyStreamMaps();
    if (options_.AudioOptions().Bitrate() != 0)
      SetLibraryOption("ab", std::to_string(options_.AudioOptions().Bitrate()));
    if (options_.VideoOptions().Bitrate() != 0)
      SetLibraryOption("b", std::to_string(options_.VideoOptions().Bitrate()));
    ApplyCodecOptions();
    ResolveFormats();
    for (size_t i = 0; i < input_files_.Count(); ++i) OpenInputFile(static_cast<int>(i));
    for (size_t i = 0; i < output_files_.Count(); ++i) OpenOutputFile(static_cast<int>(i));
    opened = true;
  } catch (const std::exception& e) {
    // A run that cannot open its files is reported like one that fails while transcoding, so
    // that every Convert ends with exactly one OnComplete.
    fail(e);
  }
  if (opened) {
    try {
      Transcode();
    } catch (const std::exception& e) {
      fail(e);
    }
  }
  // What the run wrote takes the targets' places once the files are closed, when the run ended
  // with a result: it finished, or the user stopped it (a shorter but whole file). A failed run
  // removes what it wrote and leaves the targets as they were.
  std::vector<PartialOutput> written;
  if (transcoder_) written = transcoder_->TakeOutputs();
  const bool keep = !failed || state_.load() == csStopped || abort_.load();
  try {
    CloseFiles();
  } catch (...) {
  }
  for (PartialOutput& output : written) {
    if (!keep) {
      output.Discard();
      continue;
    }
    try {
      output.Commit();
    } catch (const std::exception& e) {
      if (!failed) fail(e);
    }
  }
  SetState(csNone);
  // From the OnComplete handler on, the owner may restart or destroy this converter: nothing
  // after it touches the object.
  Host& host = host_;
  try {
    host.RunOnMain([this, run] {
      run->completed.store(true);
      DoComplete();
    });
  } catch (...) {
  }
  run->completed.store(true);
  UnregisterWorker();
}

void TAVConverter::ResolveFormats() { transcoder_->ResolveFormats(); }
void TAVConverter::OpenInputFile(int index) { transcoder_->OpenInputFile(index); }
void TAVConverter::OpenOutputFile(int index) { transcoder_->OpenOutputFile(index); }
void TAVConverter::Transcode() { transcoder_->Run(); }
void TAVConverter::CloseFiles() { transcoder_.reset(); }

}  // namespace tidefin
