#pragma once
// The task list: the rows of the node the explorer shows, fed by the task tree's view callbacks.
// Progress may arrive hundreds of times a second; a row is repainted at most 25 times a second.
#include <array>
#include <functional>
#include <optional>

#include <QAbstractTableModel>
#include <QIcon>
#include <QSet>
#include <QTimer>

#include "tasks/TaskNodes.h"

namespace tidefin::gui {

class TaskListModel : public QAbstractTableModel, public TTaskViews {
  Q_OBJECT
 public:
  // The percentage of a running task's progress column (an int), else invalid.
  static constexpr int kProgressRole = Qt::UserRole + 1;
  static constexpr int kRefreshIntervalMs = 40;

  explicit TaskListModel(QObject* parent = nullptr);
  ~TaskListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // A category lists its finished tasks a page at a time, as the view scrolls to them.
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Runs `load` (selecting a node, fetching a page); the rows it adds reach the view as one
  // insertion when it ends: the view lays out and the window re-evaluates its actions once per
  // page instead of once per row.
  void AddRowsTogether(const std::function<void()>& load);

  TAVTask* TaskAt(int row) const;
  int RowOf(const TAVTask* task) const;
  const std::vector<TAVTask*>& Rows() const { return rows_; }
  TNodeObject* Node() const { return node_; }
  int ColumnWidth(int column) const;
  // How many times rows were repainted for progress (for tests of the rate limit).
  int RefreshCount() const { return refresh_count_; }

  // TTaskViews
  void ListShown(TNodeObject& node, const std::vector<TColumn>& columns) override;
  void RowAdded(TAVTask& task) override;
  void RowRefreshed(TAVTask& task) override;
  void RowRemoved(TAVTask& task) override;
  void LogChanged(TAVTask& task) override;
  void CompletionAlert(const std::string& target_file) override;

 signals:
  void LogOfTaskChanged(tidefin::TAVTask* task);
  void AlertRequested(const QString& target_file);
  // Rows were added, removed or changed status: actions' enable rules may change.
  void TasksChanged();

 private:
  void Flush();
  void InsertPending();

  TNodeObject* node_ = nullptr;
  std::vector<TColumn> columns_;
  std::vector<TAVTask*> rows_;
  // Rows added while AddRowsTogether runs, not shown yet.
  std::vector<TAVTask*> pending_;
  int together_ = 0;
  // The status icons, by kind, made when first shown.
  mutable std::array<std::optional<QIcon>, 6> status_icons_;
  QSet<TAVTask*> dirty_;
  QTimer refresh_timer_;
  int refresh_count_ = 0;
};

}  // namespace tidefin::gui
