#pragma once
// The preview player: one preview source (the core's TFFPushSource) and its presentation. The
// source decodes ahead on its own thread; the player takes pictures and sound out of it when their
// time comes, by a clock that follows the sound device while sound plays and runs on a monotonic
// clock otherwise. Paused, stopped or at the end nothing runs: no timer, and the source's thread
// sleeps once its queues are full.
//
// States as the frame uses them: stopped (no source, or stopped), paused (a source is open and
// shows its picture), playing.
#include <atomic>
#include <memory>

#include <QObject>
#include <QString>

#include "preview/FFPushSource.h"
#include "preview/PresentationClock.h"

class QTimer;

namespace tidefin::gui {

class AudioOutput;
class VideoSurface;

class TAVPlayer : public QObject {
  Q_OBJECT
 public:
  enum State { kUnknown = 0, kStopped = 1, kPaused = 2, kPlaying = 3 };

  explicit TAVPlayer(QObject* parent = nullptr);
  ~TAVPlayer() override;

  // Where pictures are painted (not owned); nullptr: nowhere.
  void SetSurface(VideoSurface* surface) { surface_ = surface; }

  const QString& VideoFilters() const { return video_filters_; }
  // Only a text that differs once trimmed and compared without letter case is taken; an open
  // source rebuilds its filter chain with it at once. Raises the source's error when the chain
  // cannot be built.
  void SetVideoFilters(const QString& text);
  int LoopCount() const { return loop_count_; }
  void SetLoopCount(int count) { loop_count_ = count; }
  bool DisableAudio() const { return disable_audio_; }
  void SetDisableAudio(bool disable);
  void SetOnBuffer(TFFOnBufferEvent event) { on_buffer_ = std::move(event); }
  void SetOnAudioBuffer(TFFOnAudioBufferEvent event) { on_audio_buffer_ = std::move(event); }
  // How often a filter text reached a source (tests).
  int FilterChanges() const { return filter_changes_; }

  // Opens `name` in a new source (replacing the one before), paused on its first picture; false
  // with LastError when it cannot be loaded.
  bool Open(const QString& name);
  // Stops and releases the source.
  void Close();
  bool Active() const { return source_ != nullptr; }
  const QString& FileName() const { return file_name_; }
  const QString& LastError() const { return last_error_; }
  TFFPushSource* Source() const { return source_.get(); }

  State GetState() const { return state_; }
  void Play();
  void Pause();
  void Stop();
  // Moves to `seconds` and shows the picture there (also while paused).
  void Seek(double seconds);
  double Position() const { return clock_.Now(); }
  double Duration() const { return source_ ? source_->Duration() : 0; }
  bool HasVideo() const { return source_ && source_->HasVideo(); }
  bool HasAudio() const { return source_ && source_->HasAudio(); }
  // Sound is heard (a sound device took it); false when the source has sound but the machine
  // has no output for it.
  bool SoundPlays() const;

 signals:
  void StateChanged();
  // The position moved while playing (at each presented picture or sound, throttled by the
  // receiver as it likes).
  void PositionChanged(double seconds);
  // Decoding failed for good while playing.
  void Failed(const QString& message);

 private:
  void SetState(State state);
  void Tick();
  void OnQueued();
  void ShowPicture(const TPreviewPicture& picture);
  void FeedSound();
  void ScheduleTick();

  std::unique_ptr<TFFPushSource> source_;
  std::unique_ptr<AudioOutput> audio_;
  VideoSurface* surface_ = nullptr;
  QTimer* timer_ = nullptr;
  TPresentationClock clock_;
  State state_ = kStopped;
  QString video_filters_;
  QString file_name_;
  QString last_error_;
  int loop_count_ = 1;
  bool disable_audio_ = false;
  int filter_changes_ = 0;
  bool need_picture_ = false;  // show the next picture even though paused (after open or seek)
  TFFOnBufferEvent on_buffer_;
  TFFOnAudioBufferEvent on_audio_buffer_;
  // Set by the decoding thread when a wake-up is on its way, so bursts post one event.
  std::shared_ptr<std::atomic<bool>> wake_posted_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tidefin::gui
