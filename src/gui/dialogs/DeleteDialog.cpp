/*
 * A yes/no confirmation for deleting the selected tasks, with two check boxes; AskDeleteTasks
 * reports the boxes' states only when the user accepts.
 */
#include "dialogs/DeleteDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"

namespace tidefin::gui {

DeleteDialog::DeleteDialog(QWidget* parent)
    : QDialog(parent), source_(new QCheckBox(tr("删除原文件"), this)), target_(new QCheckBox(tr("删除转换完的文件"), this)) {
  setWindowTitle(tr("提示框"));
  auto* question = new QLabel(tr("删除所选？？"), this);
  QFont font = question->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  question->setFont(font);
  // By default the source files are kept and the converted files are deleted, unless the user
  // changes the boxes.
  source_->setChecked(false);
  target_->setChecked(true);
  QDialogButtonBox* buttons = DialogButtons(this, tr("是"), tr("否"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(question);
  layout->addSpacing(8);
  layout->addWidget(source_);
  layout->addWidget(target_);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(340);
}

bool DeleteDialog::AskDeleteTasks(bool& delete_source, bool& delete_target, QWidget* parent) {
  DeleteDialog dialog(parent);
  // On rejection the two output flags are left untouched, so callers must not read them after
  // false.
  if (dialog.exec() != QDialog::Accepted) return false;
  delete_source = dialog.source_->isChecked();
  delete_target = dialog.target_->isChecked();
  return true;
}

}  // namespace tidefin::gui
