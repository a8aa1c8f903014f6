#pragma once
// The preview source: opens any input the converter reads (files, URLs, "stream:" DVD titles),
// decodes it on one thread of its own, passes the pictures through the engine's video filter chain
// (so a filter text looks exactly as it will in the output), blends bitmap subtitles onto them
// and converts the sound to interleaved signed 16-bit. Decoded samples wait in two queues, one per
// sink, of at most 30 samples each; the front end takes them out and presents them by their times.
//
// Who paces: the source only decodes ahead until both queues are full and then sleeps on a
// condition variable; it never looks at a clock. The front end keeps the clock (the sound device's
// position while sound plays, a monotonic clock otherwise, see TPresentationClock) and takes
// pictures and sound when their time comes. Pausing is simply not taking samples: the decoding
// thread then sleeps, as it does at the end of the input, and uses no CPU.
//
// Timeline: seconds from 0 at the start of the input (its first stream's start time is
// subtracted); with a loop count above 1, pass k (from 0) is shifted by k × the input's duration,
// and Duration() covers all passes. Where the input's timestamps jump (formats that allow it, such
// as a disc title whose chapters each restart them), the time goes on from before the jump. After
// Seek(t) the samples restart at t: the first picture is the one due at t.
//
// Threads and lifetimes:
// - Construct, configure (IAVConfig), Load, Seek, take samples and destroy on one controlling
//   thread (the GUI's main thread). TakePicture/TakeAudio may also be called from one other
//   thread each (e.g. an audio device's pull thread).
// - OnBuffer/OnAudioBuffer run inside TakePicture/TakeAudio, on the taking thread.
// - OnQueued and OnError run on the decoding thread; keep them short and non-blocking (post a
//   message to your own thread), and never call back into the source from them.
// - The destructor stops and joins the decoding thread; no callback runs after it returns.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview/IAVConfig.h"

namespace tidefin {

class TFFPushSource : public IAVConfig {
 public:
  // At most this many samples wait in each sink's queue.
  static constexpr size_t kMaxQueued = 30;

  TFFPushSource();
  ~TFFPushSource() override;
  TFFPushSource(const TFFPushSource&) = delete;
  TFFPushSource& operator=(const TFFPushSource&) = delete;

  // Opens the input (probing longer when its format has no header) and starts the decoding
  // thread; the first picture is queued soon after, ready to show while paused. Raises Error on
  // failure: the input cannot be opened, has neither video nor audio, a decoder cannot be opened,
  // or the filter chain cannot be built (the messages of SetVideoFilters). Only once per source.
  void Load(const std::string& name);
  // The name given to a successful Load.
  const std::string& CurFile() const { return file_; }

  // ---- IAVConfig ----
  bool HasVideo() const override;
  bool HasAudio() const override;
  bool HasSubtitle() const override;
  void SetVideoFilters(const std::string& text) override;
  void SetDisableAudio(bool disable) override;
  void SetOnBuffer(TFFOnBufferEvent event) override;
  void SetLoopCount(int count) override;
  void SetOnAudioBuffer(TFFOnAudioBufferEvent event) override;
  int AudioStreamCount() const override;
  int VideoStreamCount() const override;
  int SubtitleStreamCount() const override;
  int VideoWidth() const override;
  int VideoHeight() const override;
  void SetAudioStream(int position) override;
  void SetVideoStream(int position) override;
  void SetSubtitleStream(int position) override;
  void SetRGBOutput(bool rgb) override;

  const std::string& VideoFilters() const { return video_filters_; }
  int LoopCount() const { return loop_count_; }
  // Selected positions in the stream lists, -1 for none.
  int AudioStream() const;
  int VideoStream() const;
  int SubtitleStream() const;
  // Sample rate and channels (1 or 2) of the sound delivered; 0 without audio.
  int AudioSampleRate() const;
  int AudioChannels() const;

  // ---- the sinks' side ----
  // Called (decoding thread) after a sample was queued and when the input has ended.
  void SetOnQueued(std::function<void()> event);
  // Called (decoding thread) when decoding fails for good; the thread then ends.
  void SetOnError(std::function<void(const std::string&)> event);

  // Start time of the next queued picture, if one is queued.
  std::optional<double> PeekPictureTime() const;
  // Takes the next queued picture, with the bitmap subtitles due at its time blended in, and
  // raises OnBuffer with it. Nothing when none is queued (see AtEnd).
  std::optional<TPreviewPicture> TakePicture();
  // Start time of the next queued sound, if any is queued.
  std::optional<double> PeekAudioTime() const;
  // Takes queued sound, at most max_bytes (0: one whole decoded piece; otherwise rounded down to
  // whole frames, the rest stays queued with its time advanced), and raises OnAudioBuffer with it.
  std::optional<TPreviewAudio> TakeAudio(size_t max_bytes = 0);
  size_t QueuedPictures() const;
  size_t QueuedAudio() const;
  // The input ended (after its last pass) and everything decoded has been taken.
  bool AtEnd() const;
  // The message of a failure that ended decoding, empty otherwise.
  std::string LastError() const;

  // ---- seeking ----
  // Length of all passes in seconds (0 when the input does not tell).
  double Duration() const;
  // Position of the last seek (or of the current pass's start) in seconds.
  double CurrentStart() const;
  // Moves to `seconds` (clamped to [0, Duration]): waits until the decoding thread has sought the
  // input and emptied the queues, so samples taken after the return belong to the new position.
  // The first picture then is the one due at `seconds` and the sound starts there: the input is
  // sought to the key picture at or before the target and what lies before it is decoded and
  // dropped (a target among the queued pictures, or a little ahead of the decoder with no key
  // picture between, is reached by decoding on without a seek). A disc title ("stream:" input
  // that knows its playing time) is sought by bytes, to the start of the chapter holding the
  // target (or the target's share of its size), and its timeline is put there.
  void Seek(double seconds);

  // The bounds of the last seek of the input, in microseconds of the input's timeline (its start
  // time included): from anywhere up to the target. Nothing for a seek by bytes (see Seek).
  struct SeekRange {
    int64_t min = 0;
    int64_t target = 0;
    int64_t max = 0;
  };
  std::optional<SeekRange> LastSeekRange() const;

 private:
  struct State;
  void DecodeLoop();

  std::unique_ptr<State> s_;
  std::string file_;
  std::string video_filters_;
  bool disable_audio_ = false;
  bool rgb_output_ = false;
  int loop_count_ = 1;
  std::thread thread_;
};

}  // namespace tidefin
