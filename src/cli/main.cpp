// tidefin-cli: the command-line front end over the conversion core.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "CliHost.h"
#include "media/AvLib.h"
#include "tasks/ConversionSettings.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

// What `convert` and `request` share: the source, the target and the raw options.
struct RequestArgs {
  std::string source;
  std::string target;
  std::vector<std::string> sets;     // Property.Path=value
  std::vector<std::string> options;  // library option lines name=value
  double start = -1;
  double end = -1;
};

void AddRequestOptions(CLI::App* cmd, RequestArgs& a, bool positional_required) {
  cmd->add_option("source", a.source, "source media file")->required(positional_required);
  cmd->add_option("target", a.target, "output file")->required(positional_required);
  cmd->add_option("--set", a.sets, "set a published option: Property.Path=value (repeatable)");
  cmd->add_option("--option", a.options, "a library option line name=value (repeatable)");
  cmd->add_option("--start", a.start, "start of the converted window, seconds");
  cmd->add_option("--end", a.end, "end of the converted window, seconds");
}

std::unique_ptr<TConversionSettings> BuildRequest(const RequestArgs& a) {
  auto s = std::make_unique<TConversionSettings>();
  s->SetSourceFile(a.source);
  s->SetSourceType(stFile);
  s->SetTargetFile(a.target);
  TAVConvertOptions& o = s->ConvertOptions();
  for (const std::string& set : a.sets) {
    const size_t eq = set.find('=');
    if (eq == std::string::npos) throw Error(fmt::format("--set needs Property.Path=value: {}", set));
    SetPropertyByPath(o, set.substr(0, eq), set.substr(eq + 1));
  }
  for (const std::string& line : a.options) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) throw Error(fmt::format("--option needs name=value: {}", line));
    o.SetAdvancedOption(line.substr(0, eq), line.substr(eq + 1));
  }
  if (a.start >= 0) o.SetStartTime(static_cast<int64_t>(std::llround(a.start * 1e6)));
  if (a.end >= 0) {
    const double from = a.start > 0 ? a.start : 0;
    if (a.end <= from) throw Error("--end must be after --start");
    o.SetRecordingTime(static_cast<int64_t>(std::llround((a.end - from) * 1e6)));
  }
  return s;
}

int CmdVersion() {
  std::cout << "tidefin-cli " << TIDEFIN_VERSION << "\n";
  for (const AVLibInfo& lib : AVLibraries())
    std::cout << fmt::format("  {:<22} built {:<10} running {}\n", lib.file, VersionText(lib.built),
                             VersionText(lib.runtime));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CliHost host;
  SetCurrentHost(&host);

  CLI::App app{"Tidefin: converts audio and video files (command-line tool)", "tidefin-cli"};
  app.require_subcommand(1);

  auto* version = app.add_subcommand("version", "print the program's and the media libraries' versions");

  RequestArgs request_args;
  auto* request = app.add_subcommand("request", "print the stored (XML) form of a conversion request; converts nothing");
  AddRequestOptions(request, request_args, true);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*version) return CmdVersion();
    if (*request) {
      std::cout << BuildRequest(request_args)->ToXml() << std::endl;
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "tidefin-cli: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
