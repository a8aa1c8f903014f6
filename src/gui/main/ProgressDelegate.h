#pragma once
// Draws a running task's progress cell as a progress bar with its percentage.
#include <QStyledItemDelegate>

namespace tidefin::gui {

class ProgressDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tidefin::gui
