#include "filters/GuiFilterDialogFactory.h"

#include "filters/LogoDialog.h"
#include "filters/OverlayTextDialog.h"
#include "filters/StdFiltersDialog.h"
#include "filters/SubtitleDialog.h"

namespace tidefin::gui {

// The dialogs are top-level windows, centred on the screen; being modal they stay above the
// window that opened them.
std::unique_ptr<LogoFilterDialog> GuiFilterDialogFactory::CreateLogoDialog() {
  return std::make_unique<LogoDialog>();
}

std::unique_ptr<TextFilterDialog> GuiFilterDialogFactory::CreateTextDialog() {
  return std::make_unique<OverlayTextDialog>();
}

std::unique_ptr<SubtitleFilterDialog> GuiFilterDialogFactory::CreateSubtitleDialog() {
  return std::make_unique<SubtitleDialog>();
}

std::unique_ptr<StdFilterDialog> GuiFilterDialogFactory::CreateStdDialog() {
  return std::make_unique<StdFiltersDialog>();
}

}  // namespace tidefin::gui
