#pragma once
// The category a conversion is filed under: the task tree's categories as an indented list, with
// "the output folder of the settings" (no category, filed under the root) first.
#include <QComboBox>

namespace tidefin {
class TTaskTree;
}

namespace tidefin::gui {

class CategoryPicker : public QComboBox {
  Q_OBJECT
 public:
  CategoryPicker(TTaskTree& tree, const QString& default_folder, QWidget* parent = nullptr);

  // 0 for the first entry.
  int CategoryId() const;
  // The chosen category's folder (the default folder for the first entry).
  QString CategoryPath() const;
  bool SelectCategory(int category_id);

 signals:
  void CategoryChanged();

 private:
  QString default_folder_;
};

}  // namespace tidefin::gui
