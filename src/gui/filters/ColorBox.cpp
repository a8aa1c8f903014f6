/*
 * Implements the colour drop-down. The sixteen standard entries are added first, in table order,
 * so an entry's index equals its position in kStandard. The optional custom entry follows them at
 * custom_index_. Each entry's item data holds its colour value, which Color() and findData() read.
 * confirmed_ follows every selection of a standard entry, and SetCustom sets it for the custom
 * entry, so a cancelled colour dialog can go back to that entry.
 */
#include "filters/ColorBox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace tidefin::gui {

namespace {

// Values use the platform layout that ToQColor reads, with red in the lowest byte; ColorName and
// SetColorName index this table directly, so its order must match the order of the entries.
constexpr std::array<NamedColor, 16> kStandard = {{
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
}};

// Example: 0x123456 gives red 0x56, green 0x34 and blue 0x12; FromQColor packs the three channels
// back the same way, and bits above the third byte are ignored.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TColor FromQColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

QIcon Swatch(TColor c) {
  QPixmap pixmap(20, 12);
  pixmap.fill(ToQColor(c));
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  return QIcon(pixmap);
}

}  // namespace

ColorBox::ColorBox(bool with_custom, QWidget* parent) : QComboBox(parent) {
  setIconSize(QSize(20, 12));
  for (const NamedColor& c : kStandard)
    addItem(Swatch(c.value), QString::fromLatin1(c.name), c.value);
  if (with_custom) {
    // Taken before the entry is added, so it is 16, the index the custom entry gets.
    custom_index_ = count();
    addItem(Swatch(0), tr("自定义..."), 0);
    // Picking the custom entry asks for the colour; a cancelled choice returns to the entry before.
    connect(this, &QComboBox::activated, this, [this](int index) {
      if (index == custom_index_) ChooseCustom();
    });
  }
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index != custom_index_) confirmed_ = index;
  });
  setCurrentIndex(0);
}

std::span<const NamedColor> ColorBox::StandardColors() { return kStandard; }

TColor ColorBox::Color() const { return currentIndex() < 0 ? 0 : currentData().toInt(); }

void ColorBox::SetColor(TColor colour) {
  const int index = findData(colour);
  // findData returns the first match, so a value that is in the table selects its standard entry
  // even when the custom entry holds the same value.
  if (index >= 0 && index != custom_index_) {
    setCurrentIndex(index);
  } else if (custom_index_ >= 0) {
    SetCustom(colour);
  } else {
    setCurrentIndex(-1);
  }
}

QString ColorBox::ColorName() const {
  const int index = currentIndex();
  return index < 0 || index == custom_index_ ? QString()
                                             : QString::fromLatin1(kStandard[index].name);
}

void ColorBox::SetColorName(const QString& name) {
  for (size_t i = 0; i < kStandard.size(); ++i) {
    if (name.compare(QLatin1String(kStandard[i].name), Qt::CaseInsensitive) == 0) {
      setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
  setCurrentIndex(-1);
}

void ColorBox::SetCustom(TColor colour) {
  setItemData(custom_index_, colour);
  setItemIcon(custom_index_, Swatch(colour));
  setItemData(custom_index_, ToQColor(colour).name(QColor::HexRgb).toUpper(), Qt::ToolTipRole);
  setCurrentIndex(custom_index_);
  // The index-changed handler skips the custom entry, so confirmed_ has to be set here.
  confirmed_ = custom_index_;
}

void ColorBox::ChooseCustom() {
  const TColor start = confirmed_ >= 0 ? itemData(confirmed_).toInt() : 0;
  const QColor chosen = QColorDialog::getColor(ToQColor(start), this, tr("自定义颜色"));
  if (chosen.isValid()) {
    SetColor(FromQColor(chosen));  // a standard colour picked there selects its own entry
  } else {
    setCurrentIndex(confirmed_);
  }
}

}  // namespace tidefin::gui
