#pragma once
// The preview frame of the wizard: the picture, the position bar, play/pause, and the two marks
// of the part to convert; the status line shows the position and the length.
#include <QWidget>

class QAction;
class QLabel;
class QToolButton;

namespace tidefin {
class Host;
}

namespace tidefin::gui {

class TAVPlayer;
class TrackBar;
class VideoSurface;

class TFramePreview : public QWidget {
  Q_OBJECT
 public:
  // Errors go to `host`'s message boxes.
  explicit TFramePreview(Host& host, QWidget* parent = nullptr);
  ~TFramePreview() override;

  // Opens a source paused on its first picture, with the marks back at 0; "打不开 %s!" when it
  // cannot be opened.
  bool OpenVideoFile(const QString& name);
  void StopVideo();
  // The filter text the pictures are shown through (the wizard's filter list); a text that does
  // not build is reported in the status line and the pictures stop until one does.
  void SetVideoFilters(const QString& text);

  // The marks in whole seconds (the end 0: not set).
  int SelStart() const;
  int SelEnd() const;

  // The top caption and the marks' hints (the wizard gives its own).
  void SetCaption(const QString& caption);
  void SetMarkHints(const QString& start, const QString& end);
  // Whether the marks can be set at all (several sources at once take no marks); switching them
  // off also puts them back at 0.
  void SetMarksEnabled(bool enabled);
  bool MarksEnabled() const { return marks_enabled_; }

  TAVPlayer* Player() const { return player_; }
  VideoSurface* Surface() const { return surface_; }
  TrackBar* Track() const { return track_; }
  QAction* PlayAction() const { return act_play_; }
  QAction* SetStartAction() const { return act_set_start_; }
  QAction* SetEndAction() const { return act_set_end_; }
  QLabel* StartLabel() const { return start_label_; }
  QLabel* EndLabel() const { return end_label_; }
  QLabel* Status() const { return status_; }

 signals:
  // The marks changed (seconds; end 0: not set).
  void SelectionChanged(int start, int end);

 private:
  void UpdateActions();
  void UpdateStatus();
  void MarkStart();
  void MarkEnd();

  Host& host_;
  TAVPlayer* player_ = nullptr;
  VideoSurface* surface_ = nullptr;
  QWidget* time_panel_ = nullptr;
  TrackBar* track_ = nullptr;
  QAction* act_play_ = nullptr;
  QAction* act_set_start_ = nullptr;
  QAction* act_set_end_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* start_label_ = nullptr;
  QLabel* end_label_ = nullptr;
  QLabel* status_ = nullptr;
  QString filter_error_;
  int last_status_second_ = -1;
  bool marks_enabled_ = true;
};

}  // namespace tidefin::gui
