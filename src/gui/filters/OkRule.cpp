/*
 * Implements the OK rule and the layout the filter dialogs share. The rule is a QObject child of
 * the dialog and is destroyed with it.
 */
#include "filters/OkRule.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"

namespace tidefin::gui {

OkRule::OkRule(QDialog* dialog, QPushButton* ok, std::function<bool()> usable)
    : QObject(dialog), ok_(ok), usable_(std::move(usable)), timer_(new QTimer(this)) {
  // The timer runs from construction until the rule is destroyed, whether or not the dialog is
  // shown.
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, &OkRule::Update);
  timer_->start();
  // Sets the button's state before the first tick.
  Update();
}

void OkRule::Update() { ok_->setEnabled(usable_()); }

QPushButton* LayOutFilterDialog(QDialog& dialog, const QString& title, QLayout* body,
                                const QString& ok_text, const QString& cancel_text) {
  QPushButton* ok = nullptr;
  QDialogButtonBox* buttons = DialogButtons(&dialog, ok_text, cancel_text, &ok);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(body);
  layout->addSpacing(12);
  layout->addWidget(buttons);
  dialog.setWindowTitle(title);
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // With SetFixedSize the window takes the layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  return ok;
}

}  // namespace tidefin::gui
