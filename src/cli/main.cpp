// tidefin-cli: the command-line front end over the conversion core.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "CliHost.h"
#include "Convert.h"
#include "media/AvLib.h"
#include "media/MediaInfo.h"
#include "tasks/ConversionSettings.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"
#include "util/Text.h"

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
  bool verbose = false;
};

void AddRequestOptions(CLI::App* cmd, RequestArgs& a, bool positional_required) {
  cmd->add_option("source", a.source, "source media file")->required(positional_required);
  cmd->add_option("target", a.target, "output file")->required(positional_required);
  cmd->add_option("--set", a.sets, "set a published option: Property.Path=value (repeatable)");
  cmd->add_option("--option", a.options, "a library option line name=value (repeatable)");
  cmd->add_option("--start", a.start, "start of the converted window, seconds");
  cmd->add_option("--end", a.end, "end of the converted window, seconds");
  cmd->add_flag("--verbose", a.verbose, "print the media libraries' warnings and errors");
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
  if (a.start >= 0) o.SetStartTime(RoundHalfEven(a.start * 1e6));
  if (a.end >= 0) {
    const double from = a.start > 0 ? a.start : 0;
    if (a.end <= from) throw Error("--end must be after --start");
    o.SetRecordingTime(RoundHalfEven((a.end - from) * 1e6));
  }
  return s;
}

int ReportExit(const ConvertReport& r, const std::string& target) {
  if (r.completed) {
    std::cerr << fmt::format("done: {} ({:.2f} s of output in {:.2f} s)\n", target, r.converted, r.seconds);
    return 0;
  }
  if (r.stopped) std::cerr << "stopped: the output is complete up to the stop but shorter than asked\n";
  return r.stopped ? 130 : 1;
}

int CmdConvert(CliHost& host, const RequestArgs& a, const std::string& settings_file) {
  std::unique_ptr<TConversionSettings> s;
  if (!settings_file.empty()) {
    std::ifstream in(settings_file, std::ios::binary);
    if (!in) throw Error(fmt::format("Cannot open file \"{}\"", settings_file));
    std::stringstream text;
    text << in.rdbuf();
    s = TConversionSettings::FromXml(text.str());
    if (s->SourceFile().empty() || s->TargetFile().empty()) throw Error("the request names no source or no target");
  } else {
    if (a.source.empty() || a.target.empty()) throw Error("convert needs SOURCE and TARGET, or --settings FILE");
    s = BuildRequest(a);
  }
  return ReportExit(RunConversion(host, *s, false, a.verbose), s->TargetFile());
}

// A short synthetic clip from the library's test sources, converted and described.
int CmdDemo(CliHost& host) {
  const std::string folder = "tidefin-demo";
  std::filesystem::create_directories(folder);
  TConversionSettings make;
  make.SetSourceFile("testsrc2=size=640x360:rate=30:duration=6[out0];sine=frequency=440:beep_factor=4:duration=6[out1]");
  make.SetTargetFile(folder + "/source.mkv");
  make.ConvertOptions().SetInputFormat("lavfi");
  make.ConvertOptions().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  make.ConvertOptions().VideoOptions().SetVideoQscale(3);
  make.ConvertOptions().AudioOptions().SetEncoderAudioCodecName("flac");
  make.SetDuration(6);
  std::cerr << "making a test clip: " << make.TargetFile() << "\n";
  const ConvertReport made = RunConversion(host, make, true);
  if (!made.completed) return ReportExit(made, make.TargetFile());

  TConversionSettings convert;
  convert.SetSourceFile(make.TargetFile());
  convert.SetTargetFile(folder + "/demo.mp4");
  TAVConvertOptions& o = convert.ConvertOptions();
  o.VideoOptions().SetEncoderVideoCodecName("libx264");
  o.VideoOptions().SetFrameWidth(480);
  o.VideoOptions().SetFrameHeight(320);
  o.VideoOptions().SetBitrate(600000);
  o.AudioOptions().SetEncoderAudioCodecName("aac");
  o.AudioOptions().SetBitrate(128000);
  o.AudioOptions().SetAudioSampleRate(44100);
  o.SetAdvancedOption("preset", "fast");
  std::cerr << "converting to " << convert.TargetFile() << " (H.264 480x320 + AAC)\n";
  const ConvertReport r = RunConversion(host, convert);
  const int status = ReportExit(r, convert.TargetFile());
  if (status == 0) std::cout << DescribeMedia(ReadMediaInfo(convert.TargetFile()));
  return status;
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

  RequestArgs convert_args;
  std::string settings_file;
  auto* convert = app.add_subcommand("convert", "convert SOURCE into TARGET, or run a stored request (--settings FILE)");
  AddRequestOptions(convert, convert_args, false);
  convert->add_option("--settings", settings_file, "a conversion request in its stored (XML) form");

  auto* demo = app.add_subcommand("demo", "make a short synthetic clip and convert it into ./tidefin-demo/");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*version) return CmdVersion();
    if (*convert) return CmdConvert(host, convert_args, settings_file);
    if (*demo) return CmdDemo(host);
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
