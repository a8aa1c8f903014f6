/*
 * Builds the logo dialog from two coordinate spin boxes and a PNG file edit, and maps its getters
 * and setters straight onto those widgets. OK stays disabled until the named file exists.
 */
#include "filters/LogoDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <climits>

#include "filters/FileNameEdit.h"
#include "filters/OkRule.h"

namespace tidefin::gui {

LogoDialog::LogoDialog(QWidget* parent)
    : QDialog(parent),
      x_(new QSpinBox(this)),
      y_(new QSpinBox(this)),
      logo_(new FileNameEdit("PNG files (*.png)", this)) {
  for (QSpinBox* s : {x_, y_}) {
    // The full int range accepts negative offsets as well as positive ones.
    s->setRange(INT_MIN, INT_MAX);
    s->setValue(0);
    s->setMinimumWidth(90);
  }
  logo_->LineEdit()->setMinimumWidth(320);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("X", this), 0, 0);
  grid->addWidget(x_, 0, 1);
  grid->addWidget(new QLabel("Y", this), 0, 2);
  grid->addWidget(y_, 0, 3);
  grid->setColumnStretch(4, 1);
  grid->addWidget(new QLabel(tr("选择文件"), this), 1, 0);
  grid->addWidget(logo_, 1, 1, 1, 4);

  ok_ = LayOutFilterDialog(*this, tr("添加LOGO"), grid, tr("确定"), tr("放弃"));

  rule_ = new OkRule(this, ok_, [this] { return logo_->Exists(); });
  // The rule's timer also re-checks the file, so this connection only makes the button respond to
  // edits at once.
  connect(logo_, &FileNameEdit::FileNameChanged, rule_, &OkRule::Update);
}

int LogoDialog::X() const { return x_->value(); }
void LogoDialog::SetX(int v) { x_->setValue(v); }
int LogoDialog::Y() const { return y_->value(); }
void LogoDialog::SetY(int v) { y_->setValue(v); }
std::string LogoDialog::LogoFile() const { return logo_->FileName().toStdString(); }
void LogoDialog::SetLogoFile(const std::string& v) {
  logo_->SetFileName(QString::fromStdString(v));
}

}  // namespace tidefin::gui
