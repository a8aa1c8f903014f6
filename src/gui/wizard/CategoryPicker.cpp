#include "wizard/CategoryPicker.h"

#include <vector>

#include "tasks/TaskNodes.h"

namespace tidefin::gui {

namespace {
constexpr int kIdRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
}  // namespace

CategoryPicker::CategoryPicker(TTaskTree& tree, const QString& default_folder, QWidget* parent)
    : QComboBox(parent), default_folder_(default_folder) {
  addItem(tr("(输出文件夹)"));
  setItemData(0, 0, kIdRole);
  setItemData(0, default_folder, kFolderRole);
  setItemData(0, default_folder, Qt::ToolTipRole);
  // Depth first, each category under its parent.
  struct Entry {
    const TNodeObject* node;
    int depth;
  };
  std::vector<Entry> pending;
  for (auto it = tree.TopCategories().rbegin(); it != tree.TopCategories().rend(); ++it) pending.push_back({it->get(), 0});
  while (!pending.empty()) {
    const Entry e = pending.back();
    pending.pop_back();
    if (const auto* c = dynamic_cast<const TConvertedNode*>(e.node)) {
      const int row = count();
      addItem(QString(e.depth * 4, ' ') + QString::fromStdString(c->Category()));
      setItemData(row, c->CategoryId(), kIdRole);
      setItemData(row, QString::fromStdString(c->Folder()), kFolderRole);
      setItemData(row, QString::fromStdString(c->Folder()), Qt::ToolTipRole);
    }
    const auto& children = e.node->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({it->get(), e.depth + 1});
  }
  setCurrentIndex(0);
  connect(this, &QComboBox::currentIndexChanged, this, &CategoryPicker::CategoryChanged);
}

int CategoryPicker::CategoryId() const { return currentData(kIdRole).toInt(); }

QString CategoryPicker::CategoryPath() const {
  const QString folder = currentData(kFolderRole).toString();
  return folder.trimmed().isEmpty() ? default_folder_ : folder;
}

bool CategoryPicker::SelectCategory(int category_id) {
  const int row = findData(category_id, kIdRole);
  if (row < 0) return false;
  setCurrentIndex(row);
  return true;
}

}  // namespace tidefin::gui
