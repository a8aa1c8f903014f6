// "stream:" names: any name either carries an id or not, and the id a name carries is the one
// its registered stream answers to.
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "media/StreamRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  const std::string_view name = tidefin::fuzz::AsText(data, size);
  const bool marked = tidefin::IsStreamUrl(name);
  const std::optional<int> id = tidefin::StreamIdFromUrl(name);
  if (id && !marked) throw std::logic_error("an id from a name that is not a stream name");
  (void)tidefin::StreamFromUrl(name);
  if (id && tidefin::StreamIdFromUrl(tidefin::StreamUrl(*id)) != id)
    throw std::logic_error("the id does not survive its own name");
  return 0;
}
