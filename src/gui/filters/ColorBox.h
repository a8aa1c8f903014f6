#pragma once
// A drop-down list of colours: the sixteen standard colours by their plain names, each with a
// swatch, and optionally a last entry through which the user picks any other colour in the
// colour dialog. It exchanges platform colour values ($00BBGGRR) or, for the standard entries,
// the colour names.
#include <QComboBox>
#include <span>

#include "filters/FilterDialogs.h"

namespace tidefin::gui {

struct NamedColor {
  const char* name;
  TColor value;
};

class ColorBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ColorBox(bool with_custom, QWidget* parent = nullptr);

  static std::span<const NamedColor> StandardColors();

  // The selected colour (black with no selection).
  TColor Color() const;
  // Selects the standard entry of that value; any other value goes to the custom entry (or
  // leaves no selection when the box has none).
  void SetColor(TColor colour);
  // The name of the selected standard entry; empty for the custom entry or no selection.
  QString ColorName() const;
  // Selects the standard entry of that name (letter case ignored); no selection when none has it.
  void SetColorName(const QString& name);

  int CustomIndex() const { return custom_index_; }

 private:
  void SetCustom(TColor colour);
  void ChooseCustom();

  int custom_index_ = -1;
  int confirmed_ = -1;  // the entry to return to when the colour dialog is cancelled
};

}  // namespace tidefin::gui
