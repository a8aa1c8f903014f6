/*
 * Gives each test its own settings folder and a real application on it. The constructor points
 * XDG_CONFIG_HOME into the temp folder. Open builds the context and a TestWindow whose wizard
 * returns Request's settings, and Close tears both down, so a later Open acts as a restart. Start
 * swaps the wizard for one source and finds the new task by its target path. StoreInterruptedTask
 * writes to the database directly, so it belongs before Open.
 */
#include "GuiTestbed.h"

#include <cstdlib>

#include "engine/AVConverter.h"
#include "profiles/Catalogue.h"
#include "support/Fixtures.h"
#include "tasks/PersistentManager.h"

namespace tidefin::test {

GuiTestbed::GuiTestbed() {
  if (const char* home = std::getenv("XDG_CONFIG_HOME")) {
    had_config_home_ = true;
    old_config_home_ = home;
  }
  // Set only after the old value is saved, so the destructor can restore it or unset it.
  setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
}

GuiTestbed::~GuiTestbed() {
  Close();
  if (had_config_home_)
    setenv("XDG_CONFIG_HOME", old_config_home_.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

void GuiTestbed::Open() {
  configuration.SetOutputFolder(Path("out"));
  context = std::make_unique<gui::AppContext>(host, configuration);
  window = std::make_unique<TestWindow>(*context);
  window->SetAlertsEnabled(false);
  window->wizard = [this](const QString& file) { return Request(file.toStdString(), "dropped.mp4"); };
}

void GuiTestbed::Close() {
  // The window was built on *context, so it must go before the context.
  window.reset();
  context.reset();
}

std::unique_ptr<TConversionSettings> GuiTestbed::Request(const std::string& source, const std::string& target_name,
                                                         const std::string& profile_name) {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(Path(target_name));
  settings->SetCategoryId(1);
  TAVProfile* profile = nullptr;
  // Before Open there is no catalogue, so the settings carry only the one-thread options and no
  // profile description.
  if (context) profile = FindProfile(context->Profiles(), profile_name);
  TAVConverter converter(&host);
  converter.ConvertOptions().SetThreadCount(1);
  if (profile) {
    profile->ApplyToConverter(converter);
    settings->SetProfile(profile->Description());
  }
  settings->SetConvertOptions(converter.ConvertOptions());
  return settings;
}

TConvertingTask* GuiTestbed::Start(const std::string& source, const std::string& target_name,
                                   const std::string& profile) {
  // The wizard stays replaced, so a later StartConversion or drop asks for this same source and
  // target.
  window->wizard = [=, this](const QString&) { return Request(source, target_name, profile); };
  window->StartConversion();
  const auto& tasks = context->Tree().ConvertingNode().Tasks();
  for (const auto& t : tasks)
    if (t->Settings().TargetFile() == Path(target_name)) return dynamic_cast<TConvertingTask*>(t.get());
  return nullptr;
}

int64_t GuiTestbed::StoreInterruptedTask(const std::string& source, const std::string& target) {
  TPersistentManager db(TPersistentManager::DefaultFileName(), TPersistentManager::kRootCategoryName, Path("out"));
  TTaskTree tree(host, configuration, db);
  tree.BuildTree();
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetCategoryId(1);
  TConvertingTask task(tree, std::move(settings));
  task.SetCategoryId(1);
  db.NewDbTask(task);
  return task.ID();
}

long long GuiTestbed::Scalar(const std::string& sql) {
  SqliteStatement q = context->Db().Connection().Prepare(sql);
  // -1 when the query yields no row.
  return q.Step() ? q.Integer(0) : -1;
}

std::string ShortClip() {
  // A two-second 320x240 test picture at 25 fps with a 440 Hz tone; LongClip is the same for 120
  // seconds.
  return MakeFixture("gui-short.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                       "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset",
                                       "ultrafast", "-c:a", "aac", "-shortest"})
      .string();
}

std::string LongClip() {
  return MakeFixture("gui-long.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=120", "-f",
                                      "lavfi", "-i", "sine=frequency=440:duration=120", "-c:v", "libx264", "-preset",
                                      "ultrafast", "-c:a", "aac", "-shortest"})
      .string();
}

std::string ToneOnly() {
  return MakeFixture("gui-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"}).string();
}

}  // namespace tidefin::test
