// tidefin-cli: the command-line front end over the conversion core.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CliHost.h"
#include "Convert.h"
#include "Extensions.h"
#include "ProbeCommand.h"
#include "ProfileCommand.h"
#include "Suggest.h"
#include "UserConfiguration.h"
#include "engine/OptionValueCheck.h"
#include "media/AvLib.h"
#include "sources/TestClip.h"
#include "tasks/ConversionSettings.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"
#include "util/Text.h"

using namespace tidefin;

namespace {

// Builds the request from the options given to command `which`, step by step.
std::unique_ptr<TConversionSettings> BuildRequest(int which) {
  auto s = std::make_unique<TConversionSettings>();
  cli::ApplyRequestOptions(*s, which);
  // Checked only after every extension has applied its options, so either file may come from any
  // of them; a request missing one is refused before anything is opened.
  if (s->SourceFile().empty() || s->TargetFile().empty()) throw Error("a conversion needs SOURCE and TARGET");
  return s;
}

void AddRequestOptions(CLI::App* cmd, int which) {
  // Each request extension adds its own options to the subcommand, told which command it serves
  // through `which`.
  for (const auto& e : cli::RequestExtensions()) e.add_options(cmd, which);
}

// Exit status: 0 when the run completed, 130 when it was stopped, 1 for any other end. A completed
// run that left part of its source unread also prints its shortfall text.
int ReportExit(const ConvertReport& r, const std::string& target) {
  if (r.completed) {
    std::cerr << fmt::format("done: {} ({:.2f} s of output in {:.2f} s)\n", target, r.converted, r.seconds);
    if (!r.shortfall.empty()) std::cerr << r.shortfall << "\n";
    return 0;
  }
  if (r.stopped) std::cerr << "stopped: the output is complete up to the stop but shorter than asked\n";
  return r.stopped ? 130 : 1;
}

int CmdConvert(CliHost& host, const std::string& settings_file, bool verbose) {
  std::unique_ptr<TConversionSettings> s;
  if (!settings_file.empty()) {
    // The whole stored request is read as binary into one string, which FromXml parses.
    std::ifstream in(settings_file, std::ios::binary);
    if (!in) throw Error(fmt::format("Cannot open file \"{}\"", settings_file));
    std::stringstream text;
    text << in.rdbuf();
    s = TConversionSettings::FromXml(text.str());
    if (s->SourceFile().empty() || s->TargetFile().empty()) throw Error("the request names no source or no target");
  } else {
    s = BuildRequest(cli::kConvertCommand);
  }
  // A request that cannot work is refused before a task is made of it or a file is touched.
  RefuseValuesThatCannotWork(s->ConvertOptions());
  // Runners are asked in order. The first one that sets `handled` decides the status, and the
  // later ones are not asked. When none takes the request, the core conversion runs it.
  for (const auto& runner : cli::ConvertRunners()) {
    bool handled = false;
    const int status = runner(host, *s, verbose, handled);
    if (handled) return status;
  }
  return ReportExit(RunConversion(host, *s, false, verbose), s->TargetFile());
}

// A short synthetic clip made by the core, converted and described.
int CmdDemo(CliHost& host) {
  const std::string folder = "tidefin-demo";
  // The folder is relative to the working directory, and create_directories does nothing when it
  // already exists.
  std::filesystem::create_directories(folder);
  const std::string clip = folder + "/source.mkv";
  std::cerr << "making a test clip: " << clip << "\n";
  WriteTestClip(clip);

  TConversionSettings convert;
  convert.SetSourceFile(clip);
  const TAVProfile& profile = cli::ApplyProfile(convert, "IPhone H264 Video", "IPhone");
  // The target is named only after the profile is applied, because its extension comes from that
  // profile.
  convert.SetTargetFile(folder + "/demo" + profile.Extension());
  std::cerr << "converting to " << convert.TargetFile() << " with the profile \"" << profile.Description() << "\"\n";
  const ConvertReport r = RunConversion(host, convert);
  const int status = ReportExit(r, convert.TargetFile());
  // The converted file is described on stdout only when the conversion completed.
  if (status == 0) std::cout << cli::DescribeFile(convert.TargetFile());
  return status;
}

// The program's version and the media libraries', one line each (no line break at the end).
std::string VersionReport() {
  // Each library line shows its file, the version it was built against and the version loaded at
  // run time.
  std::string out = fmt::format("tidefin-cli {}", TIDEFIN_VERSION);
  for (const AVLibInfo& lib : AVLibraries())
    out += fmt::format("\n  {:<22} built {:<10} running {}", lib.file, VersionText(lib.built),
                       VersionText(lib.runtime));
  return out;
}

int CmdVersion() {
  std::cout << VersionReport() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CliHost host;
  // Set before any command runs, because code such as ThreadsFor reaches the host through
  // CurrentHost().
  SetCurrentHost(&host);

  CLI::App app{"Tidefin: converts audio and video files (command-line tool)", "tidefin-cli"};
  // Exactly one subcommand must be given, or the parser fails.
  app.require_subcommand(1);

  auto* version = app.add_subcommand("version", "print the program's and the media libraries' versions");

  auto* request = app.add_subcommand("request", "print the stored (XML) form of a conversion request; converts nothing");
  AddRequestOptions(request, cli::kRequestCommand);

  std::string settings_file;
  bool verbose = false;
  auto* convert = app.add_subcommand("convert", "convert SOURCE into TARGET, or run a stored request (--settings FILE)");
  AddRequestOptions(convert, cli::kConvertCommand);
  convert->add_option("--settings", settings_file, "a conversion request in its stored (XML) form");
  convert->add_flag("--verbose", verbose, "print the media libraries' warnings and errors");

  std::vector<std::pair<CLI::App*, const cli::Command*>> commands;
  // Each extra command's CLI::App is kept with its Command, so the selected one can be found and
  // run after parsing.
  for (const auto& c : cli::Commands()) commands.emplace_back(c.add(app), &c);

  auto* demo = app.add_subcommand("demo", "make a short synthetic clip and convert it into ./tidefin-demo/");
  app.add_subcommand("help", "print this help, or a command's help (help COMMAND)");
  app.set_version_flag("--version", VersionReport, "print the program's and the media libraries' versions");

  // The first word names the command: answer `help` and an unknown word before the parser, which
  // would only say that a command is required.
  if (argc >= 2 && argv[1][0] != '-') {
    const std::string word = argv[1];
    const std::string asked = argc >= 3 ? argv[2] : "";
    std::vector<std::string> names;
    const CLI::App* about = nullptr;  // the command `help COMMAND` asks about
    // A predicate that accepts every subcommand lists them all, `help` included, for the name
    // check and the suggestions.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      names.push_back(sub->get_name());
      if (sub->get_name() == asked) about = sub;
    }
    if (word == "help") {
      // `help foo` with no command foo exits with 2, and a bare `help` prints the whole program's
      // help.
      if (!asked.empty() && !about) {
        std::cerr << fmt::format("tidefin-cli: no command is named \"{}\"\n", argv[2]);
        return 2;
      }
      std::cout << (about ? about->help() : app.help());
      return 0;
    }
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      // The suggestion may be empty, and then only the list of commands follows.
      const std::vector<std::string> near = cli::NearestNames(word, names);
      std::cerr << fmt::format("tidefin-cli: unknown command \"{}\"{}\nthe commands are: {}\n", word,
                               near.empty() ? "" : fmt::format("; did you mean {}?", cli::QuotedChoice(near)),
                               fmt::join(names, ", "));
      return 2;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's exit prints the parse message and returns its exit code, which is 0 for --help and
    // --version.
    return app.exit(e);
  }

  try {
    // Each test is true only for the subcommand the parser selected, so the first match decides.
    if (*version) return CmdVersion();
    if (*convert) return CmdConvert(host, settings_file, verbose);
    for (const auto& [sub, command] : commands)
      if (*sub) return command->run(host);
    if (*demo) return CmdDemo(host);
    if (*request) {
      // Builds the request with the same source and target check as `convert`, but prints its XML
      // instead of running it.
      std::cout << BuildRequest(cli::kRequestCommand)->ToXml() << std::endl;
      return 0;
    }
  } catch (const Error& e) {
    // The Error's reason, when it has one, follows its message after a colon.
    std::cerr << "tidefin-cli: " << e.what() << (e.Reason().empty() ? "" : ": " + e.Reason())
              << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tidefin-cli: " << e.what() << std::endl;
    return 1;
  }
  // Reached when the selected subcommand has no action here, such as `help` given after a leading
  // option.
  return 0;
}
