#pragma once
// The family name a font file declares, to ask the subtitle renderer for that font by name.
#include <optional>
#include <string>

namespace tidefin {

// The family name (name record 1) of the first face of a TrueType/OpenType font or font collection,
// in UTF-8, preferring the US English Windows record; nothing when the file cannot be read as one.
std::optional<std::string> FontFamilyName(const std::string& path);

}  // namespace tidefin
