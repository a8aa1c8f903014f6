#pragma once
// The XML object form of persistent objects: a "data" element (PropFormat="node") holding an
// element named after the class, with one child element per published property, recursively.
// Declared defaults, empty strings and zero numbers are left out; string lists carry a "Count"
// attribute and one "l<i>" child per non-empty line; floating values use "." and up to 15
// significant digits. Reading matches names without regard to case; a missing element reads as
// the declared default, or as empty or zero for texts and floating values, and leaves any other
// property (and a missing nested object) as the object has it.
#include <string>
#include <string_view>

#include "util/Persistent.h"

namespace tidefin {

std::string WriteObjectXml(const TPersistent& object);

// Fills `object` from the text. A malformed text or value raises Error with its message before
// anything is changed, so a failed read leaves the object as it was.
void ReadObjectXml(TPersistent& object, std::string_view text);
// The same for an object made for this text alone, in one pass instead of checking the whole text
// first: a failed read leaves the object partly filled, and the caller discards it.
void ReadNewObjectXml(TPersistent& object, std::string_view text);

// Sets one published property named by its path from the object ("VideoOptions.FrameRate.num"),
// parsing the text as the stored form does; a string list takes comma text. Raises Error for an
// unknown path or a bad value.
void SetPropertyByPath(TPersistent& object, std::string_view path, const std::string& value);

// A floating value in the general format: up to 15 significant digits, "." as separator,
// exponent form ("1E-6", "1.5E20") outside 1E-5 .. 1E15.
std::string FormatGeneralFloat(double value);

}  // namespace tidefin
