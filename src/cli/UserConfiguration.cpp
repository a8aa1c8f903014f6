/*
 * Builds the settings object the command-line tool works from and derives codec thread counts from
 * it. ReadConfiguration loads the settings file when it exists; a load that raises Error falls
 * back to defaults and warns once per process. Both thread helpers reread the settings on every
 * call, and a ThreadCount of 0 or less becomes the host's processor count.
 */
#include "UserConfiguration.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "host/Host.h"
#include "util/Error.h"

namespace tidefin::cli {

std::unique_ptr<TAVConfiguration> ReadConfiguration() {
  auto configuration = std::make_unique<TAVConfiguration>();
  std::error_code ec;
  // With an error_code, a failure to check the path makes exists return false instead of throwing,
  // so the defaults are kept.
  if (std::filesystem::exists(configuration->GetConfigFile(), ec)) {
    try {
      configuration->LoadFromFile(configuration->GetConfigFile());
    } catch (const Error& e) {
      // A fresh object, so no values the failed load had already set survive.
      configuration = std::make_unique<TAVConfiguration>();
      // Said once, however often a command reads the settings.
      static bool warned = false;
      if (!warned) ShowWarningBox(fmt::format("{}; the default settings are used", e.what()));
      warned = true;
    }
  }
  return configuration;
}

namespace {

int ThreadsFor(int configured) { return configured > 0 ? configured : CurrentHost().ProcessorCount(); }

}  // namespace

int ConfiguredThreadCount() { return ThreadsFor(ReadConfiguration()->PerformanceOptions().ThreadCount()); }

void ApplyConfiguredThreads(TAVConvertOptions& options) {
  const int configured = ReadConfiguration()->PerformanceOptions().ThreadCount();
  options.SetThreadCount(ThreadsFor(configured));
  // Configured 4 gives 4 threads and an encoder count of 0; configured 0 on an 8-processor host
  // gives 8 threads and kEncoderChoosesThreads.
  options.SetEncoderThreadCount(configured > 0 ? 0 : TAVConvertOptions::kEncoderChoosesThreads);
}

}  // namespace tidefin::cli
