#pragma once
// The preview's position bar: one step is one second; a selection (the part to convert) is
// drawn under the groove with a mark at each end. The player is sought when the user lets go of
// the thumb or moves it with the keyboard or the wheel, not while the thumb is dragged. A click on
// the groove puts the thumb where the click was (and it may be dragged on from there).
#include <QSlider>

namespace tidefin::gui {

class TrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TrackBar(QWidget* parent = nullptr);

  int SelStart() const { return sel_start_; }
  int SelEnd() const { return sel_end_; }
  void SetSelStart(int seconds);
  void SetSelEnd(int seconds);
  // Follows the player without asking it to seek.
  void ShowPosition(int seconds);

 signals:
  void SeekRequested(int seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int sel_start_ = 0;
  int sel_end_ = 0;
  bool following_ = false;
};

}  // namespace tidefin::gui
