#pragma once
// The logo filter's dialog: the picture file and where its top-left corner goes.
#include <QDialog>

#include "filters/FilterDialogs.h"

class QPushButton;
class QSpinBox;

namespace tidefin::gui {

class FileNameEdit;
class OkRule;

class LogoDialog : public QDialog, public LogoFilterDialog {
  Q_OBJECT
 public:
  explicit LogoDialog(QWidget* parent = nullptr);

  bool ShowModal() override { return exec() == QDialog::Accepted; }
  int X() const override;
  void SetX(int v) override;
  int Y() const override;
  void SetY(int v) override;
  std::string LogoFile() const override;
  void SetLogoFile(const std::string& v) override;

  QPushButton* OkButton() const { return ok_; }

 private:
  QSpinBox* x_;
  QSpinBox* y_;
  FileNameEdit* logo_;
  QPushButton* ok_;
  OkRule* rule_;
};

}  // namespace tidefin::gui
