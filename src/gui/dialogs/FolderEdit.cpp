/*
 * A line edit plus a "..." button; the button opens a folder picker and writes the choice back
 * into the edit, which in turn emits TextChanged.
 */
#include "dialogs/FolderEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace tidefin::gui {

void LayOutBrowseRow(QWidget* owner, QLineEdit* edit, QToolButton* browse) {
  auto* layout = new QHBoxLayout(owner);
  // Zero margins let the row line up with plain line edits in a form.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(edit, 1);
  layout->addWidget(browse);
  browse->setText("...");
  browse->setToolTip(FolderEdit::tr("浏览"));
}

FolderEdit::FolderEdit(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)), browse_(new QToolButton(this)) {
  LayOutBrowseRow(this, edit_, browse_);
  edit_->setMinimumWidth(240);
  connect(edit_, &QLineEdit::textChanged, this, &FolderEdit::TextChanged);
  connect(browse_, &QToolButton::clicked, this, [this] {
    QString start = edit_->text().trimmed();
    // The start folder is the typed one if it exists, else the initial folder when set, else home;
    // initial_ itself is not checked for existence.
    if (start.isEmpty() || !QDir(start).exists()) start = initial_.isEmpty() ? QDir::homePath() : initial_;
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("选择文件夹"), start);
    // A cancelled picker returns an empty string and leaves the edit unchanged.
    if (!chosen.isEmpty()) edit_->setText(QDir::toNativeSeparators(chosen));
  });
}

QString FolderEdit::Text() const { return edit_->text(); }

void FolderEdit::SetText(const QString& text) { edit_->setText(text); }

}  // namespace tidefin::gui
