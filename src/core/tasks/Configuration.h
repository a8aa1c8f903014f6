#pragma once
// The application's few user settings: the base output folder, the completion alert, shutdown
// when all conversions are done, and the performance options (codec threads, process priority).
// Stored as "Config.Xml" in the application-data folder, in the XML object form.
#include <string>
#include <vector>

#include "host/Host.h"
#include "util/Persistent.h"

namespace tidefin {

class TPerformanceOptions : public TPersistent {
 public:
  static constexpr int kDefaultThreadCount = 0;  // one codec thread per processor
  static constexpr int kMaxThreadCount = 32;
  static constexpr int kDefaultThreadPriority = 2;  // normal
  static constexpr int kMaxThreadPriority = 5;

  std::string_view ClassName() const override { return "TPerformanceOptions"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  // Neither property declares a default, so both are always stored.
  TF_PROPERTY(int, ThreadCount, kDefaultThreadCount)
  TF_PROPERTY(int, ThreadPrority, kDefaultThreadPriority)
};

class TAVConfiguration : public TPersistent {
 public:
  TAVConfiguration();

  std::string_view ClassName() const override { return "TAVConfiguration"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  const TPerformanceOptions& PerformanceOptions() const { return fPerformanceOptions; }
  TPerformanceOptions& PerformanceOptions() { return fPerformanceOptions; }
  void SetPerformanceOptions(const TPerformanceOptions& value) { fPerformanceOptions.Assign(value); }
  TF_PROPERTY(bool, ShutdownWhenDone, false)
  TF_PROPERTY(std::string, OutputFolder, )
  TF_PROPERTY(bool, ShowAlert, true)
  // How many conversions run at once: kAutomaticTasks (one per processor), kUnlimitedTasks, or a
  // number from 1 to kMaxConcurrentTasks. Stored only when it is not automatic.
  TF_PROPERTY(int, ConcurrentTasks, kAutomaticTasks)

 public:
  static constexpr int kAutomaticTasks = 0;
  static constexpr int kUnlimitedTasks = -1;
  static constexpr int kMaxConcurrentTasks = 64;

  // The number of conversions allowed at once on a machine with `processors` processors; 0 means
  // no limit.
  int ConversionLimit(int processors) const;

  // ${XDG_CONFIG_HOME:-$HOME/.config}/Orvalis/VideoConverterCHS/ (with the trailing slash); also
  // the folder of the profile file and the task database.
  static std::string GetAppDataFolder();
  std::string GetConfigFile() const;

  // Reads the configuration file, writing the defaults first when it does not exist. A file that
  // cannot be read is moved aside (its new name is in the error box) and the defaults are used.
  // A name that reaches no settings file (a device, a pipe, a folder, a file of more than a few
  // megabytes) is not read: a warning says so and the settings stay as they are. Values out of
  // range are replaced by their defaults.
  void Load();
  // Creates the folder, applies the process priority and writes the file; a name that reaches no
  // settings file is left as it is. Errors propagate.
  void Save();
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

  // Shuts the computer down (without forcing applications to close) through the host.
  void ShutdownComputer(Host& host) const;
  void ShutdownComputer() const { ShutdownComputer(CurrentHost()); }

  // Puts ThreadCount, ThreadPrority and ConcurrentTasks back to their defaults when they are out of
  // range.
  void ClampPerformanceOptions();

 private:
  TPerformanceOptions fPerformanceOptions;
};

// The process-wide configuration of a front end (created with the defaults; the front end loads
// it at start and saves it at the end).
TAVConfiguration& AppConfiguration();

// The user's videos folder (XDG user dirs) followed by "/Conversion", else $HOME/Conversion.
std::string DefaultOutputFolder();

// The nice value of a ThreadPrority (0..5 -> 19, 10, 0, -5, -10, -20; others: normal).
int NiceForPriority(int thread_priority);
// Gives every thread of the process the nice value of `thread_priority`; a refusal (raising the
// priority needs a privilege) is silent.
void ApplyProcessPriority(int thread_priority);

// The ways of asking the system to power off without forcing applications to close, in the order
// they are tried: logind's PowerOff over D-Bus, then `systemctl poweroff`.
std::vector<std::vector<std::string>> PowerOffCommands();
// Runs the commands (programs found on PATH, output discarded) until one succeeds; false when none
// did. For hosts to call from Host::ShutdownComputer.
bool PowerOffComputer(const std::vector<std::vector<std::string>>& commands = PowerOffCommands());

}  // namespace tidefin
