#include "preview/AVPlayer.h"

#include <cmath>

#include <QTimer>

#include "preview/AudioOutput.h"
#include "preview/VideoSurface.h"

namespace tidefin::gui {

namespace {
// The presentation tick while playing: finer than any frame rate the preview shows.
constexpr int kTickMs = 8;
// The clock follows the sound device when they drift further apart than this.
constexpr double kMostDrift = 0.03;
}  // namespace

TAVPlayer::TAVPlayer(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &TAVPlayer::Tick);
}

TAVPlayer::~TAVPlayer() { Close(); }

void TAVPlayer::SetVideoFilters(const QString& text) {
  if (text.trimmed().compare(video_filters_.trimmed(), Qt::CaseInsensitive) == 0) return;
  video_filters_ = text;
  if (!source_) return;
  ++filter_changes_;
  source_->SetVideoFilters(text.toStdString());
  // Paused, the picture on screen is shown again through the new filters.
  if (state_ == kPaused && source_->HasVideo()) Seek(Position());
}

void TAVPlayer::SetDisableAudio(bool disable) {
  disable_audio_ = disable;
  if (source_) source_->SetDisableAudio(disable);
}

bool TAVPlayer::Open(const QString& name) {
  Close();
  last_error_.clear();
  auto source = std::make_unique<TFFPushSource>();
  try {
    source->SetVideoFilters(video_filters_.toStdString());
    source->SetDisableAudio(disable_audio_);
    source->SetOnBuffer(on_buffer_);
    source->SetOnAudioBuffer(on_audio_buffer_);
    source->SetLoopCount(loop_count_);
    source->SetRGBOutput(true);
    // Runs on the decoding thread: one queued wake-up at a time reaches the main thread. The
    // source is destroyed (its thread joined) before this player, so `this` outlives the calls.
    source->SetOnQueued([this, posted = wake_posted_] {
      if (!posted->exchange(true)) QMetaObject::invokeMethod(this, &TAVPlayer::OnQueued, Qt::QueuedConnection);
    });
    source->Load(name.toStdString());
  } catch (const std::exception& e) {
    last_error_ = QString::fromStdString(e.what());
    return false;
  }
  source_ = std::move(source);
  file_name_ = name;
  clock_ = TPresentationClock{};
  need_picture_ = source_->HasVideo();
  if (source_->HasAudio()) audio_ = std::make_unique<AudioOutput>(source_->AudioSampleRate(), source_->AudioChannels());
  if (audio_) audio_->Suspend();
  SetState(kPaused);
  return true;
}

void TAVPlayer::Close() {
  timer_->stop();
  audio_.reset();
  source_.reset();
  file_name_.clear();
  need_picture_ = false;
  clock_ = TPresentationClock{};
  if (surface_) surface_->Clear();
  SetState(kStopped);
}

void TAVPlayer::Play() {
  if (!source_ || state_ == kPlaying) return;
  // Played to its end: start again from the beginning.
  if (source_->AtEnd()) Seek(0);
  clock_.Play();
  if (audio_) audio_->Resume();
  timer_->start();
  SetState(kPlaying);
  Tick();
}

void TAVPlayer::Pause() {
  if (!source_ || state_ == kPaused) return;
  timer_->stop();
  clock_.Pause();
  if (audio_) audio_->Suspend();
  SetState(kPaused);
}

void TAVPlayer::Stop() { Close(); }

void TAVPlayer::Seek(double seconds) {
  if (!source_) return;
  source_->Seek(seconds);
  clock_.SetPosition(std::clamp(seconds, 0.0, std::max(0.0, Duration())));
  if (audio_) {
    audio_->Restart();
    if (state_ != kPlaying) audio_->Suspend();
  }
  need_picture_ = source_->HasVideo();
  OnQueued();
  emit PositionChanged(clock_.Now());
}

bool TAVPlayer::SoundPlays() const { return audio_ && audio_->Available(); }

void TAVPlayer::SetState(State state) {
  if (state_ == state) return;
  state_ = state;
  emit StateChanged();
}

void TAVPlayer::OnQueued() {
  wake_posted_->store(false);
  if (!source_) return;
  if (need_picture_ && source_->PeekPictureTime()) {
    need_picture_ = false;
    if (auto picture = source_->TakePicture()) ShowPicture(*picture);
  }
}

void TAVPlayer::ShowPicture(const TPreviewPicture& picture) {
  if (surface_) surface_->SetPicture(picture);
}

void TAVPlayer::FeedSound() {
  if (!source_ || !source_->HasAudio()) return;
  if (audio_ && audio_->Available()) {
    const size_t free = audio_->BytesFree();
    if (free > 0)
      if (auto sound = source_->TakeAudio(free)) audio_->Write(*sound);
    if (auto heard = audio_->HeardPosition(); heard && std::abs(*heard - clock_.Now()) > kMostDrift)
      clock_.SyncTo(*heard);
    return;
  }
  // Nobody hears it: sound that is due is taken and dropped, so that decoding goes on.
  const double now = clock_.Now();
  for (auto t = source_->PeekAudioTime(); t && *t <= now; t = source_->PeekAudioTime()) source_->TakeAudio();
}

void TAVPlayer::Tick() {
  if (!source_ || state_ != kPlaying) return;
  if (const std::string error = source_->LastError(); !error.empty()) {
    Pause();
    emit Failed(QString::fromStdString(error));
    return;
  }
  FeedSound();
  // Late pictures are skipped: the last one that is due is shown.
  const double now = clock_.Now();
  std::optional<TPreviewPicture> due;
  for (auto t = source_->PeekPictureTime(); t && *t <= now; t = source_->PeekPictureTime()) due = source_->TakePicture();
  if (due) {
    need_picture_ = false;
    ShowPicture(*due);
  }
  emit PositionChanged(now);
  if (source_->AtEnd()) Pause();
}

}  // namespace tidefin::gui
