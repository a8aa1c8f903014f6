#pragma once
// Name and output folder of a category, for a new one or for its properties.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tidefin::gui {

class FolderEdit;

class CategoryDialog : public QDialog {
  Q_OBJECT
 public:
  CategoryDialog(bool is_new, QWidget* parent = nullptr);

  QString Name() const;    // trimmed
  QString Folder() const;  // trimmed
  void SetName(const QString& name);
  void SetFolder(const QString& folder);
  QPushButton* OkButton() const { return ok_; }

  // Shows the dialog; on OK replaces name and folder with the trimmed texts and returns true.
  static bool EditCategory(QString& name, QString& folder, bool is_new, QWidget* parent = nullptr);

 private:
  void UpdateOk();

  QLineEdit* name_;
  FolderEdit* folder_;
  QPushButton* ok_;
};

}  // namespace tidefin::gui
