/*
 * Declares the standard filters dialog, which implements the core's StdFilterDialog through a
 * modal QDialog. Its box colour is exchanged by name, while the text dialog exchanges TColor
 * values.
 */
#pragma once
// The standard filters' dialog: flips, negation, rotation by whole degrees and a filled box.
#include <QDialog>

#include "filters/FilterDialogs.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class QFrame;

namespace tidefin::gui {

class ColorBox;
class OkRule;

class StdFiltersDialog : public QDialog, public StdFilterDialog {
  Q_OBJECT
 public:
  explicit StdFiltersDialog(QWidget* parent = nullptr);

  // True only when the dialog ends accepted.
  bool ShowModal() override { return exec() == QDialog::Accepted; }
  bool VerticalFilp() const override;
  void SetVerticalFilp(bool v) override;
  bool HorizontalFilip() const override;
  void SetHorizontalFilip(bool v) override;
  bool Negate() const override;
  void SetNegate(bool v) override;
  bool Rotate() const override;
  void SetRotate(bool v) override;
  bool DrawBox() const override;
  void SetDrawBox(bool v) override;
  int Degree() const override;
  void SetDegree(int v) override;
  int BX() const override;
  void SetBX(int v) override;
  int BY() const override;
  void SetBY(int v) override;
  int BWidth() const override;
  void SetBWidth(int v) override;
  int BHeight() const override;
  void SetBHeight(int v) override;
  // A standard colour name, or an empty string when the colour box has no selection.
  std::string BColor() const override;
  void SetBColor(const std::string& v) override;

  QCheckBox* RotateBox() const { return rotate_; }
  QCheckBox* DrawBoxBox() const { return draw_box_; }
  QSpinBox* DegreeEdit() const { return degree_; }
  QFrame* BoxPanel() const { return box_panel_; }
  ColorBox* BoxColor() const { return color_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  // Runs on each check box toggle and once at the end of construction.
  void UpdateEnabled();

  QCheckBox* vflip_;
  QCheckBox* hflip_;
  QCheckBox* rotate_;
  QSpinBox* degree_;
  QCheckBox* negate_;
  QCheckBox* draw_box_;
  // Parent of the box's spin boxes and colour box; it is enabled only while Draw Box is checked.
  QFrame* box_panel_;
  QSpinBox* bx_;
  QSpinBox* by_;
  QSpinBox* bwidth_;
  QSpinBox* bheight_;
  ColorBox* color_;
  QPushButton* ok_;
  // A QObject child of the dialog, deleted with it; it enables ok_ while any check box is checked.
  OkRule* rule_;
};

}  // namespace tidefin::gui
