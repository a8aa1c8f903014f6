#pragma once
#include <QDialog>

namespace tidefin::gui {

// The program's name and version, and the media libraries it runs on.
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace tidefin::gui
