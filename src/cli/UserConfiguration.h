#pragma once
// The desktop application's settings as the command-line tool uses them.
#include <memory>

#include "tasks/Configuration.h"

namespace tidefin::cli {

// The settings file when it exists (read, never written; a damaged file gives the defaults),
// else the defaults.
std::unique_ptr<TAVConfiguration> ReadConfiguration();

// The codec threads a new request gets, as the wizard gives them: the configured count, or one
// per processor when that is 0 (automatic).
int ConfiguredThreadCount();
// The encoders' thread count that goes with it: the encoder libraries choose when the configured
// count is automatic.
int ConfiguredEncoderThreadCount();

}  // namespace tidefin::cli
