#pragma once
// Creates the desktop application's filter dialogs for the filter objects of the core.
#include "filters/FilterDialogs.h"

namespace tidefin::gui {

class GuiFilterDialogFactory : public FilterDialogFactory {
 public:
  std::unique_ptr<LogoFilterDialog> CreateLogoDialog() override;
  std::unique_ptr<TextFilterDialog> CreateTextDialog() override;
  std::unique_ptr<SubtitleFilterDialog> CreateSubtitleDialog() override;
  std::unique_ptr<StdFilterDialog> CreateStdDialog() override;
};

}  // namespace tidefin::gui
