#include "UserConfiguration.h"

#include <filesystem>
#include <system_error>

#include "engine/ConvertOptions.h"
#include "host/Host.h"
#include "util/Error.h"

namespace tidefin::cli {

std::unique_ptr<TAVConfiguration> ReadConfiguration() {
  auto configuration = std::make_unique<TAVConfiguration>();
  std::error_code ec;
  if (std::filesystem::exists(configuration->GetConfigFile(), ec)) {
    try {
      configuration->LoadFromFile(configuration->GetConfigFile());
    } catch (const Error&) {
      configuration = std::make_unique<TAVConfiguration>();
    }
  }
  return configuration;
}

int ConfiguredThreadCount() {
  const int configured = ReadConfiguration()->PerformanceOptions().ThreadCount();
  return configured > 0 ? configured : CurrentHost().ProcessorCount();
}

int ConfiguredEncoderThreadCount() {
  return ReadConfiguration()->PerformanceOptions().ThreadCount() > 0 ? 0 : TAVConvertOptions::kEncoderChoosesThreads;
}

}  // namespace tidefin::cli
