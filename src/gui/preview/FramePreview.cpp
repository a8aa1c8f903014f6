/*
 * Builds the preview panel: a TAVPlayer paints into a VideoSurface, a TrackBar shows the position
 * and the selection, and a toolbar holds play/pause and the two mark commands above a status line.
 * Player signals drive the bar, the buttons and the status text, and the bar's seek requests go
 * back to the player. A mark takes the bar's current value in seconds and is announced through
 * SelectionChanged. UpdateActions and UpdateStatus recompute the buttons and the status text from
 * the player's current state. They are called after every change that can affect them.
 */
#include "preview/FramePreview.h"

#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/Host.h"
#include "preview/AVPlayer.h"
#include "preview/TrackBar.h"
#include "preview/VideoSurface.h"
#include "util/Text.h"

namespace tidefin::gui {

namespace {

// Positions in the status line: hours without padding, minutes and seconds with two digits.
QString LongTime(double seconds) {
  // Negative positions count as 0 and the value is rounded to milliseconds; for example, 3725.4 s
  // becomes 3725400 ms and shows as "1:02:05".
  const int ms = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000));
  return QTime(0, 0).addMSecs(ms).toString("H:mm:ss");
}

QString Hms(int seconds) { return QString::fromStdString(FormatHMS(seconds)); }

}  // namespace

TFramePreview::TFramePreview(Host& host, QWidget* parent) : QWidget(parent), host_(host) {
  player_ = new TAVPlayer(this);
  surface_ = new VideoSurface(this);
  // The player hands its pictures to this surface.
  player_->SetSurface(surface_);

  caption_ = new QLabel(tr("时间范围设置"), this);

  time_panel_ = new QWidget(this);
  auto* time_row = new QHBoxLayout(time_panel_);
  time_row->setContentsMargins(0, 0, 0, 0);
  track_ = new TrackBar(time_panel_);
  time_row->addWidget(track_);

  act_play_ = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), tr("预览"), this);
  act_play_->setToolTip(tr("播放"));
  act_set_start_ = new QAction(tr("开始点"), this);
  act_set_start_->setToolTip(tr("设置剪切用开始点"));
  act_set_end_ = new QAction(tr("结束点"), this);
  act_set_end_->setToolTip(tr("设置剪切用结束点"));
  start_label_ = new QLabel(tr("起点[%1]").arg(Hms(0)), this);
  end_label_ = new QLabel(tr("终点[%1]").arg(Hms(0)), this);
  auto* navi = new QToolBar(this);
  navi->setToolButtonStyle(Qt::ToolButtonIconOnly);
  navi->addAction(act_play_);
  navi->addSeparator();
  navi->addAction(act_set_start_);
  navi->addWidget(start_label_);
  navi->addSeparator();
  navi->addAction(act_set_end_);
  navi->addWidget(end_label_);
  // Framed buttons, so that the marks' buttons do not read as labels beside their labels.
  for (QAction* a : {act_play_, act_set_start_, act_set_end_}) {
    // widgetForAction returns the button the toolbar created for the action; the cast fails for
    // any other widget.
    if (auto* button = qobject_cast<QToolButton*>(navi->widgetForAction(a))) {
      button->setAutoRaise(false);
      // The play button keeps the toolbar's icon-only style, while the mark buttons show only
      // their text.
      if (a != act_play_) button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
  }

  status_ = new QLabel(this);
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setFrameShadow(QFrame::Sunken);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(caption_);
  layout->addWidget(surface_, 1);
  layout->addWidget(time_panel_);
  layout->addWidget(navi);
  layout->addWidget(status_);

  connect(act_play_, &QAction::triggered, this, [this] {
    // A single action toggles between pause and play, based on the player's state at the moment it
    // is triggered.
    if (player_->GetState() == TAVPlayer::kPlaying)
      player_->Pause();
    else
      player_->Play();
  });
  connect(act_set_start_, &QAction::triggered, this, &TFramePreview::MarkStart);
  connect(act_set_end_, &QAction::triggered, this, &TFramePreview::MarkEnd);
  // The bar emits this only for user moves, so following the player never causes a seek back.
  connect(track_, &TrackBar::SeekRequested, this, [this](int seconds) { player_->Seek(seconds); });
  connect(player_, &TAVPlayer::StateChanged, this, [this] {
    UpdateActions();
    UpdateStatus();
  });
  connect(player_, &TAVPlayer::PositionChanged, this, [this](double seconds) {
    track_->ShowPosition(static_cast<int>(seconds));
    // The status text is rebuilt only when the whole second changes: 5.2 to 5.9 keeps the text,
    // and 6.0 updates it.
    if (static_cast<int>(seconds) != last_status_second_) UpdateStatus();
  });
  connect(player_, &TAVPlayer::Failed, this, [this](const QString& message) {
    // The failure stays in the status line until a filter text builds or a new source is opened.
    filter_error_ = message;
    UpdateStatus();
  });
  UpdateActions();
}

TFramePreview::~TFramePreview() = default;

bool TFramePreview::OpenVideoFile(const QString& name) {
  // Any previous source is closed first, and its error text and status line are cleared.
  StopVideo();
  status_->clear();
  filter_error_.clear();
  // On failure the box shows the name, and the buttons are updated to the player's state after the
  // failed open.
  if (!player_->Open(name)) {
    host_.ShowErrorBox(tr("打不开 %1!").arg(name).toStdString());
    UpdateActions();
    return false;
  }
  // The length is rounded up so the final partial second can still be reached: 90.2 s gives a
  // range of 0 to 91.
  track_->setRange(0, static_cast<int>(std::ceil(player_->Duration())));
  track_->ShowPosition(0);
  track_->SetSelEnd(0);
  track_->SetSelStart(0);
  start_label_->setText(tr("起点[%1]").arg(Hms(0)));
  end_label_->setText(tr("终点[%1]").arg(Hms(0)));
  // Listeners learn that the marks were reset.
  emit SelectionChanged(0, 0);
  UpdateActions();
  UpdateStatus();
  return true;
}

void TFramePreview::StopVideo() {
  // Does nothing when nothing is open, so the range and buttons are left untouched.
  if (!player_->Active()) return;
  player_->Close();
  // An empty range makes the bar ignore groove clicks and skip drawing the selection.
  track_->setRange(0, 0);
  UpdateActions();
}

void TFramePreview::SetVideoFilters(const QString& text) {
  try {
    // A filter text that does not build throws; its message replaces any earlier error in the
    // status line.
    player_->SetVideoFilters(text);
    filter_error_.clear();
  } catch (const std::exception& e) {
    filter_error_ = QString::fromStdString(e.what());
  }
  UpdateStatus();
}

int TFramePreview::SelStart() const { return track_->SelStart(); }
int TFramePreview::SelEnd() const { return track_->SelEnd(); }

void TFramePreview::SetCaption(const QString& caption) { caption_->setText(caption); }

void TFramePreview::SetMarkHints(const QString& start, const QString& end) {
  act_set_start_->setToolTip(start);
  act_set_end_->setToolTip(end);
}

void TFramePreview::MarkStart() {
  // The bar's value is the position in whole seconds, either where the player is or where the user
  // dragged the thumb; for example, 75 shows through Hms(75) in the label.
  track_->SetSelStart(track_->value());
  start_label_->setText(tr("起点[%1]").arg(Hms(track_->value())));
  emit SelectionChanged(SelStart(), SelEnd());
}

void TFramePreview::MarkEnd() {
  track_->SetSelEnd(track_->value());
  end_label_->setText(tr("终点[%1]").arg(Hms(track_->value())));
  emit SelectionChanged(SelStart(), SelEnd());
}

void TFramePreview::UpdateActions() {
  const TAVPlayer::State state = player_->GetState();
  const bool active = player_->Active();
  // Marks and the bar need a source that is paused or playing, not just one that is open.
  const bool going = state == TAVPlayer::kPaused || state == TAVPlayer::kPlaying;
  act_play_->setEnabled(active);
  const bool playing = state == TAVPlayer::kPlaying;
  act_play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  act_play_->setToolTip(state == TAVPlayer::kPaused ? tr("Play") : tr("Pause"));
  // All three conditions apply to both marks and to the bar panel.
  act_set_start_->setEnabled(marks_enabled_ && active && going);
  act_set_end_->setEnabled(marks_enabled_ && active && going);
  time_panel_->setEnabled(marks_enabled_ && active && going);
}

void TFramePreview::SetMarksEnabled(bool enabled) {
  // Repeating the current setting changes nothing and emits nothing.
  if (marks_enabled_ == enabled) return;
  marks_enabled_ = enabled;
  // A signal is sent only when a mark actually changes, not when the marks were already at 0.
  if (!enabled && (SelStart() != 0 || SelEnd() != 0)) {
    track_->SetSelEnd(0);
    track_->SetSelStart(0);
    emit SelectionChanged(0, 0);
  }
  UpdateActions();
}

void TFramePreview::UpdateStatus() {
  if (!player_->Active()) {
    status_->clear();
    last_status_second_ = -1;
    return;
  }
  const double position = player_->Position();
  // Remembers the second shown so the PositionChanged handler can skip updates within the same
  // second.
  last_status_second_ = static_cast<int>(position);
  QString text = tr("播放位置: %1 总时长: %2").arg(LongTime(position), LongTime(player_->Duration()));
  // A filter error takes precedence over the notice that no sound device is present.
  if (!filter_error_.isEmpty())
    text += "  " + filter_error_;
  else if (player_->HasAudio() && !player_->SoundPlays())
    text += "  " + tr("(没有声音输出设备)");
  status_->setText(text);
  // The tooltip repeats the full error text; when there is no error, the empty string clears it.
  status_->setToolTip(filter_error_);
}

}  // namespace tidefin::gui
