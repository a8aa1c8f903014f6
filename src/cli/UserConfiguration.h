#pragma once
// The desktop application's settings as the command-line tool uses them.
#include <memory>

#include "engine/ConvertOptions.h"
#include "tasks/Configuration.h"

namespace tidefin::cli {

// The settings file when it exists (read, never written; a damaged file, or a name that reaches
// no settings file, gives the defaults with a warning), else the defaults.
std::unique_ptr<TAVConfiguration> ReadConfiguration();

// The codec threads a new request gets, as the wizard gives them: the configured count, or one
// per processor when that is 0 (automatic).
int ConfiguredThreadCount();
// Gives a request the configured codec threads, as the wizard does: ThreadCount as above, and
// with the automatic count the encoder libraries choose their own (EncoderThreadCount).
void ApplyConfiguredThreads(TAVConvertOptions& options);

}  // namespace tidefin::cli
