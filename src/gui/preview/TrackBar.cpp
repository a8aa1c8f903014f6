/*
 * A horizontal slider counted in seconds that paints the selection under its groove. The
 * following_ flag marks value changes made by code, such as following the player or jumping to a
 * click; those emit nothing from valueChanged. User moves by keyboard, wheel or release of the
 * thumb emit SeekRequested. mousePressEvent makes a left click on the groove move the thumb under
 * the pointer instead of paging.
 */
#include "preview/TrackBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tidefin::gui {

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 0);
  // PageUp/PageDown move the position by one minute.
  setPageStep(60);
  setTickInterval(60);
  setTickPosition(QSlider::NoTicks);
  setTracking(true);
  connect(this, &QSlider::sliderReleased, this, [this] { emit SeekRequested(value()); });
  // Keys, the wheel and clicks on the groove move the value with the thumb up.
  connect(this, &QSlider::valueChanged, this, [this](int v) {
    // During a drag the slider is down, so seeking waits for sliderReleased.
    if (!following_ && !isSliderDown()) emit SeekRequested(v);
  });
}

void TrackBar::SetSelStart(int seconds) {
  sel_start_ = seconds;
  update();
}

void TrackBar::SetSelEnd(int seconds) {
  sel_end_ = seconds;
  update();
}

void TrackBar::ShowPosition(int seconds) {
  // While the user holds the thumb, the player's positions do not pull it away.
  if (isSliderDown()) return;
  following_ = true;
  setValue(seconds);
  following_ = false;
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
  // Other buttons, and an empty range, get the slider's usual handling.
  if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
    QSlider::mousePressEvent(event);
    return;
  }
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const QPoint at = event->position().toPoint();
  if (handle.contains(at)) {
    QSlider::mousePressEvent(event);
    return;
  }
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const int span = groove.width() - handle.width();
  // Example: groove at x 0 and 200 wide, handle 20 wide, gives a span of 180; a click at 110 gives
  // x 100, and with a range of 0 to 360 that is a value of 200.
  const int x = at.x() - groove.left() - handle.width() / 2;
  // The thumb jumps under the pointer; the seek follows on release, as after a drag.
  following_ = true;
  setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, opt.upsideDown));
  following_ = false;
  // With the handle now under the pointer, the base press grabs it so a drag can continue; if the
  // press did not grab it, the seek happens right away.
  QSlider::mousePressEvent(event);
  if (!isSliderDown()) emit SeekRequested(value());
}

void TrackBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  // Nothing is drawn when the range is empty or both marks are 0.
  if (maximum() <= minimum() || (sel_start_ == 0 && sel_end_ == 0)) return;
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const int span = groove.width() - handle.width();
  // Maps a value to the x position of the thumb's centre.
  const auto x = [&](int v) {
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), v, span, opt.upsideDown);
  };
  const int from = x(sel_start_);
  // Without an end after the start, the bar runs to the end of the range.
  const int to = sel_end_ > sel_start_ ? x(sel_end_) : x(maximum());
  QPainter painter(this);
  const QColor colour = palette().color(QPalette::Highlight);
  // The bar sits three pixels above the widget's bottom edge.
  const int y = rect().bottom() - 3;
  painter.fillRect(QRect(QPoint(from, y), QPoint(to, y + 2)), colour);
  painter.setPen(colour);
  // Small triangles pointing up at each end of the selection.
  for (int at : {from, sel_end_ > sel_start_ ? to : -1}) {
    if (at < 0) continue;
    const QPoint mark[3] = {QPoint(at, y - 4), QPoint(at - 3, y), QPoint(at + 3, y)};
    painter.setBrush(colour);
    painter.drawPolygon(mark, 3);
  }
}

}  // namespace tidefin::gui
