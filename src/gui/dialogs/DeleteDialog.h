#pragma once
// Confirms deleting the selected tasks, and whether their source and converted files go too.
#include <QDialog>

class QCheckBox;

namespace tidefin::gui {

class DeleteDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DeleteDialog(QWidget* parent = nullptr);
  QCheckBox* DeleteSourceBox() const { return source_; }
  QCheckBox* DeleteTargetBox() const { return target_; }

  static bool AskDeleteTasks(bool& delete_source, bool& delete_target, QWidget* parent = nullptr);

 private:
  QCheckBox* source_;
  QCheckBox* target_;
};

}  // namespace tidefin::gui
