#pragma once
// A one-line folder edit with a browse button that opens the system's folder dialog.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tidefin::gui {

// Lays out a name edit and its browse button ("...") in one row filling `owner`.
void LayOutBrowseRow(QWidget* owner, QLineEdit* edit, QToolButton* browse);

class FolderEdit : public QWidget {
  Q_OBJECT
 public:
  explicit FolderEdit(QWidget* parent = nullptr);
  QString Text() const;
  void SetText(const QString& text);
  // The folder the browse dialog opens in when the edit is empty.
  void SetInitialFolder(const QString& folder) { initial_ = folder; }
  QLineEdit* LineEdit() const { return edit_; }

 signals:
  void TextChanged(const QString& text);

 private:
  QLineEdit* edit_;
  QToolButton* browse_;
  QString initial_;
};

}  // namespace tidefin::gui
