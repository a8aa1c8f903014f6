/*
 * Declares the text overlay dialog, which implements the core's TextFilterDialog through a modal
 * QDialog.
 */
#pragma once
// The overlay text filter's dialog: the text, its font file, size, colour and position. The
// background colour is kept but not shown.
#include <QDialog>

#include "filters/FilterDialogs.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tidefin::gui {

class ColorBox;
class FileNameEdit;
class OkRule;

class OverlayTextDialog : public QDialog, public TextFilterDialog {
  Q_OBJECT
 public:
  explicit OverlayTextDialog(QWidget* parent = nullptr);

  // True only when the dialog ends accepted.
  bool ShowModal() override { return exec() == QDialog::Accepted; }
  std::string Text() const override;
  void SetText(const std::string& v) override;
  int FontSize() const override;
  void SetFontSize(int v) override;
  int X() const override;
  void SetX(int v) override;
  int Y() const override;
  void SetY(int v) override;
  TColor FontColor() const override;
  void SetFontColor(TColor v) override;
  TColor BgColor() const override;
  void SetBgColor(TColor v) override;
  std::string FontFile() const override;
  void SetFontFile(const std::string& v) override;

  QPlainTextEdit* TextEdit() const { return text_; }
  ColorBox* FontColorBox() const { return color_; }
  QSpinBox* SizeEdit() const { return size_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QPlainTextEdit* text_;
  QSpinBox* x_;
  QSpinBox* y_;
  FileNameEdit* font_;
  ColorBox* color_;
  QSpinBox* size_;
  // Label and box for the background colour; both are hidden from construction on.
  QLabel* back_label_;
  ColorBox* back_;
  // The confirm button returned by LayOutFilterDialog; rule_ enables and disables it.
  QPushButton* ok_;
  // A QObject child of the dialog, deleted with it.
  OkRule* rule_;
};

}  // namespace tidefin::gui
