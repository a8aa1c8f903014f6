#pragma once
// Runs one conversion request on a converter, driving the main-thread loop and showing progress.
#include <string>

#include "CliHost.h"
#include "tasks/ConversionSettings.h"

namespace tidefin {

struct ConvertReport {
  bool completed = false;  // reached its end, no error, not stopped
  bool stopped = false;
  bool failed = false;     // an error ended the run
  int errors = 0;          // error boxes shown, including those of problems that did not end it
  double seconds = 0;      // wall time
  double converted = 0;    // seconds of output
  std::string shortfall;   // what a source that could not be read to its end left out, or ""
};

// Progress goes to stderr: a bar on a terminal, a line a second otherwise (quiet: nothing);
// verbose also prints the library's warnings and errors as they arrive.
ConvertReport RunConversion(CliHost& host, const TConversionSettings& settings, bool quiet = false,
                            bool verbose = false);

}  // namespace tidefin
