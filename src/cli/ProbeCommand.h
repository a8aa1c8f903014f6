#pragma once
// The probe's description of a file, as `probe` and `demo` print it.
#include <string>

namespace tidefin {
class TAVProbe;
namespace cli {

std::string ProbeText(const TAVProbe& probe);

// Probes a file and describes it; Error when it cannot be read.
std::string DescribeFile(const std::string& file);

}  // namespace cli
}  // namespace tidefin
