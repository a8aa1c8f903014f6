/*
 * Builds the standard filters dialog. Five check boxes sit on the left, with a degree spin box
 * beside Rotate, and a framed panel with the box's position, size and named colour sits on the
 * right. Each check box toggle re-runs both the OK rule and UpdateEnabled. OK is therefore enabled
 * while at least one filter is checked, and the degree and the box panel are enabled only with
 * their own check box. The getters and setters map straight onto the widgets.
 */
#include "filters/StdFiltersDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "filters/ColorBox.h"
#include "filters/OkRule.h"

namespace tidefin::gui {

StdFiltersDialog::StdFiltersDialog(QWidget* parent)
    : QDialog(parent),
      vflip_(new QCheckBox("Vertical Flip", this)),
      hflip_(new QCheckBox("Horizontal Flip", this)),
      rotate_(new QCheckBox("Rotate", this)),
      degree_(new QSpinBox(this)),
      negate_(new QCheckBox("Negate", this)),
      draw_box_(new QCheckBox("Draw Box", this)),
      box_panel_(new QFrame(this)),
      bx_(new QSpinBox(box_panel_)),
      by_(new QSpinBox(box_panel_)),
      bwidth_(new QSpinBox(box_panel_)),
      bheight_(new QSpinBox(box_panel_)),
      color_(new ColorBox(false, box_panel_)) {
  // 0 to 359 gives each whole-degree rotation once; the spin box clamps a SetDegree value outside
  // that range.
  degree_->setRange(0, 359);
  degree_->setValue(45);
  degree_->setMinimumWidth(80);
  for (QSpinBox* s : {bx_, by_, bwidth_, bheight_}) {
    // The full int range, so position, width and height accept negative values too.
    s->setRange(INT_MIN, INT_MAX);
    s->setValue(0);
    s->setMinimumWidth(100);
  }

  auto* checks = new QVBoxLayout;
  checks->addWidget(vflip_);
  checks->addWidget(hflip_);
  auto* rotation = new QHBoxLayout;
  rotation->addWidget(rotate_);
  rotation->addSpacing(12);
  rotation->addWidget(new QLabel("Degrees", this));
  rotation->addWidget(degree_);
  rotation->addStretch(1);
  checks->addLayout(rotation);
  checks->addWidget(negate_);
  checks->addWidget(draw_box_);
  checks->addStretch(1);

  box_panel_->setFrameShape(QFrame::StyledPanel);
  auto* box = new QGridLayout(box_panel_);
  box->addWidget(new QLabel("X", box_panel_), 0, 0);
  box->addWidget(bx_, 0, 1);
  box->addWidget(new QLabel("Y", box_panel_), 1, 0);
  box->addWidget(by_, 1, 1);
  box->addWidget(new QLabel("Width", box_panel_), 2, 0);
  box->addWidget(bwidth_, 2, 1);
  box->addWidget(new QLabel("Height", box_panel_), 3, 0);
  box->addWidget(bheight_, 3, 1);
  box->addWidget(new QLabel("Color", box_panel_), 4, 0);
  box->addWidget(color_, 4, 1);
  box->setRowStretch(5, 1);

  auto* top = new QHBoxLayout;
  // The check column takes the spare width, and the panel keeps its own size.
  top->addLayout(checks, 1);
  top->addSpacing(12);
  top->addWidget(box_panel_);

  ok_ = LayOutFilterDialog(*this, "Standar Filters", top, "Ok", "Cancel");

  // Rotation by 0 degrees, or a box of zero size, still counts as a chosen filter.
  rule_ = new OkRule(this, ok_, [this] {
    return rotate_->isChecked() || draw_box_->isChecked() || vflip_->isChecked() ||
           hflip_->isChecked() || negate_->isChecked();
  });
  for (QCheckBox* c : {vflip_, hflip_, rotate_, negate_, draw_box_}) {
    connect(c, &QCheckBox::toggled, rule_, &OkRule::Update);
    connect(c, &QCheckBox::toggled, this, &StdFiltersDialog::UpdateEnabled);
  }
  // Sets the starting enabled state, since no toggle has fired yet.
  UpdateEnabled();
}

// The degree only counts with "Rotate", the box settings only with "Draw Box"; their values are
// kept (and handed back) while disabled.
void StdFiltersDialog::UpdateEnabled() {
  degree_->setEnabled(rotate_->isChecked());
  box_panel_->setEnabled(draw_box_->isChecked());
}

bool StdFiltersDialog::VerticalFilp() const { return vflip_->isChecked(); }
void StdFiltersDialog::SetVerticalFilp(bool v) { vflip_->setChecked(v); }
bool StdFiltersDialog::HorizontalFilip() const { return hflip_->isChecked(); }
void StdFiltersDialog::SetHorizontalFilip(bool v) { hflip_->setChecked(v); }
bool StdFiltersDialog::Negate() const { return negate_->isChecked(); }
void StdFiltersDialog::SetNegate(bool v) { negate_->setChecked(v); }
bool StdFiltersDialog::Rotate() const { return rotate_->isChecked(); }
void StdFiltersDialog::SetRotate(bool v) { rotate_->setChecked(v); }
bool StdFiltersDialog::DrawBox() const { return draw_box_->isChecked(); }
void StdFiltersDialog::SetDrawBox(bool v) { draw_box_->setChecked(v); }
int StdFiltersDialog::Degree() const { return degree_->value(); }
void StdFiltersDialog::SetDegree(int v) { degree_->setValue(v); }
int StdFiltersDialog::BX() const { return bx_->value(); }
void StdFiltersDialog::SetBX(int v) { bx_->setValue(v); }
int StdFiltersDialog::BY() const { return by_->value(); }
void StdFiltersDialog::SetBY(int v) { by_->setValue(v); }
int StdFiltersDialog::BWidth() const { return bwidth_->value(); }
void StdFiltersDialog::SetBWidth(int v) { bwidth_->setValue(v); }
int StdFiltersDialog::BHeight() const { return bheight_->value(); }
void StdFiltersDialog::SetBHeight(int v) { bheight_->setValue(v); }
// Empty when nothing is selected, for instance after SetBColor with a name that is not in the
// standard table.
std::string StdFiltersDialog::BColor() const { return color_->ColorName().toStdString(); }
void StdFiltersDialog::SetBColor(const std::string& v) {
  // Matching ignores letter case, so "red" and "RED" both select the Red entry.
  color_->SetColorName(QString::fromStdString(v));
}

}  // namespace tidefin::gui
