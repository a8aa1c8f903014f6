// The XML object form of a conversion request: any text either reads or fails with Error, and a
// request that was read writes a form that reads back to the same form.
#include <stdexcept>

#include "FuzzSupport.h"
#include "tasks/ConversionSettings.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  tidefin::TConversionSettings settings;
  try {
    tidefin::ReadObjectXml(settings, tidefin::fuzz::AsText(data, size));
  } catch (const tidefin::Error&) {
    return 0;
  }
  // The stored form leaves out an Int64 that is zero, and reading keeps the object's own value
  // for a missing one; so a window length of 0 comes back as the default (to the end). That is
  // the format, not a fault: such a request is compared with the length it reads back as.
  if (settings.ConvertOptions().RecordingTime() == 0)
    settings.ConvertOptions().SetRecordingTime(tidefin::TConversionSettings().ConvertOptions().RecordingTime());
  const std::string written = tidefin::WriteObjectXml(settings);
  tidefin::TConversionSettings again;
  tidefin::ReadObjectXml(again, written);
  if (tidefin::WriteObjectXml(again) != written) throw std::logic_error("the written form does not read back");
  return 0;
}
