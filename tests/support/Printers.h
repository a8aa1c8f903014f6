#pragma once
// Readable failure output for the core's value types.
#include <ostream>

#include "util/Fraction.h"
#include "util/StringList.h"

namespace tidefin {

inline void PrintTo(const TStringList& l, std::ostream* os) {
  *os << "{";
  for (size_t i = 0; i < l.Count(); ++i) *os << (i ? ", \"" : "\"") << l[i] << "\"";
  *os << "}";
}

inline void PrintTo(const Fraction& f, std::ostream* os) { *os << f.num << "/" << f.den; }

}  // namespace tidefin
