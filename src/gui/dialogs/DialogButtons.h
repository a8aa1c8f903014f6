#pragma once
#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace tidefin::gui {

// The dialog's confirm and cancel buttons with the dialog's own captions; the confirm button is
// the default one and accepts, the other rejects. Returns the box (for the layout); `ok` gets the
// confirm button.
QDialogButtonBox* DialogButtons(QDialog* dialog, const QString& ok_text, const QString& cancel_text,
                                QPushButton** ok = nullptr);

}  // namespace tidefin::gui
