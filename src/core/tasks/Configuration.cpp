#include "Configuration.h"

#include <algorithm>
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tasks/ObjectXml.h"
#include "util/Error.h"
#include "util/SettingsFile.h"
#include "util/Text.h"

extern char** environ;

namespace tidefin {

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The base folder of per-user configuration: $XDG_CONFIG_HOME when it is an absolute path (the
// only kind the convention allows), else $HOME/.config.
std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return WithoutTrailingSlash(xdg);
  return HomeFolder() + "/.config";
}

// The value of XDG_VIDEOS_DIR in user-dirs.dirs ("$HOME/Videos" or an absolute path), "" when
// absent.
std::string UserVideosFolder() {
  std::ifstream in(ConfigHome() + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (!t.starts_with("XDG_VIDEOS_DIR=")) continue;
    std::string value = Trim(std::string_view(t).substr(15));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) value = HomeFolder() + value.substr(5);
    if (value.empty() || value[0] != '/') return {};
    return WithoutTrailingSlash(value);
  }
  return {};
}

std::string SystemMessage(int err) { return std::error_code(err, std::generic_category()).message(); }

// The text of the configuration file: Error when it is missing, cannot be opened, or is no
// settings file (a device, a pipe, a folder, a huge file).
std::string ReadConfigText(const std::string& file_name) {
  SettingsFileText read = ReadSettingsFile(file_name);
  if (read.status == SettingsFileText::kMissing)
    throw Error(fmt::format("Cannot open file \"{}\". {}", file_name, SystemMessage(ENOENT)));
  if (read.status == SettingsFileText::kRefused)
    throw Error(fmt::format("The settings file {} is not read: {}", file_name, read.reason));
  return std::move(read.text);
}

// Runs a program found on PATH with its output discarded; true when it exits with status 0.
bool RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A name beside `file` for a backup that does not overwrite an earlier one.
std::string FreeBackupName(const std::string& file) {
  std::string name = file + ".bak";
  for (int i = 2; fs::exists(name); ++i) name = fmt::format("{}.bak{}", file, i);
  return name;
}

}  // namespace

// ---- TPerformanceOptions ----

const PropList& TPerformanceOptions::Published() const {
  using C = TPerformanceOptions;
  static const PropList props = {
      prop::Integer<C>("ThreadCount", &C::ThreadCount, &C::SetThreadCount),
      prop::Integer<C>("ThreadPrority", &C::ThreadPrority, &C::SetThreadPrority),
  };
  return props;
}

void TPerformanceOptions::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TPerformanceOptions*>(&source);
  if (!s) return TPersistent::Assign(source);
  SetThreadCount(s->ThreadCount());
  SetThreadPrority(s->ThreadPrority());
}

// ---- TAVConfiguration ----

TAVConfiguration::TAVConfiguration() { SetOutputFolder(DefaultOutputFolder()); }

const PropList& TAVConfiguration::Published() const {
  using C = TAVConfiguration;
  static const PropList props = {
      prop::Object<C>("PerformanceOptions",
                      static_cast<const TPerformanceOptions& (C::*)() const>(&C::PerformanceOptions)),
      prop::Ordinal<C>(PropKind::Boolean, "ShutdownWhenDone", &C::ShutdownWhenDone, &C::SetShutdownWhenDone, 0),
      prop::String<C>("OutputFolder", &C::OutputFolder, &C::SetOutputFolder),
      prop::Ordinal<C>(PropKind::Boolean, "ShowAlert", &C::ShowAlert, &C::SetShowAlert, 1),
      prop::Integer<C>("ConcurrentTasks", &C::ConcurrentTasks, &C::SetConcurrentTasks,
                       kAutomaticTasks),
  };
  return props;
}

void TAVConfiguration::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TAVConfiguration*>(&source);
  if (!s) return TPersistent::Assign(source);
  SetPerformanceOptions(s->PerformanceOptions());
  SetShutdownWhenDone(s->ShutdownWhenDone());
  SetOutputFolder(s->OutputFolder());
  SetShowAlert(s->ShowAlert());
  SetConcurrentTasks(s->ConcurrentTasks());
}

int TAVConfiguration::ConversionLimit(int processors) const {
  const int n = ConcurrentTasks();
  if (n == kUnlimitedTasks) return 0;
  if (n >= 1 && n <= kMaxConcurrentTasks) return n;
  return std::max(processors, 1);
}

std::string TAVConfiguration::GetAppDataFolder() { return ConfigHome() + "/Orvalis/VideoConverterCHS/"; }

std::string TAVConfiguration::GetConfigFile() const { return GetAppDataFolder() + "Config.Xml"; }

void TAVConfiguration::ClampPerformanceOptions() {
  TPerformanceOptions& p = fPerformanceOptions;
  if (p.ThreadCount() < 0 || p.ThreadCount() > TPerformanceOptions::kMaxThreadCount)
    p.SetThreadCount(TPerformanceOptions::kDefaultThreadCount);
  if (p.ThreadPrority() < 0 || p.ThreadPrority() > TPerformanceOptions::kMaxThreadPriority)
    p.SetThreadPrority(TPerformanceOptions::kDefaultThreadPriority);
  if (ConcurrentTasks() != kUnlimitedTasks &&
      (ConcurrentTasks() < 0 || ConcurrentTasks() > kMaxConcurrentTasks))
    SetConcurrentTasks(kAutomaticTasks);
}

void TAVConfiguration::Load() {
  const std::string file = GetConfigFile();
  SettingsFileText read = ReadSettingsFile(file);
  if (read.status == SettingsFileText::kMissing) {
    Save();
    read = ReadSettingsFile(file);
  }
  // Something that is no settings file under that name is neither read nor replaced: the
  // settings stay as they are, and a later Save leaves it alone too.
  if (read.status == SettingsFileText::kRefused) {
    ShowWarningBox(fmt::format(
        "The settings file {} is not used ({}); the default settings are used and the file "
        "is left as it is.",
        file, read.reason));
    return;
  }
  // Only a text that cannot be read as settings counts as damaged; failing to read the file at
  // all is an error of its own.
  if (read.status == SettingsFileText::kMissing)
    throw Error(fmt::format("Cannot open file \"{}\". {}", file, SystemMessage(ENOENT)));
  const std::string text = std::move(read.text);
  try {
    ReadObjectXml(*this, text);
    ClampPerformanceOptions();
  } catch (const Error& e) {
    // Keep the damaged file for the user and start again from the defaults.
    const std::string backup = FreeBackupName(file);
    std::error_code ec;
    fs::rename(file, backup, ec);
    if (ec) throw Error(fmt::format("Cannot rename \"{}\" to \"{}\". {}", file, backup, ec.message()));
    Assign(TAVConfiguration());
    Save();
    ShowErrorBox(fmt::format("The settings file {} could not be read ({}). It was renamed to {}; the default "
                             "settings are used.",
                             file, e.what(), backup));
  }
}

void TAVConfiguration::Save() {
  const std::string file = GetConfigFile();
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  if (ec) throw Error(fmt::format("Unable to create directory \"{}\". {}", fs::path(file).parent_path().string(), ec.message()));
  ApplyProcessPriority(PerformanceOptions().ThreadPrority());
  // A name that reaches no settings file (a device, a pipe, a huge file) is never written over.
  if (!SettingsFileRefusal(file).empty()) return;
  SaveToFile(file);
}

void TAVConfiguration::LoadFromFile(const std::string& file_name) {
  ReadObjectXml(*this, ReadConfigText(file_name));
  ClampPerformanceOptions();
}

void TAVConfiguration::SaveToFile(const std::string& file_name) const {
  // Written beside the file and renamed over it, so that an interrupted save leaves the old file.
  const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + WriteObjectXml(*this) + "\n";
  const std::string temp = file_name + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(fmt::format("Cannot create file \"{}\". {}", file_name, SystemMessage(errno)));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      const int err = errno;
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw Error(fmt::format("Cannot write file \"{}\". {}", file_name, SystemMessage(err)));
    }
  }
  std::error_code ec;
  fs::rename(temp, file_name, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw Error(fmt::format("Cannot create file \"{}\". {}", file_name, ec.message()));
  }
}

void TAVConfiguration::ShutdownComputer(Host& host) const { host.ShutdownComputer(); }

TAVConfiguration& AppConfiguration() {
  static TAVConfiguration configuration;
  return configuration;
}

std::string DefaultOutputFolder() {
  const std::string home = WithoutTrailingSlash(HomeFolder());
  const std::string videos = UserVideosFolder();
  // A videos folder that is the home folder itself means "not set up".
  if (!videos.empty() && videos != home) return videos + "/Conversion";
  return home + "/Conversion";
}

int NiceForPriority(int thread_priority) {
  static constexpr std::array<int, 6> kNice = {19, 10, 0, -5, -10, -20};
  if (thread_priority < 0 || thread_priority >= static_cast<int>(kNice.size())) return 0;
  return kNice[static_cast<size_t>(thread_priority)];
}

void ApplyProcessPriority(int thread_priority) {
  const int nice = NiceForPriority(thread_priority);
  // On Linux the nice value belongs to each thread; new threads take their creator's. Set it on
  // every thread that exists now so that running conversions follow as well.
  setpriority(PRIO_PROCESS, 0, nice);
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* stop = nullptr;
    const long tid = std::strtol(name.c_str(), &stop, 10);
    if (stop && *stop == '\0' && tid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  }
}

std::vector<std::vector<std::string>> PowerOffCommands() {
  return {{"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
           "org.freedesktop.login1.Manager.PowerOff", "boolean:true"},
          {"systemctl", "poweroff"}};
}

bool PowerOffComputer(const std::vector<std::vector<std::string>>& commands) {
  for (const auto& command : commands)
    if (!command.empty() && RunQuietly(command)) return true;
  return false;
}

}  // namespace tidefin
