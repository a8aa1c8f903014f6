/*
 * Builds the dialog for the subtitle filter. It holds editors for the subtitle file and the font
 * file, a colour box, and an editable code-page combo, laid out in a grid. LayOutFilterDialog
 * wraps the grid and returns the OK button. An OkRule ties that button to a check that both named
 * files exist, and it re-runs the check whenever either editor emits FileNameChanged. The getters
 * and setters convert between QString and std::string for the SubtitleFilterDialog interface.
 */
#include "filters/SubtitleDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "filters/ColorBox.h"
#include "filters/FileNameEdit.h"
#include "filters/OkRule.h"

namespace tidefin::gui {

SubtitleDialog::SubtitleDialog(QWidget* parent)
    : QDialog(parent),
      subtitle_(new FileNameEdit(
          "SSA Files(*.ssa);;ASS Files(*.ass);;SRT Files(*.srt);;Other Subtitle Files(*.txt)",
          this)),
      font_(new FileNameEdit("Font File(*.ttf)", this)),
      color_(new ColorBox(true, this)),
      code_page_(new QComboBox(this)) {
  subtitle_->LineEdit()->setMinimumWidth(380);
  color_->SetColor(0x00FFFF);  // yellow
  // Editable with NoInsert: a typed name is used as it stands but is not added to the list.
  code_page_->setEditable(true);
  code_page_->setInsertPolicy(QComboBox::NoInsert);
  code_page_->addItems(CodePages());
  code_page_->setMaxVisibleItems(16);
  // No index and empty edit text, so the dialog opens with no code page chosen and CodePage()
  // returns an empty string until one is picked or typed.
  code_page_->setCurrentIndex(-1);
  code_page_->setEditText(QString());

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("文件路径"), this), 0, 0);
  grid->addWidget(subtitle_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(tr("字体路径"), this), 1, 0);
  grid->addWidget(font_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(tr("字体颜色"), this), 2, 0);
  grid->addWidget(color_, 2, 1);
  grid->addWidget(new QLabel(tr("代码页"), this), 3, 0);
  grid->addWidget(code_page_, 3, 1);
  // Only column 2 stretches. The colour box and the combo keep their own width in column 1, while
  // the file editors, which span columns 1–2, take the spare width.
  grid->setColumnStretch(2, 1);

  ok_ = LayOutFilterDialog(*this, tr("字幕"), grid, tr("确定"), tr("放弃"));
  subtitle_->setFocus();

  // The font file is required as well: OK is governed by both Exists() checks together.
  rule_ = new OkRule(this, ok_, [this] { return subtitle_->Exists() && font_->Exists(); });
  // A change in either editor makes the rule check both files again.
  connect(subtitle_, &FileNameEdit::FileNameChanged, rule_, &OkRule::Update);
  connect(font_, &FileNameEdit::FileNameChanged, rule_, &OkRule::Update);
}

// The static list is built once, on the first call, and shared by every dialog after that.
const QStringList& SubtitleDialog::CodePages() {
  // In list order, separated by blanks.
  static const QStringList pages =
      QStringLiteral(
          "ISO-2022-JP ISO-2022-JP-1 ISO-2022-JP-2 ISO-8859-1 ISO-8859-2 ISO-8859-3 ISO-8859-4 "
          "ISO-8859-5 ISO-8859-6 ISO-8859-7 ISO-8859-8 ISO-8859-9 ISO-8859-10 ISO-8859-13 "
          "ISO-8859-14 ISO-8859-15 ISO-8859-16 KOI8-R KOI8-U KOI8-RU cp1250 cp1251 cp1252 "
          "cp1253 cp1254 cp1255 cp1256 cp1257 cp850 cp862 cp866 cp932 cp1131 EUC-JP SHIFT_JIS "
          "EUC-CN HZ GBK CP936 GB18030 EUC-TW BIG5 CP950 BIG5-HKSCS ISO-2022-CN "
          "ISO-2022-CN-EXT EUC-KR CP949 ISO-2022-KR JOHAB VISCII TCVN CP1258 UTF-8 UCS-2 "
          "UCS-2BE UCS-2LE UCS-4 UCS-4BE UCS-4LE UTF-16 UTF-16BE UTF-16LE UTF-32 UTF-32BE "
          "UTF-32LE UTF-7")
          .split(u' ');
  return pages;
}

std::string SubtitleDialog::SubtitleFile() const { return subtitle_->FileName().toStdString(); }
void SubtitleDialog::SetSubtitleFile(const std::string& v) {
  subtitle_->SetFileName(QString::fromStdString(v));
}
std::string SubtitleDialog::FontFile() const { return font_->FileName().toStdString(); }
void SubtitleDialog::SetFontFile(const std::string& v) {
  font_->SetFileName(QString::fromStdString(v));
}
TColor SubtitleDialog::FontColor() const { return color_->Color(); }
void SubtitleDialog::SetFontColor(TColor v) { color_->SetColor(v); }
std::string SubtitleDialog::CodePage() const {
  // Trimmed, so blanks typed around a name do not reach the filter.
  return code_page_->currentText().trimmed().toStdString();
}
void SubtitleDialog::SetCodePage(const std::string& v) {
  // Set as edit text, so a name that is not in CodePages() is still shown and returned.
  code_page_->setEditText(QString::fromStdString(v));
}

}  // namespace tidefin::gui
