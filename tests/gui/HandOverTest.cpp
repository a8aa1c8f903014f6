// A later start hands its files to the running window, which opens the real wizard on them: the
// wizard may be cancelled, finished on a file that is no media file, be open when the next
// hand-over comes, or never open because the window closed first. Completion alerts stay usable
// beside an open wizard. The screen is 1920x1080 (offscreen configuration file).
#include <execinfo.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "GuiTestbed.h"
#include "app/SingleInstance.h"
#include "dialogs/DesktopAlert.h"
#include "wizard/NewConversionWizard.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;

namespace {

constexpr int kConversionMs = 120000;

// Lets the event loop run (nested wizards included) for `ms`.
void Wait(int ms) { QTest::qWait(ms); }

// Plays the user of the wizards that open, one step per wizard in order; a wizard without a step
// is cancelled.
class WizardUser : public QObject {
 public:
  using Step = std::function<void(NewConversionWizard&)>;

  explicit WizardUser(std::vector<Step> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start(20);
  }
  int Seen() const { return seen_; }

 private:
  void Look() {
    auto* wizard = qobject_cast<NewConversionWizard*>(QApplication::activeModalWidget());
    if (!wizard || !wizard->isVisible() || wizard == current_) return;
    current_ = wizard;
    const Step step = seen_ < static_cast<int>(steps_.size())
                          ? steps_[static_cast<size_t>(seen_)]
                          : [](NewConversionWizard& w) { w.reject(); };
    ++seen_;
    // Once the wizard has settled (its queued messages are out); a step that failed half way
    // leaves its wizard open, which is then cancelled so that the test can end.
    QTimer::singleShot(100, wizard, [wizard, step] {
      step(*wizard);
      QTimer::singleShot(3000, wizard, [wizard] { wizard->reject(); });
    });
  }

  std::vector<Step> steps_;
  QPointer<NewConversionWizard> current_;
  int seen_ = 0;
  QTimer timer_;
};

void PressEscape(NewConversionWizard& w) { QTest::keyClick(&w, Qt::Key_Escape); }

// Whether this code runs inside the network library's handling of a socket (its readyRead): a
// dialog's own event loop there outlives the socket, which may be freed under it.
bool InsideSocketHandling() {
  void* frames[256];
  const int count = backtrace(frames, 256);
  char** names = backtrace_symbols(frames, count);
  bool inside = false;
  for (int i = 0; names && i < count && !inside; ++i)
    inside = std::strstr(names[i], "libQt6Network") != nullptr;
  std::free(names);
  return inside;
}

// A second start on a thread of its own (as a process of its own would be) while this one serves
// it; true when the running window took the files.
bool SecondStart(const QStringList& files) {
  std::atomic<bool> done = false;
  bool taken = false;
  std::thread second([&] {
    taken = SingleInstance::HandOver(files);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  second.join();
  return taken;
}

// The test's window runs the real wizard, and the window listens like the first start does.
struct RunningApp {
  GuiTestbed t;
  SingleInstance instance;

  RunningApp() {
    t.Open();
    t.window->wizard = [this](const QString& file) {
      return NewConversionWizard::ExecuteNewConversion(file, *t.context, t.window.get());
    };
    QObject::connect(&instance, &SingleInstance::Activated, t.window.get(),
                     &MainWindow::OpenHandedFiles);
    t.window->show();
    if (!instance.Listen()) qFatal("cannot listen");
  }
};

}  // namespace

class HandOverTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ShortClip(); }

  // Escape on the handed-over file's wizard closes it; the application goes on serving.
  void CancelledHandOverLeavesTheAppAlive() {
    RunningApp app;
    const QString clip = QString::fromStdString(ShortClip());
    // The wizard runs after the connection has been served, outside the socket's handling.
    const auto escape_after_served = [](NewConversionWizard& w) {
      QVERIFY2(!InsideSocketHandling(), "the wizard runs inside the socket's signal");
      PressEscape(w);
    };
    WizardUser user({escape_after_served, escape_after_served});
    QVERIFY(SecondStart({clip}));
    QTRY_COMPARE(user.Seen(), 1);
    QTRY_VERIFY(!app.t.window->WizardOpen());
    Wait(300);
    QCOMPARE(app.t.window->wizard_files, QStringList{clip});
    QVERIFY(app.t.context->Tree().ConvertingNode().Tasks().empty());
    // Still serving: the next start is taken too.
    QVERIFY(SecondStart({clip}));
    QTRY_COMPARE(user.Seen(), 2);
    QTRY_COMPARE(app.t.window->wizard_files.size(), 2);
  }

  // A text file named .mp4: the wizard names the file and the reason, the user starts it all the
  // same, and the task fails with its reason while the application lives on.
  void NonMediaHandOverStartedFailsAsATask() {
    RunningApp app;
    const std::string notes = app.t.Path("notes.mp4");
    std::ofstream(notes) << "these are no pictures\n";
    const QString file = QString::fromStdString(notes);
    bool finished = false;
    WizardUser user({[&](NewConversionWizard& w) {
      QVERIFY2(!InsideSocketHandling(), "the wizard runs inside the socket's signal");
      QVERIFY(w.FinishButton()->isEnabled());
      QTest::mouseClick(w.FinishButton(), Qt::LeftButton);
      finished = w.result() == QDialog::Accepted;
    }});
    QVERIFY(SecondStart({file}));
    QTRY_VERIFY(finished);
    QCOMPARE(app.t.host.errors.size(), 1);
    QVERIFY2(app.t.host.errors[0].contains(file), qPrintable(app.t.host.errors[0]));
    QVERIFY2(app.t.host.errors[0].contains("不支持的文件格式"), qPrintable(app.t.host.errors[0]));
    const auto& tasks = app.t.context->Tree().ConvertingNode().Tasks();
    QTRY_COMPARE(tasks.size(), size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(tasks[0]->Status(), stError, kConversionMs);
    QVERIFY(tasks[0]->Log().Count() > 0);
    QVERIFY(app.t.window->isVisible());
  }

  // A hand-over that comes while a wizard is open waits for it, then opens its own; nothing is
  // lost or opened twice.
  void HandOversInARow() {
    RunningApp app;
    const QString first = QString::fromStdString(ShortClip());
    const QString second = QString::fromStdString(app.t.Path("second.mp4"));
    std::filesystem::copy_file(ShortClip(), second.toStdString());
    std::atomic<bool> first_open = false;
    std::atomic<bool> second_taken = false;
    WizardUser user(
        {[&](NewConversionWizard& w) {
           QCOMPARE(w.SourceFile(), first);
           QVERIFY2(!InsideSocketHandling(), "the wizard runs inside the socket's signal");
           first_open = true;
           QTRY_COMPARE(app.t.window->WaitingHandOvers(), 1);
           PressEscape(w);
         },
         [&](NewConversionWizard& w) {
           QCOMPARE(w.SourceFile(), second);
           QVERIFY2(!InsideSocketHandling(), "the wizard runs inside the socket's signal");
           PressEscape(w);
         }});
    std::thread later([&] {
      while (!first_open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      second_taken = SingleInstance::HandOver({second});
    });
    QVERIFY(SecondStart({first}));
    QTRY_COMPARE(user.Seen(), 2);
    QTRY_VERIFY(!app.t.window->WizardOpen());
    later.join();
    QVERIFY(second_taken);
    Wait(300);
    QCOMPARE(app.t.window->wizard_files, (QStringList{first, second}));
    QCOMPARE(app.t.window->WaitingHandOvers(), 0);
  }

  // A later start with several files opens one wizard on all of them; starting it files one task
  // per file.
  void SeveralFilesHandedOverOpenOneWizard() {
    RunningApp app;
    app.t.window->wizard_many = [&](const QStringList& files) {
      return NewConversionWizard::ExecuteNewConversions(files, *app.t.context, app.t.window.get());
    };
    QStringList files;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
      files << QString::fromStdString(app.t.Path(name));
      std::filesystem::copy_file(ShortClip(), files.back().toStdString());
    }
    bool checked = false;
    WizardUser user({[&](NewConversionWizard& w) {
      QCOMPARE(w.SourceFiles(), files);
      QVERIFY(w.ManyFiles());
      QVERIFY(w.SelectProfile("", "MPEG-4 Video (*.mp4)"));
      w.UpdateButtons();
      QTest::mouseClick(w.FinishButton(), Qt::LeftButton);
      checked = w.result() == QDialog::Accepted;
    }});
    QVERIFY(SecondStart(files));
    QTRY_VERIFY(checked);
    QTRY_VERIFY(!app.t.window->WizardOpen());
    QCOMPARE(app.t.window->wizard_files, files);
    QCOMPARE(app.t.context->Tree().ConvertingNode().Tasks().size(), size_t{3});
    QTRY_VERIFY_WITH_TIMEOUT(app.t.context->Tree().ConvertingNode().Tasks().empty(), kConversionMs);
    QVERIFY2(app.t.host.errors.isEmpty(), qPrintable(app.t.host.errors.join("\n")));
  }

  // A hand-over waiting for another dialog is dropped when the window closes.
  void CloseWhileAHandOverWaits() {
    RunningApp app;
    WizardUser user({});
    QDialog busy;
    busy.setModal(true);
    busy.show();
    QTRY_COMPARE(QApplication::activeModalWidget(), &busy);
    QVERIFY(SecondStart({QString::fromStdString(ShortClip())}));
    QTRY_COMPARE(app.t.window->WaitingHandOvers(), 1);
    Wait(400);
    QVERIFY(app.t.window->wizard_files.isEmpty());
    QVERIFY(app.t.window->close());
    busy.close();
    Wait(800);
    QVERIFY(app.t.window->wizard_files.isEmpty());
    QCOMPARE(user.Seen(), 0);
    QCOMPARE(app.t.window->WaitingHandOvers(), 0);
    app.t.Close();
    Wait(400);
  }

  // A file that is not there (the command line's file goes the same way): its wizard says which
  // file and why, offers no start, and takes a good file after it.
  void MissingFileSaysWhy() {
    RunningApp app;
    const QString missing = QString::fromStdString(app.t.Path("no/such.mp4"));
    bool checked = false;
    WizardUser user({[&](NewConversionWizard& w) {
      QCOMPARE(app.t.host.errors.size(), 1);
      QVERIFY2(app.t.host.errors[0].contains(missing), qPrintable(app.t.host.errors[0]));
      QVERIFY2(app.t.host.errors[0].contains("文件不存在"), qPrintable(app.t.host.errors[0]));
      w.UpdateButtons();
      QVERIFY(!w.FinishButton()->isEnabled());
      QVERIFY(w.ChooseSourceFile(QString::fromStdString(ShortClip())));
      w.UpdateButtons();
      QVERIFY(w.FinishButton()->isEnabled());
      checked = true;
      PressEscape(w);
    }});
    app.t.window->OpenHandedFiles({missing});
    QTRY_VERIFY(checked);
    QTRY_VERIFY(!app.t.window->WizardOpen());
  }

  // While the wizard is open (modal to the main window only), alerts come beside it, never over
  // it, and their buttons work; one that was on screen before moves off the wizard.
  void AlertsBesideTheWizard() {
    RunningApp app;
    const QString done = QString::fromStdString(ShortClip());
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.width() >= 1900, "the offscreen screen is meant to be 1920 pixels wide");
    // An alert in the screen's corner, where the wizard will come.
    QPointer<DesktopAlert> early = DesktopAlert::ShowAlert(done, app.t.host);
    bool checked = false;
    WizardUser user({[&](NewConversionWizard& w) {
      QCOMPARE(w.windowModality(), Qt::WindowModal);
      QCOMPARE(w.parentWidget(), static_cast<QWidget*>(app.t.window.get()));
      // Over the corner where alerts go.
      w.move(area.right() - w.frameGeometry().width() + 1,
             area.bottom() - w.frameGeometry().height() + 1);
      DesktopAlert::KeepClearOf(&w);
      QList<QPointer<DesktopAlert>> alerts{early};
      for (int i = 0; i < 3; ++i) alerts << DesktopAlert::ShowAlert(done, app.t.host);
      for (const auto& alert : alerts) {
        QVERIFY(alert);
        QVERIFY(area.contains(alert->frameGeometry()));
        QVERIFY2(!alert->frameGeometry().intersects(w.frameGeometry()),
                 "an alert covers the wizard");
      }
      QTest::mouseClick(alerts[1]->FolderButton(), Qt::LeftButton);
      QCOMPARE(app.t.host.shown_in_folder, QStringList{done});
      QTest::mouseClick(alerts[2]->CloseButton(), Qt::LeftButton);
      QTRY_VERIFY(alerts[2].isNull());
      for (const auto& alert : alerts)
        if (alert) alert->close();
      checked = true;
      PressEscape(w);
    }});
    app.t.window->OpenHandedFiles({done});
    QTRY_VERIFY(checked);
    QTRY_VERIFY(!app.t.window->WizardOpen());
  }
};

QTEST_MAIN(HandOverTest)
#include "HandOverTest.moc"
