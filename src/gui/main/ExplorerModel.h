#pragma once
// The explorer's tree: the converting node first, then the categories as the task tree holds
// them. Each index points at its TNodeObject; the model never owns one.
#include <QAbstractItemModel>

#include "tasks/TaskNodes.h"

namespace tidefin::gui {

class ExplorerModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit ExplorerModel(TTaskTree& tree, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  static TNodeObject* NodeOf(const QModelIndex& index);
  QModelIndex IndexOf(const TNodeObject* node) const;
  QModelIndex IndexOfCategory(std::int64_t category_id) const;

  // Category changes go through here, so that the views learn of them.
  TConvertedNode& NewCategory(TConvertedNode* parent, const std::string& name, const std::string& folder);
  void UpdateCategory(TConvertedNode& node, const std::string& name, const std::string& folder);
  void DeleteCategory(TConvertedNode& node);

 private:
  // The nodes under `parent` (nullptr: the top level), in display order.
  std::vector<TNodeObject*> ChildrenOf(const TNodeObject* parent) const;

  TTaskTree& tree_;
};

}  // namespace tidefin::gui
