#pragma once
// How the parts of the command-line tool plug in. Each feature file registers, at start-up:
//  - a request extension: options of its own on `convert` and `request`, and a step that fills the
//    conversion request from them (steps run in `order`: the source and target first, then a
//    profile, the raw options, the time window, filters, a DVD source, ...);
//  - a convert runner: takes over running `convert` when its options ask for it (a task);
//  - commands of its own (`profiles`, `probe`, `tasks`, ...).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CliHost.h"
#include "tasks/ConversionSettings.h"

namespace tidefin::cli {

// Request steps in this order.
enum RequestOrder {
  kOrderSource = 0,     // source and target
  kOrderProfile = 10,   // a profile's options
  kOrderRaw = 20,       // --set and --option
  kOrderWindow = 30,    // --start and --end
  kOrderFilters = 40,   // video filters
  kOrderSourceKind = 50 // sources other than a file (a DVD title)
};

struct RequestExtension {
  int order = 0;
  // Adds the options to a command (called for `convert` and for `request`, each with its own
  // storage: the extension keeps one set of values per command, indexed by `which`).
  std::function<void(CLI::App* cmd, int which)> add_options;
  // Fills the request from the values given to command `which`.
  std::function<void(TConversionSettings& settings, int which)> apply;
};

// Runs `convert` instead of the plain conversion when it returns true in `handled`.
using ConvertRunner = std::function<int(CliHost& host, TConversionSettings& settings, bool verbose, bool& handled)>;

struct Command {
  // Adds the subcommand to the application.
  std::function<CLI::App*(CLI::App& app)> add;
  // Runs it after parsing; returns the exit status.
  std::function<int(CliHost& host)> run;
};

std::vector<RequestExtension>& RequestExtensions();
std::vector<ConvertRunner>& ConvertRunners();
std::vector<Command>& Commands();

// Registration at start-up: `static const bool registered = cli::Register(...)`.
bool RegisterRequestExtension(RequestExtension e);
bool RegisterConvertRunner(ConvertRunner r);
bool RegisterCommand(Command c);

// Indexes for RequestExtension's `which`.
constexpr int kConvertCommand = 0;
constexpr int kRequestCommand = 1;
constexpr int kBatchCommand = 2;  // one request for many sources: no SOURCE/TARGET, no DVD
constexpr int kRequestCommands = 3;

// Runs every extension's step on the request, in their order, with the values of command `which`.
void ApplyRequestOptions(TConversionSettings& settings, int which);

}  // namespace tidefin::cli
