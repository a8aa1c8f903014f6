// The application configuration: Config.Xml's layout, defaults, damaged files, value ranges, the
// process priority and the shutdown request.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "host/RecordingHost.h"
#include "support/TempDir.h"
#include "tasks/Configuration.h"
#include "util/Error.h"

namespace tidefin {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // Keeps any earlier value so the destructor can put it back.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset before the test is unset again rather than left empty.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ConfigurationTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before home_ and xdg_ take paths inside
  // it, and host_ exists before scoped_ takes it. HOME and XDG_CONFIG_HOME point into the
  // temporary folder, so the config file and the default output folder land there.
  ConfigurationTest()
      : home_("HOME", (dir_ / "home").string()), xdg_("XDG_CONFIG_HOME", (dir_ / "config").string()), scoped_(host_) {}

  // The expected folder ends in a slash, as GetAppDataFolder returns it.
  std::string Folder() const { return (dir_ / "config" / "Orvalis" / "VideoConverterCHS").string() + "/"; }
  std::string File() const { return Folder() + "Config.Xml"; }

  // The element names directly inside an element of the stored file.
  static std::vector<std::string> Children(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) names.push_back(c.name());
    return names;
  }
  // A parse failure is reported with the file path; the returned node is then empty, so later
  // checks fail instead of crashing.
  pugi::xml_node Stored(pugi::xml_document& doc) const {
    EXPECT_TRUE(doc.load_file(File().c_str())) << File();
    return doc.child("data").child("TAVConfiguration");
  }

  // Writes a node-format file whose TAVConfiguration element holds exactly inner, creating the
  // folder first.
  void WriteConfig(const std::string& inner) {
    fs::create_directories(Folder());
    WriteFile(File(), "<data PropFormat=\"node\"><TAVConfiguration>" + inner + "</TAVConfiguration></data>");
  }

  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv xdg_;
  RecordingHost host_;
  ScopedHost scoped_;
};

TEST_F(ConfigurationTest, FoldersFollowXdgConfigHome) {
  EXPECT_EQ(TAVConfiguration::GetAppDataFolder(), Folder());
  EXPECT_EQ(TAVConfiguration().GetConfigFile(), File());
  {
    // A relative XDG_CONFIG_HOME falls back to HOME/.config, as does an empty one below.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    EXPECT_EQ(TAVConfiguration::GetAppDataFolder(), (dir_ / "home").string() + "/.config/Orvalis/VideoConverterCHS/");
  }
  {
    ScopedEnv unset("XDG_CONFIG_HOME", "");
    EXPECT_EQ(TAVConfiguration::GetAppDataFolder(), (dir_ / "home").string() + "/.config/Orvalis/VideoConverterCHS/");
  }
}

TEST_F(ConfigurationTest, FirstStartWritesExactlyTheDefaultElements) {
  // Nothing exists before the first Load, which both creates the folder and writes the file.
  ASSERT_FALSE(fs::exists(dir_ / "config"));
  TAVConfiguration c;
  c.Load();
  ASSERT_TRUE(fs::exists(File()));

  pugi::xml_document doc;
  pugi::xml_node root = Stored(doc);
  EXPECT_STREQ(doc.child("data").attribute("PropFormat").value(), "node");
  // Only these elements are written: ShowAlert and ShutdownWhenDone at their defaults (true and
  // false) are left out. The priority element is spelled ThreadPrority in the stored file.
  EXPECT_EQ(Children(root), (std::vector<std::string>{"PerformanceOptions", "OutputFolder"}));
  EXPECT_EQ(Children(root.child("PerformanceOptions")), (std::vector<std::string>{"ThreadCount", "ThreadPrority"}));
  EXPECT_STREQ(root.child("PerformanceOptions").child_value("ThreadCount"), "0");
  EXPECT_STREQ(root.child("PerformanceOptions").child_value("ThreadPrority"), "2");
  EXPECT_EQ(root.child_value("OutputFolder"), (dir_ / "home" / "Conversion").string());

  EXPECT_EQ(c.PerformanceOptions().ThreadCount(), 0);
  EXPECT_EQ(c.PerformanceOptions().ThreadPrority(), 2);
  EXPECT_FALSE(c.ShutdownWhenDone());
  EXPECT_TRUE(c.ShowAlert());
  // A first start shows no message box.
  EXPECT_TRUE(host_.Boxes().empty());
}

TEST_F(ConfigurationTest, AlertSwitchedOffIsStoredAndOnAgainDisappears) {
  TAVConfiguration c;
  c.Load();
  c.SetShowAlert(false);
  c.Save();
  {
    pugi::xml_document doc;
    EXPECT_STREQ(Stored(doc).child_value("ShowAlert"), "0");
  }
  TAVConfiguration off;
  off.Load();
  EXPECT_FALSE(off.ShowAlert());

  off.SetShowAlert(true);
  off.Save();
  pugi::xml_document doc;
  // Switching the alert back on removes the element instead of writing 1.
  EXPECT_FALSE(Stored(doc).child("ShowAlert"));
  TAVConfiguration on;
  // The object starts with false, so true after Load shows that a missing ShowAlert is set to true
  // rather than left as it was.
  on.SetShowAlert(false);
  on.Load();
  EXPECT_TRUE(on.ShowAlert());
}

TEST_F(ConfigurationTest, ShutdownWhenDoneAndFolderRoundTrip) {
  TAVConfiguration c;
  c.SetShutdownWhenDone(true);
  // Non-ASCII text, quotes, an ampersand and angle brackets check that the folder survives XML
  // escaping both ways.
  c.SetOutputFolder("/data/视频 100% \"mine\" & <yours>");
  c.PerformanceOptions().SetThreadCount(32);
  c.PerformanceOptions().SetThreadPrority(5);
  fs::create_directories(Folder());
  c.SaveToFile(File());  // writes without touching the priority

  TAVConfiguration back;
  back.Load();
  EXPECT_TRUE(back.ShutdownWhenDone());
  EXPECT_EQ(back.OutputFolder(), "/data/视频 100% \"mine\" & <yours>");
  EXPECT_EQ(back.PerformanceOptions().ThreadCount(), 32);
  EXPECT_EQ(back.PerformanceOptions().ThreadPrority(), 5);
}

TEST_F(ConfigurationTest, MissingElementsTakeTheirRules) {
  struct Case {
    const char* inner;
    bool shutdown;
    bool alert;
    const char* folder;
  };
  const Case cases[] = {
      // No OutputFolder: empty. No ShowAlert: true. No ShutdownWhenDone: false.
      {"<PerformanceOptions><ThreadCount>3</ThreadCount><ThreadPrority>1</ThreadPrority></PerformanceOptions>", false,
       true, ""},
      {"<ShutdownWhenDone>1</ShutdownWhenDone><OutputFolder>/v</OutputFolder><ShowAlert>0</ShowAlert>", true, false,
       "/v"},
      {"", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    WriteConfig(c.inner);
    TAVConfiguration config;
    // Each object starts with the opposite flags, so matching values prove Load sets them even
    // when the element is absent.
    config.SetShutdownWhenDone(!c.shutdown);
    config.SetShowAlert(!c.alert);
    config.Load();
    EXPECT_EQ(config.ShutdownWhenDone(), c.shutdown);
    EXPECT_EQ(config.ShowAlert(), c.alert);
    EXPECT_EQ(config.OutputFolder(), c.folder);
  }

  // A saved empty folder is not written and reads back empty.
  TAVConfiguration empty;
  empty.SetOutputFolder("");
  // Save with no Load first, and with an empty folder: the OutputFolder element is omitted.
  empty.Save();
  pugi::xml_document doc;
  EXPECT_FALSE(Stored(doc).child("OutputFolder"));
  TAVConfiguration back;
  // Unlike a first start, an existing file without OutputFolder gives an empty folder, not the
  // default one.
  back.Load();
  EXPECT_EQ(back.OutputFolder(), "");
}

TEST_F(ConfigurationTest, OutOfRangePerformanceValuesBecomeDefaults) {
  struct Case {
    const char* performance;
    int threads;
    int priority;
  };
  // ThreadCount is kept in 0..32 and ThreadPrority in 0..5. Out-of-range values such as 33 and 6,
  // and the int extremes, fall back to 0 and 2.
  const Case cases[] = {
      {"<ThreadCount>4</ThreadCount><ThreadPrority>5</ThreadPrority>", 4, 5},
      {"<ThreadCount>32</ThreadCount><ThreadPrority>0</ThreadPrority>", 32, 0},
      {"<ThreadCount>33</ThreadCount><ThreadPrority>6</ThreadPrority>", 0, 2},
      {"<ThreadCount>-1</ThreadCount><ThreadPrority>-1</ThreadPrority>", 0, 2},
      {"<ThreadCount>2147483647</ThreadCount><ThreadPrority>-2147483648</ThreadPrority>", 0, 2},
      // Missing elements keep the defaults.
      {"", 0, 2},
      {"<ThreadCount>7</ThreadCount>", 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.performance);
    WriteConfig(std::string("<PerformanceOptions>") + c.performance + "</PerformanceOptions>");
    TAVConfiguration config;
    config.Load();
    EXPECT_EQ(config.PerformanceOptions().ThreadCount(), c.threads);
    EXPECT_EQ(config.PerformanceOptions().ThreadPrority(), c.priority);
    TAVConfiguration direct;
    // LoadFromFile applies the same range rule as Load.
    direct.LoadFromFile(File());
    EXPECT_EQ(direct.PerformanceOptions().ThreadCount(), c.threads);
    EXPECT_EQ(direct.PerformanceOptions().ThreadPrority(), c.priority);
  }
}

TEST_F(ConfigurationTest, ConversionsAtOnceAreStoredWhenNotAutomaticAndGiveTheLimit) {
  struct Case {
    const char* element;  // inside TAVConfiguration; "" for none
    int setting;          // as read
    int processors;
    int limit;    // 0: none
    bool stored;  // written back by a save
  };
  // Absent or out of range (65, -2) means automatic, whose limit is the processor count, or 1 when
  // that count is 0. -1 means unlimited, with limit 0. 1..64 is kept and is the limit regardless
  // of processors. Only non-automatic settings are written back.
  const Case cases[] = {
      {"", TAVConfiguration::kAutomaticTasks, 4, 4, false},
      {"", TAVConfiguration::kAutomaticTasks, 0, 1, false},
      {"<ConcurrentTasks>-1</ConcurrentTasks>", TAVConfiguration::kUnlimitedTasks, 4, 0, true},
      {"<ConcurrentTasks>3</ConcurrentTasks>", 3, 8, 3, true},
      {"<ConcurrentTasks>64</ConcurrentTasks>", 64, 2, 64, true},
      {"<ConcurrentTasks>65</ConcurrentTasks>", TAVConfiguration::kAutomaticTasks, 2, 2, false},
      {"<ConcurrentTasks>-2</ConcurrentTasks>", TAVConfiguration::kAutomaticTasks, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    WriteConfig(c.element);
    TAVConfiguration config;
    config.Load();
    EXPECT_EQ(config.ConcurrentTasks(), c.setting);
    EXPECT_EQ(config.ConversionLimit(c.processors), c.limit);
    config.Save();
    // A plain text search: the element name appears only when the setting was saved.
    EXPECT_EQ(ReadFile(File()).find("ConcurrentTasks") != std::string::npos, c.stored);
  }
}

TEST_F(ConfigurationTest, AttributeFormatIsReadAndAutoIsRefused) {
  fs::create_directories(Folder());
  // With PropFormat ATTR, values are read from attributes instead of child elements.
  WriteFile(File(),
            "<data PropFormat=\"ATTR\"><TAVConfiguration OutputFolder=\"/a\" ShowAlert=\"0\">"
            "<PerformanceOptions ThreadCount=\"6\" ThreadPrority=\"1\"/></TAVConfiguration></data>");
  TAVConfiguration config;
  config.Load();
  EXPECT_EQ(config.OutputFolder(), "/a");
  EXPECT_FALSE(config.ShowAlert());
  EXPECT_EQ(config.PerformanceOptions().ThreadCount(), 6);
  EXPECT_EQ(config.PerformanceOptions().ThreadPrority(), 1);

  WriteFile(File(), "<data PropFormat=\"Auto\"><TAVConfiguration/></data>");
  TAVConfiguration refused;
  // The message is checked inside and the exception rethrown, so EXPECT_THROW still sees an Error.
  EXPECT_THROW(
      {
        try {
          refused.LoadFromFile(File());
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Auto PropFormat not allowed here.");
          throw;
        }
      },
      Error);
}

TEST_F(ConfigurationTest, DamagedFileIsKeptAsBackupAndDefaultsAreUsed) {
  // A truncated file, a lowercase auto PropFormat, a non-numeric ShowAlert and a non-numeric
  // ThreadCount each count as damaged.
  const std::string damaged[] = {
      "<data PropFormat=\"node\"><TAVConfiguration><OutputFolder>/x</Output",
      "<data PropFormat=\"auto\"><TAVConfiguration/></data>",
      "<data><TAVConfiguration><ShowAlert>yes</ShowAlert></TAVConfiguration></data>",
      "<data><TAVConfiguration><PerformanceOptions><ThreadCount>many</ThreadCount></PerformanceOptions>"
      "</TAVConfiguration></data>",
  };
  int n = 0;
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    fs::create_directories(Folder());
    WriteFile(File(), text);
    host_.ClearBoxes();
    TAVConfiguration config;
    // Values set before Load show that the defaults replace them rather than survive.
    config.SetOutputFolder("/before");
    config.SetShowAlert(false);
    ASSERT_NO_THROW(config.Load());
    ++n;
    // Earlier backups stay in place, so each new one gets the next suffix: the third damaged file
    // goes to Config.Xml.bak3.
    const std::string backup = n == 1 ? File() + ".bak" : File() + ".bak" + std::to_string(n);
    ASSERT_TRUE(fs::exists(backup)) << backup;
    EXPECT_EQ(ReadFile(backup), text);
    EXPECT_EQ(config.OutputFolder(), DefaultOutputFolder());
    EXPECT_TRUE(config.ShowAlert());
    EXPECT_EQ(config.PerformanceOptions().ThreadPrority(), 2);
    // The defaults are written in its place, and the user is told where the old file went.
    TAVConfiguration again;
    // The damaged file has been overwritten with defaults that read back without error.
    again.LoadFromFile(File());
    EXPECT_EQ(again.OutputFolder(), DefaultOutputFolder());
    // Boxes were cleared at the start of this iteration, so exactly one error per damaged file is
    // expected, and its text must name the backup path.
    const auto errors = host_.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(backup), std::string::npos) << errors[0];
  }
}

TEST_F(ConfigurationTest, FolderThatCannotBeMadeIsAnErrorWithTheSystemMessage) {
  fs::create_directories(dir_ / "config");
  // A regular file where the Orvalis folder should be makes the folder creation fail.
  WriteFile(dir_ / "config" / "Orvalis", "a file where the folder belongs");
  TAVConfiguration config;
  try {
    config.Load();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Orvalis"), std::string::npos) << text;
    // The system's wording depends on which step of the creation fails, so either message is
    // accepted.
    EXPECT_TRUE(text.find("Not a directory") != std::string::npos || text.find("File exists") != std::string::npos)
        << text;
  }
}

TEST_F(ConfigurationTest, DefaultOutputFolderUsesTheVideosFolder) {
  const std::string home = (dir_ / "home").string();
  fs::create_directories(dir_ / "config");
  struct Case {
    const char* line;
    std::string folder;
  };
  // $HOME is expanded, a trailing slash adds no second slash, and a videos folder equal to HOME
  // counts as switched off. Other keys are ignored: all of these except the absolute path fall
  // back to HOME/Conversion.
  const Case cases[] = {
      {"XDG_VIDEOS_DIR=\"$HOME/Vidéos\"", home + "/Vidéos/Conversion"},
      {"XDG_VIDEOS_DIR=\"/media/films/\"", "/media/films/Conversion"},
      {"XDG_VIDEOS_DIR=\"$HOME/\"", home + "/Conversion"},  // switched off
      {"XDG_MUSIC_DIR=\"$HOME/Music\"", home + "/Conversion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile(dir_ / "config" / "user-dirs.dirs", std::string("# written by a test\n") + c.line + "\n");
    EXPECT_EQ(DefaultOutputFolder(), c.folder);
  }
  fs::remove(dir_ / "config" / "user-dirs.dirs");
  // Without user-dirs.dirs the default is HOME/Conversion, and a newly built configuration starts
  // with it.
  EXPECT_EQ(DefaultOutputFolder(), home + "/Conversion");
  EXPECT_EQ(TAVConfiguration().OutputFolder(), home + "/Conversion");
}

TEST(ProcessPriority, TableOfNiceValues) {
  // Priorities 0 to 5 map to these nice values; every value outside that range, including INT_MIN,
  // maps to 0.
  const int expected[] = {19, 10, 0, -5, -10, -20};
  for (int p = 0; p <= 5; ++p) EXPECT_EQ(NiceForPriority(p), expected[p]) << p;
  EXPECT_EQ(NiceForPriority(-1), 0);
  EXPECT_EQ(NiceForPriority(6), 0);
  EXPECT_EQ(NiceForPriority(-2147483647 - 1), 0);
}

// Saving applies the priority to every thread of the process, also to threads that run already.
// Run in a child process, whose priority can be lowered without touching the test run's.
TEST(ProcessPriority, SaveAppliesItToEveryThread) {
  TempDir dir;
  // Only the child runs the checks and reports them as exit-status bits; the parent waits below.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> quit{false};
    std::thread worker([&] {
      // Records the worker's kernel thread id so its own nice value can be queried apart from the
      // main thread's.
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = getpriority(PRIO_PROCESS, 0);
    int status = 0;
    TAVConfiguration c;
    for (int priority : {1, 0}) {
      c.PerformanceOptions().SetThreadPrority(priority);
      c.Save();
      // Priority 1 then 0 only raises the nice value, to 10 then 19, which needs no privilege. max
      // keeps an already higher starting value: with before 0 and priority 1, want is 10.
      const int want = std::max(before, NiceForPriority(priority));
      if (getpriority(PRIO_PROCESS, 0) != want) status |= 1;
      if (getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())) != want) status |= 2;
    }
    // Raising it again needs a privilege; without one the refusal is silent.
    c.PerformanceOptions().SetThreadPrority(5);
    try {
      c.Save();
    } catch (...) {
      status |= 4;
    }
    // Without root, the refused raise to -20 leaves nice at 19 from the previous save.
    if (geteuid() != 0 && getpriority(PRIO_PROCESS, 0) != 19) status |= 8;
    quit = true;
    worker.join();
    // _exit ends the child without running exit handlers or the test framework's teardown.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A crash or signal in the child fails here instead of being read as an exit status.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 main thread, 2 other thread, 4 error, 8 refused raise changed it";
}

// The commands are only inspected here, never run: the test must not power the machine off.
TEST(Shutdown, AsksLogindThenSystemctl) {
  // Only the command lists are checked: logind through dbus-send first, with boolean:true as its
  // last argument, then systemctl.
  const auto commands = PowerOffCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].front(), "dbus-send");
  EXPECT_EQ(commands[0].back(), "boolean:true");
  EXPECT_NE(std::find(commands[0].begin(), commands[0].end(), "org.freedesktop.login1.Manager.PowerOff"),
            commands[0].end());
  EXPECT_EQ(commands[1], (std::vector<std::string>{"systemctl", "poweroff"}));
}

TEST(Shutdown, TriesEachWayUntilOneWorks) {
  TempDir dir;
  const std::string fails = (dir / "fails").string();
  const std::string works = (dir / "works").string();
  const std::string marker = (dir / "asked").string();
  WriteFile(fails, "#!/bin/sh\nexit 1\n");
  WriteFile(works, "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
  // Both scripts need execute permission to be run as commands.
  fs::permissions(fails, fs::perms::owner_all);
  fs::permissions(works, fs::perms::owner_all);
  // The first command exits 1, so the second runs; the marker file proves it received its
  // arguments.
  EXPECT_TRUE(PowerOffComputer({{fails}, {works, "poweroff", "now"}}));
  EXPECT_EQ(ReadFile(marker), "poweroff now\n");
  // A program that does not exist counts as a failed way, and an empty list reports failure.
  EXPECT_FALSE(PowerOffComputer({{fails}, {(dir / "missing").string()}}));
  EXPECT_FALSE(PowerOffComputer({}));
}

TEST(Shutdown, GoesThroughTheHost) {
  RecordingHost host;
  TAVConfiguration c;
  // Only the box shown through host is checked: exactly one, captioned shutdown.
  c.ShutdownComputer(host);
  const auto boxes = host.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "shutdown");
}

}  // namespace
}  // namespace tidefin
