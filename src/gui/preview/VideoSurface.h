#pragma once
// The preview's picture: the latest picture of the player, scaled with its aspect ratio into the
// widget, on black. Without a picture (no source, sound only) the widget stays black.
#include <optional>

#include <QImage>
#include <QWidget>

#include "preview/IAVConfig.h"

namespace tidefin::gui {

class VideoSurface : public QWidget {
  Q_OBJECT
 public:
  explicit VideoSurface(QWidget* parent = nullptr);

  // Shows `picture` (a BGRA picture; it is kept, not copied, until the next one).
  void SetPicture(const TPreviewPicture& picture);
  void Clear();
  bool HasPicture() const { return picture_.has_value(); }
  // The picture shown (a null image without one).
  const QImage& Image() const { return image_; }
  // Where the picture is painted.
  QRect PictureRect() const;

  QSize sizeHint() const override { return {320, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<TPreviewPicture> picture_;
  QImage image_;
};

}  // namespace tidefin::gui
