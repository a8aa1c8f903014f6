/*
 * Presents the task tree as a one-column Qt item model without copying it. Each index stores the
 * raw TNodeObject pointer, and the rows are worked out on each call by ChildrenOf: the converting
 * node followed by the top categories at the root, or a node's Children below it. IndexOf and
 * parent find a node's row by searching its siblings. Category edits go through NewCategory,
 * UpdateCategory and DeleteCategory. These bracket the tree's changes with the notifications views
 * need, and reset the model when the tree throws.
 */
#include "main/ExplorerModel.h"

#include <algorithm>

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "app/Translations.h"

namespace tidefin::gui {

ExplorerModel::ExplorerModel(TTaskTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {}

// A fresh vector on each call. Its order is the row order that index, IndexOf and rowCount all
// rely on.
std::vector<TNodeObject*> ExplorerModel::ChildrenOf(const TNodeObject* parent) const {
  std::vector<TNodeObject*> nodes;
  if (!parent) {
    nodes.push_back(&tree_.ConvertingNode());
    for (const auto& n : tree_.TopCategories()) nodes.push_back(n.get());
  } else {
    for (const auto& n : parent->Children()) nodes.push_back(n.get());
  }
  return nodes;
}

TNodeObject* ExplorerModel::NodeOf(const QModelIndex& index) {
  // An invalid index maps to nullptr, which ChildrenOf treats as the top level.
  return index.isValid() ? static_cast<TNodeObject*>(index.internalPointer()) : nullptr;
}

QModelIndex ExplorerModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 carries items.
  if (column != 0 || row < 0) return {};
  const std::vector<TNodeObject*> nodes = ChildrenOf(NodeOf(parent));
  if (row >= static_cast<int>(nodes.size())) return {};
  return createIndex(row, 0, nodes[static_cast<size_t>(row)]);
}

QModelIndex ExplorerModel::IndexOf(const TNodeObject* node) const {
  if (!node) return {};
  // A node whose Parent() is null is looked up among the top-level rows.
  const std::vector<TNodeObject*> siblings = ChildrenOf(node->Parent());
  const auto it = std::find(siblings.begin(), siblings.end(), node);
  // A node that is not among its parent's children gets an invalid index.
  if (it == siblings.end()) return {};
  return createIndex(static_cast<int>(it - siblings.begin()), 0, const_cast<TNodeObject*>(node));
}

QModelIndex ExplorerModel::IndexOfCategory(std::int64_t category_id) const { return IndexOf(tree_.FindCategory(category_id)); }

QModelIndex ExplorerModel::parent(const QModelIndex& child) const {
  const TNodeObject* node = NodeOf(child);
  // For a top-level node, IndexOf(nullptr) yields the invalid root index.
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int ExplorerModel::rowCount(const QModelIndex& parent) const {
  // Only column-0 items have children.
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(ChildrenOf(NodeOf(parent)).size());
}

int ExplorerModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ExplorerModel::data(const QModelIndex& index, int role) const {
  TNodeObject* node = NodeOf(index);
  if (!node) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    // The converting node and the root category's first name are the program's own texts.
    if (node == &tree_.ConvertingNode()) return CoreText(node->GetCaption(0));
    return CategoryName(node->GetCaption(0));
  }
  if (role == Qt::DecorationRole) {
    QStyle* style = QApplication::style();
    // Nodes with image index 0 get the play icon; all others get a folder icon.
    if (node->GetImageIndex() == 0)
      return QIcon::fromTheme("media-playback-start", style->standardIcon(QStyle::SP_MediaPlay));
    return QIcon::fromTheme("folder", style->standardIcon(QStyle::SP_DirIcon));
  }
  if (role == Qt::ToolTipRole) {
    // Only category nodes have a tooltip, and it shows their folder.
    if (auto* c = dynamic_cast<TConvertedNode*>(node)) return QString::fromStdString(c->Folder());
  }
  return {};
}

TConvertedNode& ExplorerModel::NewCategory(TConvertedNode* parent, const std::string& name, const std::string& folder) {
  const QModelIndex parent_index = IndexOf(parent);
  // The new category is appended after its parent's existing children; with 3 children, row 3 is
  // announced.
  const int row = rowCount(parent_index);
  // The database assigns the id first; a failure there adds nothing.
  beginInsertRows(parent_index, row, row);
  try {
    TConvertedNode& node = tree_.NewCategory(parent, name, folder);
    endInsertRows();
    return node;
  } catch (...) {
    // Nothing was added: the views read the tree anew.
    endInsertRows();
    beginResetModel();
    endResetModel();
    throw;
  }
}

void ExplorerModel::UpdateCategory(TConvertedNode& node, const std::string& name, const std::string& folder) {
  // The tree changes first, so views that repaint on dataChanged read the new name and folder.
  tree_.UpdateCategory(node, name, folder);
  const QModelIndex i = IndexOf(&node);
  emit dataChanged(i, i);
}

void ExplorerModel::DeleteCategory(TConvertedNode& node) {
  const QModelIndex i = IndexOf(&node);
  // The row is removed under the node's own parent index, found before the tree changes.
  beginRemoveRows(i.parent(), i.row(), i.row());
  try {
    tree_.DeleteCategory(node);
  } catch (...) {
    // As in NewCategory, the bracket is closed and the model reset, so views reread whatever the
    // tree still holds.
    endRemoveRows();
    beginResetModel();
    endResetModel();
    throw;
  }
  endRemoveRows();
}

}  // namespace tidefin::gui
