// tidefin: the desktop application. `tidefin [FILE...]` opens the window (and the new conversion
// wizard on all of them); when the window is already open, the files are handed to it instead.
#include <exception>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include "app/AppContext.h"
#include "app/QtHost.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "main/MainWindow.h"

using namespace tidefin;
using namespace tidefin::gui;

// Starts the application. It installs the translation and turns the file arguments into absolute
// paths. If a running instance accepts those paths it exits at once; otherwise it listens for
// later hand-overs itself. It then builds the application context, opens the maximized main window
// on the files, runs the event loop and saves the configuration afterwards. Failures in building
// the context or saving are shown in an error box.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("tidefin");
  QApplication::setApplicationVersion(TIDEFIN_VERSION);
  QApplication::setDesktopFileName("io.tidefin.Tidefin");
  QApplication::setStyle("Fusion");
  InstallTranslation(WantsChinese());

  QCommandLineParser parser;
  parser.setApplicationDescription(QApplication::translate("main", "Tidefin免费视频格式转换器"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("file", QApplication::translate("main", "要转换的文件"), "[FILE...]");
  parser.process(app);
  QStringList files;
  // Absolute paths, so an instance that receives them through HandOver resolves them independently
  // of this process's working directory.
  for (const QString& arg : parser.positionalArguments()) files << QFileInfo(arg).absoluteFilePath();

  if (SingleInstance::HandOver(files)) return 0;
  SingleInstance instance;
  instance.Listen();

  QtHost host;
  std::unique_ptr<AppContext> context;
  try {
    context = std::make_unique<AppContext>(host, AppConfiguration());
  } catch (const std::exception& e) {
    host.ShowErrorBox(e.what());
    return 1;
  }

  MainWindow window(*context);
  // Quitting follows the window's Closed signal instead. The connection is queued, so the loop
  // stops only after the close has been handled.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&window, &MainWindow::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
  QObject::connect(&instance, &SingleInstance::Activated, &window, &MainWindow::OpenHandedFiles);
  window.showMaximized();
  window.OpenHandedFiles(files);

  const int status = QApplication::exec();
  try {
    AppConfiguration().Save();
  } catch (const std::exception& e) {
    host.ShowErrorBox(e.what());
  }
  return status;
}
