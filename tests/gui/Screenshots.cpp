// Renders every window and dialog of the desktop application, in Chinese and in English, to PNG
// files for review: tidefin-screenshots OUTPUT_FOLDER (on the offscreen platform).
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>

#include "FilterShots.h"
#include "GuiTestbed.h"
#include "ProfileShots.h"
#include "dvd/DvdFixture.h"
#include "integration/Pictures.h"
#include "preview/AVPlayer.h"
#include "preview/FramePreview.h"
#include "preview/TrackBar.h"
#include "preview/VideoSurface.h"
#include "app/Translations.h"
#include "dialogs/CategoryDialog.h"
#include "dialogs/DeleteDialog.h"
#include "dialogs/DesktopAlert.h"
#include "dialogs/OptionsDialog.h"
#include "main/AboutBox.h"
#include "main/TaskListModel.h"
#include "tasks/TaskNodes.h"
#include "wizard/CategoryPicker.h"
#include "wizard/NewConversionWizard.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;

namespace {

// Set by main before each pass; Save and SaveWithPopup join them into the file name, so "about" in
// the Chinese pass is written as about-zh.png in the output folder.
QDir g_out;
QString g_lang;

// Processing events after show lets the widget lay out and paint before it is grabbed. A failed
// write is reported on stderr, but the path is still printed and the run goes on.
void Save(QWidget& widget, const QString& name) {
  widget.show();
  QCoreApplication::processEvents();
  const QString file = g_out.filePath(QString("%1-%2.png").arg(name, g_lang));
  if (!widget.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

// A window with one of its popups open: the popup is its own top-level window, so it is drawn
// onto the window's picture where it shows on the screen.
void SaveWithPopup(QWidget& widget, QWidget& popup, const QString& name) {
  widget.show();
  QCoreApplication::processEvents();
  QPixmap picture = widget.grab();
  {
    QPainter painter(&picture);
    // The popup's origin is mapped from the screen into the window's coordinates, so its grab is
    // drawn where it shows. Any part falling outside the window's picture is clipped.
    painter.drawPixmap(widget.mapFromGlobal(popup.mapToGlobal(QPoint(0, 0))), popup.grab());
  }
  const QString file = g_out.filePath(QString("%1-%2.png").arg(name, g_lang));
  if (!picture.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

// Each language pass starts from a fresh testbed, so tasks and categories created here do not
// carry over to the next pass.
void RenderAll() {
  GuiTestbed t;
  t.StoreInterruptedTask(ShortClip(), t.Path("interrupted.mp4"));
  t.Open();
  TestWindow& w = *t.window;
  w.resize(1180, 640);
  w.show();

  // A finished task in the root category, then a running and a paused one.
  t.Start(ShortClip(), "finished.mp4");
  // Waits up to two minutes for the short clip's task to be the only row before the two long clips
  // start.
  QTRY_VERIFY_WITH_TIMEOUT(w.Tasks()->rowCount() == 1, 120000);
  TConvertingTask* running = t.Start(LongClip(), "running.mp4");
  TConvertingTask* paused = t.Start(LongClip(), "paused.mp4");
  // The paused task is paused after reaching progress 2 and the running one after reaching 4, so
  // the two rows show different progress.
  QTRY_VERIFY_WITH_TIMEOUT(paused->Converter().Progress() >= 2, 120000);
  paused->Pause();
  QTRY_VERIFY_WITH_TIMEOUT(running->Converter().Progress() >= 4, 120000);
  running->Pause();  // holds the picture still while it is taken
  // The running task's row is selected, and the short wait lets the view repaint before the grab.
  const int row = w.Tasks()->RowOf(running);
  w.TaskList()->setCurrentIndex(w.Tasks()->index(row, 0));
  QTest::qWait(300);
  Save(w, "main-converting");

  // Switches to category index 1 and selects its first row for the second main-window picture.
  w.SelectCategory(1);
  w.TaskList()->setCurrentIndex(w.Tasks()->index(0, 0));
  QTest::qWait(100);
  Save(w, "main-category");

  OptionsDialog options(&w);
  options.SetOutputFolder(QString::fromStdString(t.Path("out")));
  options.SetShowAlert(true);
  Save(options, "options-general");
  options.ShowPage(1);
  options.SetThreadCount(0);
  Save(options, "options-performance");

  // The same dialog class is saved with true as the new-category picture and with false, filled
  // with the root category's name and a folder, as the properties picture.
  CategoryDialog category(true, &w);
  Save(category, "category-new");
  CategoryDialog properties(false, &w);
  properties.SetName(QString::fromStdString(TPersistentManager::kRootCategoryName));
  properties.SetFolder(QString::fromStdString(t.Path("out")));
  Save(properties, "category-properties");

  DeleteDialog del(&w);
  Save(del, "delete");

  AboutBox about(&w);
  Save(about, "about");

  TTaskTree& tree = t.context->Tree();
  // Two nested categories give the category picker's tree some depth for the wizard-category
  // picture.
  TConvertedNode& trips = tree.NewCategory(tree.RootCategory(), "旅行", t.Path("trips"));
  tree.NewCategory(&trips, "海边", t.Path("beach"));
  NewConversionWizard wizard(*t.context, &w);
  // Waits up to 20 seconds for the preview to show a picture; it is called after each step that
  // changes what the preview shows.
  const auto shows_picture = [&wizard] {
    QTRY_VERIFY_WITH_TIMEOUT(wizard.Preview()->Surface()->HasPicture(), 20000);
  };
  wizard.SetSourceFile(QString::fromStdString(LongClip()));
  wizard.SelectProfile("", "IPhone H264 Video");
  // A part of the clip marked in the preview, which shows the picture at its end.
  TFramePreview& preview = *wizard.Preview();
  // Marks a trimmed part by moving the track to 15 and setting the start, then to 72 and setting
  // the end.
  preview.Track()->setValue(15);
  preview.SetStartAction()->trigger();
  preview.Track()->setValue(72);
  preview.SetEndAction()->trigger();
  shows_picture();
  Save(wizard, "wizard-file");
  wizard.Category()->showPopup();
  SaveWithPopup(wizard, *wizard.Category()->PopupTree(), "wizard-category");
  // The popup is hidden again before the DVD tab is shown, so it does not stay open over the next
  // pictures.
  wizard.Category()->hidePopup();
  wizard.SourceTabs()->setCurrentIndex(NewConversionWizard::kDvdTab);
  wizard.ChooseDvd(QString::fromStdString(TheDvd().folder.string()));
  shows_picture();
  Save(wizard, "wizard-dvd");
  // Returns to the file tab before turning to page 1, where the logo and text filters are added
  // for the filters picture.
  wizard.SourceTabs()->setCurrentIndex(NewConversionWizard::kFileTab);
  wizard.Pages()->setCurrentIndex(1);
  auto logo = std::make_unique<TLogoFilter>();
  logo->SetLogoFile(ColourPng("white", 48, 36).string());
  logo->SetX(16);
  logo->SetY(16);
  wizard.AddFilter(std::move(logo));
  auto text = std::make_unique<TOverlayTextFilter>();
  text->SetText("Tidefin");
  text->SetFontFile(LatinFont().string());
  text->SetFontSize(28);
  text->SetX(16);
  text->SetY(180);
  wizard.AddFilter(std::move(text));
  shows_picture();
  wizard.UpdateButtons();
  Save(wizard, "wizard-filters");

  // Both texts are translated in the contexts of the host and the main window, so the dialog's
  // picture follows the installed language.
  QMessageBox confirm(QMessageBox::Question, QApplication::translate("tidefin::gui::QtHost", "Warning"),
                      QApplication::translate("tidefin::gui::MainWindow", "正在转换，确定退出?"),
                      QMessageBox::Yes | QMessageBox::No, &w);
  Save(confirm, "confirm-close");

  DesktopAlert* alert = DesktopAlert::ShowAlert(QString::fromStdString(t.Path("finished.mp4")), t.host);
  // The alert is made fully opaque, and the half-second wait lets it settle before it is grabbed.
  alert->setWindowOpacity(1.0);
  QTest::qWait(500);
  Save(*alert, "alert");
  alert->close();

  // Both long tasks are stopped, and the wait for the running one to end comes before the filter
  // dialogs and the profile editor are rendered.
  running->Stop();
  paused->Stop();
  QTRY_VERIFY_WITH_TIMEOUT(!running->Converter().Running(), 120000);

  RenderFilterDialogs(g_out, g_lang);
  // The profile editor is given the main window as parent, and Save is passed as its callback so
  // its pictures follow the same naming and output folder.
  RenderProfileEditor(t.context->Profiles(), t.host, &w, Save);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  // Without an output folder the program prints its usage and exits with status 2; mkpath then
  // creates the folder if it does not exist.
  if (argc < 2) {
    std::cerr << "usage: tidefin-screenshots OUTPUT_FOLDER\n";
    return 2;
  }
  g_out = QDir(QString::fromLocal8Bit(argv[1]));
  g_out.mkpath(".");
  // Chinese is rendered first, then English; the translation is removed only after both passes.
  for (const bool chinese : {true, false}) {
    g_lang = chinese ? "zh" : "en";
    InstallTranslation(chinese);
    RenderAll();
  }
  RemoveTranslation();
  return 0;
}
