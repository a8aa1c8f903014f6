// The request options every conversion has: source and target, raw options, the time window.
#include <fmt/format.h>

#include "Extensions.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin::cli {

namespace {

struct Values {
  std::string source;
  std::string target;
  std::vector<std::string> sets;     // Property.Path=value
  std::vector<std::string> options;  // library option lines name=value
  double start = -1;
  double end = -1;
};
Values g_values[2];

// Seconds as microseconds; a time too large to count is as far as a time can be, never 0.
int64_t Microseconds(double seconds) {
  const double us = seconds * 1e6;
  return us >= 9.2e18 ? kInt64Max : RoundHalfEven(us);
}

const bool source_registered = RegisterRequestExtension({
    kOrderSource,
    [](CLI::App* cmd, int which) {
      Values& v = g_values[which];
      cmd->add_option("source", v.source, "source media file");
      cmd->add_option("target", v.target, "output file");
    },
    [](TConversionSettings& s, int which) {
      const Values& v = g_values[which];
      if (!v.source.empty()) {
        s.SetSourceFile(v.source);
        s.SetSourceType(stFile);
      }
      if (!v.target.empty()) s.SetTargetFile(v.target);
    },
});

const bool raw_registered = RegisterRequestExtension({
    kOrderRaw,
    [](CLI::App* cmd, int which) {
      Values& v = g_values[which];
      cmd->add_option("--set", v.sets, "set a published option: Property.Path=value (repeatable)");
      cmd->add_option("--option", v.options, "a library option line name=value (repeatable)");
    },
    [](TConversionSettings& s, int which) {
      const Values& v = g_values[which];
      TAVConvertOptions& o = s.ConvertOptions();
      for (const std::string& set : v.sets) {
        const size_t eq = set.find('=');
        if (eq == std::string::npos) throw Error(fmt::format("--set needs Property.Path=value: {}", set));
        SetPropertyByPath(o, set.substr(0, eq), set.substr(eq + 1));
      }
      for (const std::string& line : v.options) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) throw Error(fmt::format("--option needs name=value: {}", line));
        o.SetAdvancedOption(line.substr(0, eq), line.substr(eq + 1));
      }
    },
});

const bool window_registered = RegisterRequestExtension({
    kOrderWindow,
    [](CLI::App* cmd, int which) {
      Values& v = g_values[which];
      cmd->add_option("--start", v.start, "start of the converted window, seconds");
      cmd->add_option("--end", v.end, "end of the converted window, seconds");
    },
    [](TConversionSettings& s, int which) {
      const Values& v = g_values[which];
      TAVConvertOptions& o = s.ConvertOptions();
      if (v.start >= 0) o.SetStartTime(Microseconds(v.start));
      if (v.end >= 0) {
        const double from = v.start > 0 ? v.start : 0;
        if (v.end <= from) throw Error("--end must be after --start");
        o.SetRecordingTime(Microseconds(v.end - from));
      }
    },
});

}  // namespace

}  // namespace tidefin::cli
