/*
 * Paints a task-list cell whose model gives a progress value as the item's normal background with
 * its text removed, then a 0–100 progress bar with the percentage centred on it; every other cell
 * is painted as usual.
 */
#include "main/ProgressDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include "main/TaskListModel.h"

namespace tidefin::gui {

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant progress = index.data(TaskListModel::kProgressRole);
  if (!progress.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The row's selection background first, then the bar inside the cell's margins.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // Cleared so the cell's caption is not drawn under the bar, which carries its own percentage
  // text.
  background.text.clear();
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = progress.toInt();
  bar.text = QString("%1%").arg(bar.progress);
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state = option.state | QStyle::State_Horizontal;
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

}  // namespace tidefin::gui
