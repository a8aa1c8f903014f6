// The request options every conversion has: source and target, raw options, the time window.
#include <fmt/format.h>

#include <iostream>

#include "Extensions.h"
#include "engine/AVConverter.h"
#include "engine/OptionValueCheck.h"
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
  CLI::Option* start_option = nullptr;
  CLI::Option* end_option = nullptr;
};
Values g_values[kRequestCommands];

// Codec threads asked for on the command line: a count the option set would have to bring down
// is a mistake the user should hear about, not a number to change behind their back.
void CheckThreads(std::string_view given, const std::string& value, bool auto_allowed) {
  int64_t n = 0;
  if (auto_allowed && SameText(Trim(value), "auto")) return;
  if (!TextToInt64(Trim(value), n) || n < 0 || n > TAVConvertOptions::kMaxCodecThreads)
    throw Error(fmt::format("{} takes 0 to {} codec threads (0: as many as the libraries choose): {}", given,
                            TAVConvertOptions::kMaxCodecThreads, value));
}

// Seconds as microseconds; a time too large to count is as far as a time can be, never 0.
int64_t Microseconds(double seconds) {
  const double us = seconds * 1e6;
  return us >= 9.2e18 ? kInt64Max : RoundHalfEven(us);
}

const bool source_registered = RegisterRequestExtension({
    kOrderSource,
    [](CLI::App* cmd, int which) {
      // A batch names its sources itself and its targets come from them.
      if (which == kBatchCommand) return;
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
        const std::string path = set.substr(0, eq);
        if (SameText(path, "ThreadCount") || SameText(path, "EncoderThreadCount"))
          CheckThreads("--set " + path, set.substr(eq + 1), false);
        SetPropertyByPath(o, path, set.substr(eq + 1));
        // A count given here is the encoders' too, where the settings left them to choose.
        if (SameText(path, "ThreadCount") && o.EncoderThreadCount() == TAVConvertOptions::kEncoderChoosesThreads)
          o.SetEncoderThreadCount(0);
        // A frame rate given here is the output's, not only the input's default.
        const std::string_view rate_path = "VideoOptions.FrameRate.";
        if (eq > rate_path.size() && SameText(std::string_view(set).substr(0, rate_path.size()), rate_path))
          o.VideoOptions().SetFrameRateSet(true);
      }
      for (const std::string& line : v.options) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) throw Error(fmt::format("--option needs name=value: {}", line));
        if (SameText(Trim(line.substr(0, eq)), "threads")) CheckThreads("--option threads", line.substr(eq + 1), true);
        // The converter ignores a line no library option takes; say so while the user can see it.
        TAVConverter check;
        int taken = 0;
        try {
          // A rate or size that cannot work is refused here, where the user gave it.
          TAVConvertOptions alone;
          alone.CodecOptions().Add(line);
          RefuseValuesThatCannotWork(alone);
          taken = check.SetLibraryOption(line.substr(0, eq), line.substr(eq + 1));
        } catch (const Error& e) {
          throw Error(fmt::format("--option {}: {}: {}", line, e.what(), e.Reason()));
        }
        if (taken < 0)
          std::cerr << fmt::format("warning: --option {}: no media library option takes this line; it is ignored\n",
                                   line);
        o.SetAdvancedOption(line.substr(0, eq), line.substr(eq + 1));
      }
    },
});

const bool window_registered = RegisterRequestExtension({
    kOrderWindow,
    [](CLI::App* cmd, int which) {
      Values& v = g_values[which];
      v.start_option = cmd->add_option("--start", v.start, "start of the converted window, seconds");
      v.end_option = cmd->add_option("--end", v.end, "end of the converted window, seconds");
    },
    [](TConversionSettings& s, int which) {
      const Values& v = g_values[which];
      if (v.start_option->count() > 0 && !(v.start >= 0))
        throw Error(fmt::format("--start must be 0 or more seconds: {}", v.start_option->as<std::string>()));
      if (v.end_option->count() > 0 && !(v.end >= 0))
        throw Error(fmt::format("--end must be 0 or more seconds: {}", v.end_option->as<std::string>()));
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
