/*
 * Wraps a line edit and a browse button. Every change of the text is re-emitted as
 * FileNameChanged, whether it was typed, set through SetFileName or chosen in the dialog.
 */
#include "filters/FileNameEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

#include "dialogs/FolderEdit.h"

namespace tidefin::gui {

FileNameEdit::FileNameEdit(const QString& filters, QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      browse_(new QToolButton(this)),
      filters_(filters) {
  LayOutBrowseRow(this, edit_, browse_);
  edit_->setMinimumWidth(260);
  setFocusProxy(edit_);
  connect(edit_, &QLineEdit::textChanged, this, &FileNameEdit::FileNameChanged);
  connect(browse_, &QToolButton::clicked, this, &FileNameEdit::Browse);
}

QString FileNameEdit::FileName() const { return edit_->text(); }

void FileNameEdit::SetFileName(const QString& name) { edit_->setText(name); }

bool FileNameEdit::Exists() const {
  const QString name = edit_->text();
  // The empty check comes first, so a blank edit never counts as an existing file.
  return !name.isEmpty() && QFileInfo(name).isFile();
}

void FileNameEdit::Browse() {
  // The dialog opens in the folder of the current name when there is one.
  QString start = QFileInfo(edit_->text()).absolutePath();
  // An empty edit, or a folder that no longer exists, falls back to the home folder.
  if (edit_->text().isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  const QString chosen = QFileDialog::getOpenFileName(this, tr("选择文件"), start, filters_);
  // A cancelled dialog returns an empty name and leaves the edit unchanged; a chosen name is shown
  // with the platform's separators.
  if (!chosen.isEmpty()) edit_->setText(QDir::toNativeSeparators(chosen));
}

}  // namespace tidefin::gui
