/*
 * Keeps the rows of the node the explorer shows and turns the task tree's view callbacks into Qt
 * model changes. ListShown resets the model to a node and its columns; RowAdded appends a row at
 * once, or holds it in pending_ while AddRowsTogether runs so a whole batch reaches the view in
 * one insertion. RowRefreshed only marks a task dirty, and a single-shot timer later repaints
 * every dirty row once. RowRemoved drops the row along with any pending or dirty entry. Each
 * change to the rows ends with TasksChanged so the window can re-evaluate its actions.
 */
#include "main/TaskListModel.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "app/Translations.h"

namespace tidefin::gui {

namespace {

// The kinds of status icon, by what a task's status shows.
enum StatusIconKind { kFailedIcon, kRunningIcon, kPausedIcon, kInterruptedIcon, kFinishedIcon, kWaitingIcon, kNoIcon };

StatusIconKind StatusIconOf(const TAVTask& task) {
  // A run that failed is marked apart from one the program's end interrupted.
  if (task.Status() == stError && task.Failed()) return kFailedIcon;
  switch (task.Status()) {
    case stRunning: return kRunningIcon;
    case stPaused: return kPausedIcon;
    case stError: return kInterruptedIcon;
    case stFinished: return kFinishedIcon;
    case stWaiting: return kWaitingIcon;
  }
  // Reached only for a status value that none of the cases names.
  return kNoIcon;
}

// Theme icons take precedence; when the theme lacks one, the style's standard icon is used
// instead.
QIcon MakeStatusIcon(StatusIconKind kind) {
  QStyle* style = QApplication::style();
  switch (kind) {
    case kFailedIcon: return QIcon::fromTheme("dialog-error", style->standardIcon(QStyle::SP_MessageBoxCritical));
    case kRunningIcon: return QIcon::fromTheme("media-playback-start", style->standardIcon(QStyle::SP_MediaPlay));
    case kPausedIcon: return QIcon::fromTheme("media-playback-pause", style->standardIcon(QStyle::SP_MediaPause));
    case kInterruptedIcon:
      return QIcon::fromTheme("dialog-warning", style->standardIcon(QStyle::SP_MessageBoxWarning));
    case kFinishedIcon: return QIcon::fromTheme("emblem-default", style->standardIcon(QStyle::SP_DialogApplyButton));
    case kWaitingIcon: return QIcon::fromTheme("appointment-soon", style->standardIcon(QStyle::SP_BrowserReload));
    case kNoIcon: break;
  }
  return {};
}

// The converting node's progress column.
constexpr int kProgressColumn = 6;

}  // namespace

TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {
  // Single shot: the first refresh after a flush starts it, so however many refreshes arrive,
  // Flush runs at most once per 40 ms, which is 25 times a second.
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
  // Rows out of range give nullptr, which data() answers with an empty value.
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : nullptr;
}

int TaskListModel::RowOf(const TAVTask* task) const {
  // Linear search; a task still pending or already removed gives -1.
  const auto it = std::find(rows_.begin(), rows_.end(), task);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int TaskListModel::ColumnWidth(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(column)].width : 0;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  TAVTask* task = TaskAt(index.row());
  if (!task || index.column() >= static_cast<int>(columns_.size())) return {};
  // Column 6 is a progress column only in the converting node; in a category it shows its caption
  // like any other column.
  const bool converting = dynamic_cast<TConvertingNode*>(node_) != nullptr;
  switch (role) {
    case Qt::DisplayRole:
      // A waiting task says so where its progress would be.
      if (converting && index.column() == kProgressColumn && task->Status() == stWaiting)
        return CoreText(task->GetCaption(index.column()));
      return QString::fromStdString(task->GetCaption(index.column()));
    case Qt::DecorationRole:
      if (index.column() == 0) {
        // Made once: a style's icon is read from its image files each time it is asked for, and
        // a long list asks for it on every row it paints or measures.
        const StatusIconKind kind = StatusIconOf(*task);
        if (kind == kNoIcon) return {};
        // kNoIcon returned above, so the index is always 0 to 5, within the six slots.
        auto& icon = status_icons_[static_cast<size_t>(kind)];
        if (!icon) icon = MakeStatusIcon(kind);
        return *icon;
      }
      break;
    case Qt::ToolTipRole:
      if (index.column() == 0) return CoreText(StatusText(*task));
      if (index.column() == 2) return QString::fromStdString(task->ListedSettings().TargetFile());
      break;
    case kProgressRole:
      // Example: a converter reporting 104 draws a full bar at 100 and one reporting -1 draws 0;
      // an invalid value makes the delegate paint the cell normally.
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
  // Only a category pages its rows; the converting node never asks for more.
  const auto* category = dynamic_cast<const TConvertedNode*>(node_);
  return !parent.isValid() && category && category->CanFetchMore();
}

void TaskListModel::fetchMore(const QModelIndex& parent) {
  // FetchMore's RowAdded calls are collected, so a whole page arrives as one insertion.
  if (auto* category = dynamic_cast<TConvertedNode*>(node_); category && !parent.isValid())
    AddRowsTogether([category] { category->FetchMore(); });
}

void TaskListModel::AddRowsTogether(const std::function<void()>& load) {
  // Nested calls only raise the counter, and just the outermost end inserts. The destructor also
  // runs when load throws, so the counter never stays raised.
  struct Together {
    TaskListModel& model;
    explicit Together(TaskListModel& m) : model(m) { ++model.together_; }
    ~Together() {
      if (--model.together_ == 0) model.InsertPending();
    }
  } together(*this);
  load();
}

void TaskListModel::InsertPending() {
  if (pending_.empty()) return;
  // The view may fetch more while it takes the rows in: those wait for the next round here.
  ++together_;
  while (!pending_.empty()) {
    // pending_ is emptied before the insertion so rows the view adds while reacting form the next
    // round; the loop ends once a round adds nothing.
    const std::vector<TAVTask*> added = std::exchange(pending_, {});
    const int first = static_cast<int>(rows_.size());
    // Example: with 100 rows and 50 added, this announces rows 100 to 149.
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
  }
  --together_;
  emit TasksChanged();
}

void TaskListModel::ListShown(TNodeObject& node, const std::vector<TColumn>& columns) {
  // Old pending and dirty tasks are dropped with the old rows, so neither a later flush nor an
  // insertion touches tasks of the previous node.
  beginResetModel();
  node_ = &node;
  columns_ = columns;
  rows_.clear();
  pending_.clear();
  dirty_.clear();
  endResetModel();
  emit TasksChanged();
}

void TaskListModel::RowAdded(TAVTask& task) {
  // Duplicates are ignored both among shown rows and among pending ones.
  if (RowOf(&task) >= 0) return;
  if (together_ > 0) {
    if (std::find(pending_.begin(), pending_.end(), &task) == pending_.end()) pending_.push_back(&task);
    return;
  }
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back(&task);
  endInsertRows();
  emit TasksChanged();
}

void TaskListModel::RowRefreshed(TAVTask& task) {
  // Being a set, several refreshes of one task before the flush cause one repaint of its row.
  dirty_.insert(&task);
  if (!refresh_timer_.isActive()) refresh_timer_.start();
}

void TaskListModel::Flush() {
  // Taken out first, so refreshes raised while signals are emitted wait for the next round.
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
  // Removing the task here keeps a later Flush or InsertPending from ever reaching it.
  dirty_.remove(&task);
  std::erase(pending_, &task);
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
