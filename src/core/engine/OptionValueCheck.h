#pragma once
// Values of a request that no conversion can work with: a negative bit rate, picture size, sample
// rate or channel count, and library option lines that set a rate or a size to something that is
// no rate or size (a negative number, one beyond the option's range). The converter refuses such a
// request before it opens anything, with the value and the reason, instead of converting with the
// value left out and reporting an error after a complete file.
#include "engine/ConvertOptions.h"

namespace tidefin {

// Raises Error naming the first value that cannot work (its reason says why); returns when every
// value can.
void RefuseValuesThatCannotWork(const TAVConvertOptions& options);

}  // namespace tidefin
