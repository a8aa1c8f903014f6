/*
 * Base behaviour for persistent classes: no published properties, returned as one shared static
 * empty list, and an Assign that always throws naming both classes.
 */
#include "Persistent.h"

#include <fmt/format.h>

#include "Error.h"

namespace tidefin {

const PropList& TPersistent::Published() const {
  static const PropList none;
  return none;
}

void TPersistent::Assign(const TPersistent& source) {
  throw Error(fmt::format("Cannot assign a {} to a {}", source.ClassName(), ClassName()));
}

}  // namespace tidefin
