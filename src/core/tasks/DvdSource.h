#pragma once
// A DVD title as the source of a request: the title stream the conversion reads (registered as a
// "stream:" input that lives as long as the process) and the request's DVD fields.
#include <memory>
#include <string>

#include "sources/Dvd.h"
#include "tasks/ConversionSettings.h"

namespace tidefin {

// Opens title `title` (its number on the disc) from chapter position `first` through `last`
// (1-based) in angle `angle`, registers the stream, and sets SourceFile ("stream:N"), SourceType,
// the DVD fields (driver = the disc's path, volume label) and the Duration of those chapters.
// Raises the DVD reader's errors; an angle the title does not have is refused.
std::shared_ptr<TDvdStream> SetDvdSource(TConversionSettings& settings, const std::string& path, int title, int angle,
                                         int first, int last);

}  // namespace tidefin
