#pragma once
// The hard subtitle filter's dialog: the subtitle file, the font file, the font colour and the
// code page of the subtitle text (picked from a list or typed).
#include <QDialog>
#include <QStringList>

#include "filters/FilterDialogs.h"

class QComboBox;
class QPushButton;

namespace tidefin::gui {

class ColorBox;
class FileNameEdit;
class OkRule;

class SubtitleDialog : public QDialog, public SubtitleFilterDialog {
  Q_OBJECT
 public:
  explicit SubtitleDialog(QWidget* parent = nullptr);

  // The code pages offered in the list, in list order.
  static const QStringList& CodePages();

  bool ShowModal() override { return exec() == QDialog::Accepted; }
  std::string SubtitleFile() const override;
  void SetSubtitleFile(const std::string& v) override;
  std::string FontFile() const override;
  void SetFontFile(const std::string& v) override;
  TColor FontColor() const override;
  void SetFontColor(TColor v) override;
  std::string CodePage() const override;
  void SetCodePage(const std::string& v) override;

  QComboBox* CodePageBox() const { return code_page_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  FileNameEdit* subtitle_;
  FileNameEdit* font_;
  ColorBox* color_;
  QComboBox* code_page_;
  QPushButton* ok_;
  OkRule* rule_;
};

}  // namespace tidefin::gui
