#include "main/TaskListModel.h"

#include <algorithm>

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "app/Translations.h"

namespace tidefin::gui {

namespace {

QIcon StatusIcon(const TAVTask& task) {
  QStyle* style = QApplication::style();
  // A run that failed is marked apart from one the program's end interrupted.
  if (task.Status() == stError && task.Failed())
    return QIcon::fromTheme("dialog-error", style->standardIcon(QStyle::SP_MessageBoxCritical));
  switch (task.Status()) {
    case stRunning:
      return QIcon::fromTheme("media-playback-start", style->standardIcon(QStyle::SP_MediaPlay));
    case stPaused:
      return QIcon::fromTheme("media-playback-pause", style->standardIcon(QStyle::SP_MediaPause));
    case stError:
      return QIcon::fromTheme("dialog-warning", style->standardIcon(QStyle::SP_MessageBoxWarning));
    case stFinished:
      return QIcon::fromTheme("emblem-default", style->standardIcon(QStyle::SP_DialogApplyButton));
    case stWaiting:
      return QIcon::fromTheme("appointment-soon", style->standardIcon(QStyle::SP_BrowserReload));
  }
  return {};
}

// The converting node's progress column.
constexpr int kProgressColumn = 6;

}  // namespace

TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {
  refresh_timer_.setSingleShot(true);
  refresh_timer_.setInterval(kRefreshIntervalMs);
  connect(&refresh_timer_, &QTimer::timeout, this, &TaskListModel::Flush);
}

TaskListModel::~TaskListModel() = default;

int TaskListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

TAVTask* TaskListModel::TaskAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : nullptr;
}

int TaskListModel::RowOf(const TAVTask* task) const {
  const auto it = std::find(rows_.begin(), rows_.end(), task);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int TaskListModel::ColumnWidth(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(column)].width : 0;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  TAVTask* task = TaskAt(index.row());
  if (!task || index.column() >= static_cast<int>(columns_.size())) return {};
  const bool converting = dynamic_cast<TConvertingNode*>(node_) != nullptr;
  switch (role) {
    case Qt::DisplayRole:
      // A waiting task says so where its progress would be.
      if (converting && index.column() == kProgressColumn && task->Status() == stWaiting)
        return CoreText(task->GetCaption(index.column()));
      return QString::fromStdString(task->GetCaption(index.column()));
    case Qt::DecorationRole:
      if (index.column() == 0) return StatusIcon(*task);
      break;
    case Qt::ToolTipRole:
      if (index.column() == 0) return CoreText(StatusText(*task));
      if (index.column() == 2) return QString::fromStdString(task->ListedSettings().TargetFile());
      break;
    case kProgressRole:
      if (converting && index.column() == kProgressColumn && !task->IsConverted() &&
          task->Status() != stWaiting)
        return std::clamp(task->Converter().Progress(), 0, 100);
      break;
    case Qt::TextAlignmentRole:
      if (index.column() == 1 || index.column() == 3) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
    default: break;
  }
  return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return CoreText(columns_[static_cast<size_t>(section)].caption);
}

bool TaskListModel::canFetchMore(const QModelIndex& parent) const {
  const auto* category = dynamic_cast<const TConvertedNode*>(node_);
  return !parent.isValid() && category && category->CanFetchMore();
}

void TaskListModel::fetchMore(const QModelIndex& parent) {
  if (auto* category = dynamic_cast<TConvertedNode*>(node_); category && !parent.isValid())
    category->FetchMore();
}

void TaskListModel::ListShown(TNodeObject& node, const std::vector<TColumn>& columns) {
  beginResetModel();
  node_ = &node;
  columns_ = columns;
  rows_.clear();
  dirty_.clear();
  endResetModel();
  emit TasksChanged();
}

void TaskListModel::RowAdded(TAVTask& task) {
  if (RowOf(&task) >= 0) return;
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back(&task);
  endInsertRows();
  emit TasksChanged();
}

void TaskListModel::RowRefreshed(TAVTask& task) {
  dirty_.insert(&task);
  if (!refresh_timer_.isActive()) refresh_timer_.start();
}

void TaskListModel::Flush() {
  const QSet<TAVTask*> dirty = std::exchange(dirty_, {});
  bool any = false;
  for (TAVTask* task : dirty) {
    const int row = RowOf(task);
    if (row < 0) continue;
    any = true;
    ++refresh_count_;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  if (any) emit TasksChanged();
}

void TaskListModel::RowRemoved(TAVTask& task) {
  dirty_.remove(&task);
  const int row = RowOf(&task);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  emit TasksChanged();
}

void TaskListModel::LogChanged(TAVTask& task) { emit LogOfTaskChanged(&task); }

void TaskListModel::CompletionAlert(const std::string& target_file) {
  emit AlertRequested(QString::fromStdString(target_file));
}

}  // namespace tidefin::gui
