/*
 * A modal form for a category's name and output folder, whose confirm button is enabled only while
 * both trimmed texts are non-empty; EditCategory builds it, prefills it when editing, runs it and
 * copies the trimmed texts back only on OK.
 */
#include "dialogs/CategoryDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "dialogs/FolderEdit.h"
#include "tasks/Configuration.h"

namespace tidefin::gui {

CategoryDialog::CategoryDialog(bool is_new, QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(this)), folder_(new FolderEdit(this)) {
  setWindowTitle(is_new ? tr("New Category") : tr("Category Properties"));
  // The browse dialog opens here while the folder edit is empty or names no existing folder.
  folder_->SetInitialFolder(QString::fromStdString(DefaultOutputFolder()));
  auto* form = new QFormLayout;
  form->addRow(tr("名称"), name_);
  form->addRow(tr("路径:"), folder_);
  // This must come before the connections below and UpdateOk, which all use ok_.
  QDialogButtonBox* buttons = DialogButtons(this, tr("添加"), tr("放弃"), &ok_);
  connect(name_, &QLineEdit::textChanged, this, &CategoryDialog::UpdateOk);
  connect(folder_, &FolderEdit::TextChanged, this, &CategoryDialog::UpdateOk);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  // A new category starts with OK disabled, since both fields are still empty.
  UpdateOk();
}

QString CategoryDialog::Name() const { return name_->text().trimmed(); }
QString CategoryDialog::Folder() const { return folder_->Text().trimmed(); }
void CategoryDialog::SetName(const QString& name) { name_->setText(name); }
void CategoryDialog::SetFolder(const QString& folder) { folder_->SetText(folder); }

void CategoryDialog::UpdateOk() { ok_->setEnabled(!Name().isEmpty() && !Folder().isEmpty()); }

bool CategoryDialog::EditCategory(QString& name, QString& folder, bool is_new, QWidget* parent) {
  CategoryDialog dialog(is_new, parent);
  // A new category ignores the incoming name and folder; on cancel both stay as they were.
  if (!is_new) {
    dialog.SetName(name);
    dialog.SetFolder(folder);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  name = dialog.Name();
  folder = dialog.Folder();
  return true;
}

}  // namespace tidefin::gui
