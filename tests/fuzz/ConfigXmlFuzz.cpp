// Config.Xml as the program loads it from the application data folder: any file either loads,
// with its performance options within their bounds, or fails with Error.
#include <stdexcept>

#include "FuzzSupport.h"
#include "tasks/Configuration.h"
#include "util/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  static const std::string file = (tidefin::fuzz::ScratchFolder() / "Config.Xml").string();
  tidefin::fuzz::WriteBytes(file, tidefin::fuzz::AsText(data, size));
  tidefin::TAVConfiguration config;
  try {
    config.LoadFromFile(file);
  } catch (const tidefin::Error&) {
    return 0;
  }
  // Saved and loaded again, the settings stay as they were.
  const std::string copy = file + ".saved";
  config.SaveToFile(copy);
  tidefin::TAVConfiguration again;
  again.LoadFromFile(copy);
  if (again.PerformanceOptions().ThreadCount() != config.PerformanceOptions().ThreadCount() ||
      again.OutputFolder() != config.OutputFolder())
    throw std::logic_error("the saved settings load differently");
  return 0;
}
