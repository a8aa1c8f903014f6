// `record`: sound from the desktop's default input into a file, through the engine and an audio
// profile (a microphone to MP3 in one line). Ctrl+C ends the recording and finishes the file.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

#include <fmt/format.h>

#include "Convert.h"
#include "Extensions.h"
#include "ProfileCommand.h"
#include "profiles/AVProfile.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin::cli {

namespace {

struct RecordValues {
  double seconds = 0;
  int rate = 0;
  int channels = 0;
  std::string target;
  std::string profile;
  bool verbose = false;
} g_record;

// The first sound-only profile that makes files with the target's extension.
std::string AudioProfileFor(const std::string& target) {
  const std::string extension = std::filesystem::path(target).extension().string();
  const TAVProfileList& list = ProfileList();
  for (int i = 0; i < list.Count(); ++i) {
    const TAVProfile& p = list.Profiles(i);
    const bool sound_only =
        dynamic_cast<const TAVCustomAudioProfile*>(&p) && !dynamic_cast<const TAVCustomVideoProfile*>(&p);
    if (sound_only && !extension.empty() && SameText(p.Extension(), extension)) return p.Description();
  }
  throw Error(fmt::format("no sound profile makes \"{}\" files; name one with --profile (see `profiles`)",
                          extension.empty() ? target : extension));
}

int Record(CliHost& host) {
  const RecordValues& v = g_record;
  if (v.seconds < 0 || !std::isfinite(v.seconds)) throw Error("--seconds must be a positive number");
  TConversionSettings s;
  s.SetSourceFile("default");  // the default sound input; the name is not opened
  s.SetTargetFile(v.target);
  const TAVProfile& profile = ApplyProfile(s, v.profile.empty() ? AudioProfileFor(v.target) : v.profile, "");
  TAVConvertOptions& o = s.ConvertOptions();
  o.SetInputFormat("wavcap");
  if (v.rate > 0) o.AudioOptions().SetAudioSampleRate(v.rate);
  if (v.channels > 0) o.AudioOptions().SetAudioChannels(v.channels);
  if (v.seconds > 0) {
    o.SetRecordingTime(static_cast<int64_t>(std::llround(v.seconds * 1e6)));
    s.SetDuration(v.seconds);
  }
  std::cerr << fmt::format("recording into {} with the profile \"{}\"{}\n", v.target, profile.Description(),
                           v.seconds > 0 ? fmt::format(" for {:g} s", v.seconds) : "; Ctrl+C ends it");
  const ConvertReport r = RunConversion(host, s, false, v.verbose);
  // Ending a recording with Ctrl+C is how it is meant to end: the file is complete up to there.
  if (!r.failed && (r.completed || (r.stopped && std::filesystem::exists(v.target)))) {
    std::cerr << fmt::format("done: {} ({:.2f} s recorded)\n", v.target, r.converted);
    return 0;
  }
  return 1;
}

const bool registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand("record", "record sound from the default input into TARGET");
      cmd->add_option("TARGET", g_record.target, "the file to make")->required();
      cmd->add_option("--seconds", g_record.seconds, "how long to record (without it: until Ctrl+C)");
      cmd->add_option("--rate", g_record.rate, "sample rate of the file (default: the profile's)");
      cmd->add_option("--channels", g_record.channels, "channels of the file (default: the profile's)");
      cmd->add_option("--profile", g_record.profile,
                      "an output profile (default: the first sound profile for TARGET's extension)");
      cmd->add_flag("--verbose", g_record.verbose, "print the media libraries' warnings and errors");
      return cmd;
    },
    [](CliHost& host) { return Record(host); },
});

}  // namespace

}  // namespace tidefin::cli
