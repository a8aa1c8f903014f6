#pragma once
// What the filter dialogs share: their window form and the rule that enables OK.
#include <QObject>
#include <functional>

class QDialog;
class QLayout;
class QPushButton;
class QTimer;

namespace tidefin::gui {

// Keeps a dialog's OK button enabled exactly while `usable` answers true: checked at once, on
// every Update() (the dialog connects its edits to it) and twice a second while the dialog is
// shown, since the files it names may appear or vanish in the meantime.
class OkRule : public QObject {
  Q_OBJECT
 public:
  OkRule(QDialog* dialog, QPushButton* ok, std::function<bool()> usable);
  void Update();

 private:
  QPushButton* ok_;
  std::function<bool()> usable_;
  QTimer* timer_;
};

// Lays out a filter dialog: `body` above the confirm and cancel buttons, in a fixed-size window
// (its size follows the layout, so it grows with the texts) with only the close button in its
// title bar. Returns the confirm button.
QPushButton* LayOutFilterDialog(QDialog& dialog, const QString& title, QLayout* body,
                                const QString& ok_text, const QString& cancel_text);

}  // namespace tidefin::gui
