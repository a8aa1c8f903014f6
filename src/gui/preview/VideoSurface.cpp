/*
 * Keeps the latest BGRA picture and a QImage that refers to its pixels, and paints that image
 * centred on black. The image is scaled to fit the widget while keeping the displayed aspect
 * ratio, including the sample aspect ratio. PictureRect computes the target rectangle for both
 * painting and callers.
 */
#include "preview/VideoSurface.h"

#include <QPainter>

namespace tidefin::gui {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole area itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VideoSurface::SetPicture(const TPreviewPicture& picture) {
  // Any other format, missing pixels or an empty size are ignored, and the previous picture stays
  // shown.
  if (picture.format != TPreviewPicture::Format::Bgra || !picture.planes[0] || picture.width <= 0 ||
      picture.height <= 0)
    return;
  picture_ = picture;
  // The image refers to the picture's pixels, which picture_ keeps alive.
  image_ = QImage(picture_->planes[0], picture_->width, picture_->height, picture_->strides[0], QImage::Format_RGB32);
  update();
}

void VideoSurface::Clear() {
  image_ = QImage();
  picture_.reset();
  update();
}

QRect VideoSurface::PictureRect() const {
  if (image_.isNull()) return {};
  double shown_width = image_.width();
  if (picture_ && picture_->sar_num > 0 && picture_->sar_den > 0)
    shown_width = shown_width * picture_->sar_num / picture_->sar_den;
  QSizeF size(shown_width, image_.height());
  size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
  const QSize whole = size.toSize();
  // The picture is centred; for example, a 1000x600 widget with an 800x600 fit leaves 100 pixels
  // on each side.
  return QRect(QPoint((width() - whole.width()) / 2, (height() - whole.height()) / 2), whole);
}

void VideoSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(PictureRect(), image_);
}

}  // namespace tidefin::gui
