/*
 * Builds the text overlay dialog: a plain-text memo, the position, font file, font colour and
 * size, plus a hidden background colour box that still stores and returns its value. The getters
 * and setters read and write those widgets directly; only the text is converted between
 * line-ending forms. OK stays disabled until the text has a non-blank character and the font file
 * exists.
 */
#include "filters/OverlayTextDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <climits>

#include "filters/ColorBox.h"
#include "filters/FileNameEdit.h"
#include "filters/OkRule.h"

namespace tidefin::gui {

namespace {

// Defaults for the font and background colour boxes, in the platform colour layout.
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kBlue = 0xFF0000;

}  // namespace

OverlayTextDialog::OverlayTextDialog(QWidget* parent)
    : QDialog(parent),
      text_(new QPlainTextEdit(this)),
      x_(new QSpinBox(this)),
      y_(new QSpinBox(this)),
      font_(new FileNameEdit("Font File(*.ttf)", this)),
      color_(new ColorBox(true, this)),
      size_(new QSpinBox(this)),
      back_label_(new QLabel(tr("背景颜色"), this)),
      back_(new ColorBox(true, this)) {
  text_->setMinimumWidth(360);
  text_->setFixedHeight(120);
  // Whole numbers from 0 up, typed without arrows.
  for (QSpinBox* s : {x_, y_}) {
    s->setRange(0, INT_MAX);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    s->setMinimumWidth(80);
  }
  // Sizes run from 1 to 72, starting at 16; the spin box clamps any SetFontSize value outside that
  // range.
  size_->setRange(1, 72);
  size_->setSingleStep(16);
  size_->setValue(16);
  color_->SetColor(kYellow);
  back_->SetColor(kBlue);
  // While hidden, the background box keeps its colour, so BgColor and SetBgColor still round-trip.
  back_label_->hide();
  back_->hide();

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("在右侧\n输入文字"), this), 0, 0, Qt::AlignTop);
  grid->addWidget(text_, 0, 1, 1, 2);
  grid->addWidget(new QLabel("X,Y", this), 1, 0);
  auto* position = new QHBoxLayout;
  position->addWidget(x_);
  position->addWidget(y_);
  position->addStretch(1);
  grid->addLayout(position, 1, 1, 1, 2);
  grid->addWidget(new QLabel(tr("字体文件"), this), 2, 0);
  grid->addWidget(font_, 2, 1, 1, 2);
  grid->addWidget(new QLabel(tr("字体颜色"), this), 3, 0);
  grid->addWidget(color_, 3, 1);
  grid->addWidget(new QLabel(tr("字体大小"), this), 4, 0);
  grid->addWidget(size_, 4, 1);
  grid->addWidget(back_label_, 5, 0);
  grid->addWidget(back_, 5, 1);
  grid->setColumnStretch(2, 1);

  ok_ = LayOutFilterDialog(*this, tr("文字水印"), grid, tr("确定"), tr("放弃"));

  rule_ = new OkRule(
      this, ok_, [this] { return !text_->toPlainText().trimmed().isEmpty() && font_->Exists(); });
  connect(text_, &QPlainTextEdit::textChanged, rule_, &OkRule::Update);
  connect(font_, &FileNameEdit::FileNameChanged, rule_, &OkRule::Update);
}

// The memo keeps "\n" between lines; the filter's text has CR LF there.
std::string OverlayTextDialog::Text() const {
  // Example: lines a and b joined by LF come out joined by CR LF; toStdString yields UTF-8.
  return text_->toPlainText().replace('\n', QStringLiteral("\r\n")).toStdString();
}
void OverlayTextDialog::SetText(const std::string& v) {
  // Only CR LF pairs are reduced to LF; a lone CR reaches the memo unchanged.
  text_->setPlainText(
      QString::fromStdString(v).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}
int OverlayTextDialog::FontSize() const { return size_->value(); }
void OverlayTextDialog::SetFontSize(int v) { size_->setValue(v); }
int OverlayTextDialog::X() const { return x_->value(); }
void OverlayTextDialog::SetX(int v) { x_->setValue(v); }
int OverlayTextDialog::Y() const { return y_->value(); }
void OverlayTextDialog::SetY(int v) { y_->setValue(v); }
// Black when the box has no selection, as ColorBox::Color returns.
TColor OverlayTextDialog::FontColor() const { return color_->Color(); }
void OverlayTextDialog::SetFontColor(TColor v) { color_->SetColor(v); }
TColor OverlayTextDialog::BgColor() const { return back_->Color(); }
void OverlayTextDialog::SetBgColor(TColor v) { back_->SetColor(v); }
std::string OverlayTextDialog::FontFile() const { return font_->FileName().toStdString(); }
void OverlayTextDialog::SetFontFile(const std::string& v) {
  font_->SetFileName(QString::fromStdString(v));
}

}  // namespace tidefin::gui
