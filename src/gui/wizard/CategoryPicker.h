#pragma once
// The category a conversion is filed under. Closed, it reads like any combo box (the chosen
// category's name; the arrow keys step through the categories in tree order); opened, it drops a
// tree of the task tree's categories, each under its parent. "The output folder of the settings"
// (no category, filed under the root) comes first.
#include <cstdint>

#include <QComboBox>

class QStandardItemModel;
class QTreeView;

namespace tidefin {
class TTaskTree;
}

namespace tidefin::gui {

class CategoryPicker : public QComboBox {
  Q_OBJECT
 public:
  CategoryPicker(TTaskTree& tree, const QString& default_folder, QWidget* parent = nullptr);

  // 0 for the first entry.
  std::int64_t CategoryId() const;
  // The chosen category's folder (the default folder for the first entry).
  QString CategoryPath() const;
  bool SelectCategory(std::int64_t category_id);

  void showPopup() override;
  void hidePopup() override;
  // The dropped tree (for tests).
  QTreeView* PopupTree() const { return popup_; }

 signals:
  void CategoryChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Choose(const QModelIndex& tree_index);

  QString default_folder_;
  QStandardItemModel* tree_model_ = nullptr;
  QTreeView* popup_ = nullptr;
};

}  // namespace tidefin::gui
