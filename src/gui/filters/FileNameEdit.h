#pragma once
// A one-line file name edit with a browse button that opens the system's file dialog with the
// given name filters (Qt form: "PNG files (*.png);;...").
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tidefin::gui {

class FileNameEdit : public QWidget {
  Q_OBJECT
 public:
  FileNameEdit(const QString& filters, QWidget* parent = nullptr);
  QString FileName() const;
  void SetFileName(const QString& name);
  // True while the edit names an existing file (not a folder).
  bool Exists() const;
  QLineEdit* LineEdit() const { return edit_; }
  QToolButton* BrowseButton() const { return browse_; }

 signals:
  void FileNameChanged(const QString& name);

 private:
  void Browse();

  QLineEdit* edit_;
  QToolButton* browse_;
  QString filters_;
};

}  // namespace tidefin::gui
