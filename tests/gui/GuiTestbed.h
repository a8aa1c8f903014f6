#pragma once
// The desktop application's windows on a settings folder of their own: a real task database,
// real conversions, and a host and window whose dialogs answer from the test instead of waiting
// for a person.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/AppContext.h"
#include "app/QtHost.h"
#include "main/MainWindow.h"
#include "support/TempDir.h"

namespace tidefin::test {

class TestHost : public gui::QtHost {
 public:
  QStringList errors;
  QStringList warnings;
  QStringList infos;
  QStringList questions;
  bool answer = true;
  QStringList shown_in_folder;
  QStringList opened;

  void OpenDocument(const std::string& path) override { opened << QString::fromStdString(path); }
  void ShowInFolder(const std::string& path) override { shown_in_folder << QString::fromStdString(path); }
  void ShutdownComputer() override {}

 protected:
  void ShowError(const QString& text) override { errors << text; }
  void ShowWarning(const QString& text) override { warnings << text; }
  void ShowInfo(const QString& text) override { infos << text; }
  bool Confirm(const QString& text) override {
    questions << text;
    return answer;
  }
};

class TestWindow : public gui::MainWindow {
 public:
  using MainWindow::MainWindow;

  // What the wizard returns for each file it was opened on (nullptr: none), and those files.
  std::function<std::unique_ptr<TConversionSettings>(const QString&)> wizard;
  QStringList wizard_files;
  // When set, one wizard for all the files instead (what the window itself runs).
  std::function<std::vector<std::unique_ptr<TConversionSettings>>(const QStringList&)> wizard_many;
  bool delete_answer = true;
  bool delete_source = false;
  bool delete_target = true;
  bool category_answer = true;
  QString category_name;
  QString category_folder;

 protected:
  std::vector<std::unique_ptr<TConversionSettings>> RunWizard(const QStringList& files) override {
    wizard_files << (files.isEmpty() ? QStringList{QString()} : files);
    if (wizard_many) return wizard_many(files);
    std::vector<std::unique_ptr<TConversionSettings>> requests;
    if (wizard)
      for (const QString& file : files.isEmpty() ? QStringList{QString()} : files)
        if (auto request = wizard(file)) requests.push_back(std::move(request));
    return requests;
  }
  bool AskDeleteTasks(bool& source, bool& target) override {
    source = delete_source;
    target = delete_target;
    return delete_answer;
  }
  bool EditCategory(QString& name, QString& folder, bool) override {
    if (!category_answer) return false;
    name = category_name;
    folder = category_folder;
    return true;
  }
  void ShowOptions() override {}
};

class GuiTestbed {
 public:
  GuiTestbed();
  ~GuiTestbed();

  // Opens the application on the settings folder (again, after Close: a restart).
  void Open();
  void Close();

  // A request to convert `source` with a catalogue profile into the test's folder.
  std::unique_ptr<TConversionSettings> Request(const std::string& source, const std::string& target_name,
                                               const std::string& profile = "MPEG-4 Video (*.mp4)");
  // Starts a conversion through the window, as the wizard would; returns its task.
  TConvertingTask* Start(const std::string& source, const std::string& target_name,
                         const std::string& profile = "MPEG-4 Video (*.mp4)");
  // Stores a task as a program that died during its run leaves it: interrupted at the next start.
  // Call before Open.
  int64_t StoreInterruptedTask(const std::string& source, const std::string& target);
  // One value of a query on the task database.
  long long Scalar(const std::string& sql);

  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }

  TempDir dir;
  TestHost host;
  TAVConfiguration configuration;
  std::unique_ptr<gui::AppContext> context;
  std::unique_ptr<TestWindow> window;

 private:
  std::string old_config_home_;
  bool had_config_home_ = false;
};

// Short and long generated clips (320x240 H.264 and AAC) for the conversions of the tests.
std::string ShortClip();
std::string LongClip();
// A three-second tone without pictures (WAV).
std::string ToneOnly();

}  // namespace tidefin::test
