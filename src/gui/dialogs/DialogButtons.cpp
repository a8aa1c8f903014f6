/*
 * Builds the shared confirm/cancel row: the box's accepted and rejected signals close the dialog,
 * and the confirm button is the default so Enter accepts.
 */
#include "dialogs/DialogButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace tidefin::gui {

QDialogButtonBox* DialogButtons(QDialog* dialog, const QString& ok_text, const QString& cancel_text,
                                QPushButton** ok) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* confirm = buttons->addButton(ok_text, QDialogButtonBox::AcceptRole);
  buttons->addButton(cancel_text, QDialogButtonBox::RejectRole);
  confirm->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // ok may be null when the caller needs no handle on the confirm button.
  if (ok) *ok = confirm;
  return buttons;
}

}  // namespace tidefin::gui
