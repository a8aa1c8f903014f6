// The VideoFilters text compiler and the readers of the stored filter texts: any text gives
// steps (or nothing), never a crash, and an item list that was split joins back to a text that
// splits into the same items.
#include <stdexcept>

#include "FuzzSupport.h"
#include "engine/graph/FilterCompiler.h"
#include "engine/graph/FilterText.h"
#include "util/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  const std::string_view text = tidefin::fuzz::AsText(data, size);
  try {
    for (const tidefin::ChainStep& step : tidefin::CompileFilterText(text)) (void)tidefin::DescribeStep(step);
  } catch (const tidefin::Error&) {
  }
  (void)tidefin::ParseLogoFilterText(text);
  (void)tidefin::ParseOverlayTextFilterText(text);
  (void)tidefin::ParseSubtitleFilterText(text);
  (void)tidefin::NamedColourRgb(text);
  if (const auto items = tidefin::SplitFilterItems(text)) {
    const auto again = tidefin::SplitFilterItems(tidefin::JoinFilterItems(*items));
    if (!again || *again != *items) throw std::logic_error("joined filter items split differently");
  }
  return 0;
}
