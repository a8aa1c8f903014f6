// The desktop application's windows on the offscreen platform, with real core objects, a real
// task database and real conversions.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include "GuiTestbed.h"
#include "app/QtHost.h"
#include "app/SingleInstance.h"
#include "dialogs/CategoryDialog.h"
#include "dialogs/DeleteDialog.h"
#include "dialogs/DesktopAlert.h"
#include "dialogs/OptionsDialog.h"
#include "main/ExplorerModel.h"
#include "main/TaskListModel.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;
namespace fs = std::filesystem;

namespace {

constexpr int kConversionMs = 120000;

// Selects the task's row in the list (the focused row).
void SelectRow(MainWindow& w, TAVTask* task) {
  const int row = w.Tasks()->RowOf(task);
  QVERIFY(row >= 0);
  w.TaskList()->setCurrentIndex(w.Tasks()->index(row, 0));
  w.UpdateActions();
}

bool Active(TAVTask* t) { return t->Status() == stRunning || t->Status() == stPaused; }

}  // namespace

class GuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Make the media before any test counts time.
    ShortClip();
    LongClip();
  }

  // A profile file that cannot be read is told as a warning, and the built-in profiles stay.
  void UnreadableProfileFileIsAWarning() {
    GuiTestbed t;
    const fs::path folder = TAVConfiguration::GetAppDataFolder();
    fs::create_directories(folder);
    std::ofstream(folder / "Profiles.ini") << "[Profile]\nProfileCount=many\n";
    t.Open();
    QCOMPARE(t.host.warnings.size(), 1);
    QVERIFY(t.host.warnings[0].contains(QStringLiteral("holds no profile count")));
    QVERIFY(t.host.infos.isEmpty());
    QVERIFY(t.context->Profiles().Count() > 0);
  }

  // Start is offered for interrupted and paused tasks, pause for running ones only, and neither
  // for a finished task in its category.
  void LeftoversOfKilledRunsGoAtStart() {
    GuiTestbed t;
    const std::string target = t.Path("interrupted.mp4");
    t.StoreInterruptedTask(ShortClip(), target);
    // What a killed run left, and what a run of another process still writes (it holds its lock).
    const std::string left = t.Path(".interrupted.tidefin-Ab12Cd.mp4");
    const std::string live = t.Path(".interrupted.tidefin-Li11ve.mp4");
    for (const std::string& f : {left, live}) std::ofstream(f) << "partial";
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    t.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString::fromStdString(left)), 5000);
    QVERIFY(QFileInfo::exists(QString::fromStdString(live)));
    ::close(held);
  }

  void StartAndPauseFollowTheStatus() {
    GuiTestbed t;
    const int64_t id = t.StoreInterruptedTask(ShortClip(), t.Path("interrupted.mp4"));
    t.Open();
    TestWindow& w = *t.window;
    QAbstractItemModelTester list_tester(w.Tasks());
    QAbstractItemModelTester explorer_tester(w.ExplorerItems());
    QCOMPARE(w.Tasks()->rowCount(), 1);
    TAVTask* task = w.Tasks()->TaskAt(0);
    QCOMPARE(task->ID(), id);
    QCOMPARE(task->Status(), stError);
    SelectRow(w, task);
    QVERIFY(w.actStartTask->isEnabled());
    QVERIFY(!w.actPauseTask->isEnabled());
    QVERIFY(!w.actStopTask->isEnabled());

    TConvertingTask* running = t.Start(LongClip(), "long.mp4");
    QVERIFY(running);
    SelectRow(w, running);
    QVERIFY(w.actPauseTask->isEnabled());
    QVERIFY(!w.actStartTask->isEnabled());
    QVERIFY(w.actStopTask->isEnabled());
    w.actPauseTask->trigger();
    QCOMPARE(running->Status(), stPaused);
    QVERIFY(w.actStartTask->isEnabled());
    QVERIFY(!w.actPauseTask->isEnabled());
    w.actStartTask->trigger();  // resumes
    QCOMPARE(running->Status(), stRunning);
    w.actStopTask->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w.Tasks()->RowOf(running) < 0, kConversionMs);

    // The interrupted task runs again to its end and is filed under its category.
    SelectRow(w, task);
    w.actStartTask->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.Tasks()->rowCount(), 0, kConversionMs);
    w.SelectCategory(1);
    QCOMPARE(w.Tasks()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
      SelectRow(w, w.Tasks()->TaskAt(row));
      QVERIFY(!w.actStartTask->isEnabled());
      QVERIFY(!w.actPauseTask->isEnabled());
      QVERIFY(w.actExploreFile->isEnabled());
    }
    QVERIFY(fs::file_size(t.Path("interrupted.mp4")) > 10000);
  }

  // Closing asks whenever a conversion runs, also while a category's list is on screen; No keeps
  // it running, Yes stops it and files it.
  void CloseAsksAboutEveryRunningConversion() {
    GuiTestbed t;
    t.Open();
    TestWindow& w = *t.window;
    w.show();
    TConvertingTask* task = t.Start(LongClip(), "long.mp4");
    QVERIFY(task);
    const int64_t id = task->ID();
    w.SelectCategory(1);
    QCOMPARE(w.Tasks()->Node(), t.context->Tree().RootCategory());

    t.host.answer = false;
    QVERIFY(!w.close());
    QCOMPARE(t.host.questions.size(), 1);
    QCOMPARE(t.host.questions[0], QStringLiteral("正在转换，确定退出?"));
    QVERIFY(w.isVisible());
    QCOMPARE(task->Status(), stRunning);
    QVERIFY(task->Converter().Running());

    t.host.answer = true;
    QSignalSpy closed(&w, &MainWindow::Closed);
    QVERIFY(w.close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(t.Scalar("SELECT Converting FROM Conversions WHERE ID = " + std::to_string(id)), 0LL);
    QVERIFY(fs::exists(t.Path("long.mp4")));
  }

  // Delete with a running and an interrupted task selected: the running one is stopped, the other
  // deleted with its converted file; its source stays.
  void DeleteStopsRunningAndDeletesTheRest() {
    GuiTestbed t;
    const std::string source = t.Path("source.mp4");
    fs::copy_file(ShortClip(), source);
    const std::string target = t.Path("old.mp4");
    std::ofstream(target) << "partial";
    const int old_id = t.StoreInterruptedTask(source, target);
    t.Open();
    TestWindow& w = *t.window;
    TConvertingTask* running = t.Start(LongClip(), "long.mp4");
    QVERIFY(running);
    QCOMPARE(w.Tasks()->rowCount(), 2);
    w.TaskList()->selectAll();
    w.UpdateActions();
    QVERIFY(w.actDelTask->isEnabled());
    QVERIFY(w.actStopTask->isEnabled());
    QTest::keyClick(w.TaskList(), Qt::Key_Delete);
    QCOMPARE(running->Status(), stError);  // stopping
    QVERIFY(!fs::exists(target));
    QVERIFY(fs::exists(source));
    QCOMPARE(t.Scalar("SELECT COUNT(*) FROM Conversions WHERE ID = " + std::to_string(old_id)), 0LL);
    QTRY_COMPARE_WITH_TIMEOUT(w.Tasks()->rowCount(), 0, kConversionMs);
  }

  // The root category cannot be deleted; a new one shows in the tree and in the database at once.
  void CategoriesAreAddedAtOnceAndTheRootStays() {
    GuiTestbed t;
    t.Open();
    TestWindow& w = *t.window;
    QAbstractItemModelTester tester(w.ExplorerItems());
    w.SelectCategory(1);
    w.UpdateActions();
    QVERIFY(!w.actDelCategory->isEnabled());
    QVERIFY(w.actNewCategory->isEnabled());

    w.category_name = "  Holidays ";
    w.category_folder = QString::fromStdString(t.Path("holidays"));
    const QModelIndex root = w.ExplorerItems()->IndexOfCategory(1);
    const int before = w.ExplorerItems()->rowCount(root);
    w.actNewCategory->trigger();
    QCOMPARE(w.ExplorerItems()->rowCount(root), before + 1);
    const QModelIndex added = w.ExplorerItems()->index(before, 0, root);
    QCOMPARE(added.data().toString(), QStringLiteral("  Holidays "));
    QCOMPARE(t.Scalar("SELECT COUNT(*) FROM Categories WHERE Parent = 1"), 1LL);
    QVERIFY(fs::is_directory(t.Path("holidays")));

    // The new one can go again, and takes its row with it.
    w.Explorer()->setCurrentIndex(added);
    w.UpdateActions();
    QVERIFY(w.actDelCategory->isEnabled());
    w.actDelCategory->trigger();
    QCOMPARE(t.host.questions.last(), QStringLiteral("Do you want to delete the selected category?"));
    QCOMPARE(w.ExplorerItems()->rowCount(root), before);
    QCOMPARE(t.Scalar("SELECT COUNT(*) FROM Categories WHERE Parent = 1"), 0LL);
  }

  void OptionsDialogShowsAndKeepsTheConfiguration() {
    GuiTestbed t;
    t.Open();
    for (int count : {0, 4}) {
      t.configuration.PerformanceOptions().SetThreadCount(count);
      OptionsDialog* shown = nullptr;
      QTimer::singleShot(0, [&] {
        shown = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        QVERIFY(shown);
        QCOMPARE(shown->ThreadCountBox()->currentIndex(), count);
        if (count == 0) QCOMPARE(shown->ThreadCountBox()->currentText(), QStringLiteral("Automatic(use all CPU(s))"));
        QCOMPARE(shown->ThreadCountBox()->count(), 33);
        shown->PriorityBar()->setValue(5);
        shown->ThreadCountBox()->setCurrentIndex(7);
        shown->reject();  // "关闭"
      });
      const int nice_before = getpriority(PRIO_PROCESS, 0);
      QVERIFY(!OptionsDialog::ShowOptionsDialog(t.configuration, t.host));
      QVERIFY(shown);
      QCOMPARE(t.configuration.PerformanceOptions().ThreadCount(), count);
      QCOMPARE(t.configuration.PerformanceOptions().ThreadPrority(), 2);
      QCOMPARE(getpriority(PRIO_PROCESS, 0), nice_before);
    }
  }

  // Dragging the priority bar shows its position above the handle; letting go hides it.
  void PriorityBarShowsItsValueWhileDragged() {
    OptionsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSlider* bar = dialog.PriorityBar();
    bar->setSliderDown(true);
    for (int value : {4, 0, 5}) {
      bar->setSliderPosition(value);
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), QString::number(value));
    }
    bar->setSliderDown(false);
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(dialog.ThreadPriority(), 5);
  }

  void CategoryAndDeleteDialogs() {
    CategoryDialog dialog(true);
    dialog.SetFolder("/tmp/x");
    for (const char* name : {"", "   "}) {
      dialog.SetName(name);
      QVERIFY(!dialog.OkButton()->isEnabled());
    }
    dialog.SetName(" Films ");
    QVERIFY(dialog.OkButton()->isEnabled());
    QCOMPARE(dialog.Name(), QStringLiteral("Films"));
    dialog.SetFolder("  ");
    QVERIFY(!dialog.OkButton()->isEnabled());

    DeleteDialog del;
    QVERIFY(!del.DeleteSourceBox()->isChecked());
    QVERIFY(del.DeleteTargetBox()->isChecked());
  }

  // Alerts: none with ShowAlert off; one per completed task otherwise, 270 x 150 at the bottom
  // right, stacked without overlapping; a file gone since shows the error with its path.
  void CompletionAlerts() {
    GuiTestbed t;
    t.Open();
    TestWindow& w = *t.window;
    t.configuration.SetShowAlert(false);
    t.Start(ShortClip(), "a.mp4");
    QTRY_COMPARE_WITH_TIMEOUT(w.Tasks()->rowCount(), 0, kConversionMs);
    QCOMPARE(w.AlertCount(), 0);
    t.configuration.SetShowAlert(true);
    t.Start(ShortClip(), "b.mp4");
    QTRY_COMPARE_WITH_TIMEOUT(w.Tasks()->rowCount(), 0, kConversionMs);
    QCOMPARE(w.AlertCount(), 1);

    DesktopAlert* first = DesktopAlert::ShowAlert(QString::fromStdString(t.Path("b.mp4")), t.host);
    DesktopAlert* second = DesktopAlert::ShowAlert(QString::fromStdString(t.Path("gone.mp4")), t.host);
    // The text names the file with its whole path (a long path may wrap after its separators).
    const QString shown = first->Message()->text().remove(QChar(0x200B));
    QCOMPARE(shown, QString::fromStdString(t.Path("b.mp4")) + QStringLiteral(" 点我打开文件目录."));
    QCOMPARE(first->size(), QSize(270, 150));
    QCOMPARE(first->DisplayTimer()->interval(), 40000);
    QVERIFY(!first->geometry().intersects(second->geometry()));
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(first->geometry()));
    QVERIFY(first->geometry().right() > area.right() - 20);
    QVERIFY(first->geometry().bottom() > area.bottom() - 20);

    first->FolderButton()->click();
    QCOMPARE(t.host.shown_in_folder, QStringList{QString::fromStdString(t.Path("b.mp4"))});
    second->FolderButton()->click();
    QCOMPARE(t.host.errors, QStringList{QString::fromStdString(t.Path("gone.mp4")) + " does not exists."});
    QPointer<DesktopAlert> closing(second);
    second->CloseButton()->click();
    QTRY_VERIFY(closing.isNull());
    QPointer<DesktopAlert> timed(first);
    first->DisplayTimer()->setInterval(10);
    first->DisplayTimer()->start();
    QTRY_VERIFY_WITH_TIMEOUT(timed.isNull(), 5000);
  }

  // Dropped files open the wizard with all of them; a drop without a local file is refused.
  void DropsOpenTheWizardWithEveryFile() {
    GuiTestbed t;
    t.Open();
    TestWindow& w = *t.window;
    w.wizard = [](const QString&) { return std::unique_ptr<TConversionSettings>(); };
    QWidget* viewport = w.TaskList()->viewport();
    auto local = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(t.Path(name))); };
    const struct {
      QList<QUrl> urls;
      bool accepted;
    } drops[] = {
        {{local("f0"), local("f1"), local("f2")}, true},
        {{QUrl("https://example.org/clip.mp4")}, false},
        {{local("f3")}, true},
    };
    for (const auto& d : drops) {
      QMimeData data;
      data.setUrls(d.urls);
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &enter);
      QCOMPARE(enter.isAccepted(), d.accepted);
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &drop);
      QCoreApplication::processEvents();
    }
    QStringList expected;
    for (const char* name : {"f0", "f1", "f2", "f3"}) expected << QString::fromStdString(t.Path(name));
    QCOMPARE(w.wizard_files, expected);
  }

  // Two conversions started one after the other run at the same time, each with its own progress;
  // finished, they are in their category, also after a restart.
  void ConversionsRunSideBySideAndSurviveARestart() {
    GuiTestbed t;
    t.Open();
    TestWindow& w = *t.window;
    TConvertingTask* a = t.Start(LongClip(), "one.mp4");
    TConvertingTask* b = t.Start(LongClip(), "two.mp4");
    QVERIFY(a && b);
    QTRY_VERIFY_WITH_TIMEOUT(a->Converter().Progress() > 0 && b->Converter().Progress() > 0, kConversionMs);
    QVERIFY(Active(a) && Active(b));
    QVERIFY(a->Converter().Running() && b->Converter().Running());
    const QVariant pa = w.Tasks()->index(w.Tasks()->RowOf(a), 6).data(TaskListModel::kProgressRole);
    QVERIFY(pa.isValid());
    // Shortened runs: stop both, which files them with what they converted.
    a->Stop();
    b->Stop();
    QTRY_COMPARE_WITH_TIMEOUT(w.Tasks()->rowCount(), 0, kConversionMs);
    t.Close();
    t.Open();
    t.window->SelectCategory(1);
    QCOMPARE(t.window->Tasks()->rowCount(), 2);
  }

  // A conversion that fails keeps its row in the converting list, marked as an error, with the
  // reason last in its log; it can be started again, and it is listed so after a restart too.
  void FailedConversionStaysInTheConvertingList() {
    GuiTestbed t;
    t.Open();
    const std::string corrupt = t.Path("corrupt.mp4");
    WriteFile(corrupt, std::string(64 * 1024, 'Z'));
    TConvertingTask* task = t.Start(corrupt, "failed.mp4");
    QVERIFY(task);
    QTRY_VERIFY_WITH_TIMEOUT(!task->Converter().Running(), kConversionMs);
    for (int restart = 0; restart < 2; ++restart) {
      TestWindow& w = *t.window;
      QCOMPARE(w.Tasks()->Node(), static_cast<TNodeObject*>(&t.context->Tree().ConvertingNode()));
      QCOMPARE(w.Tasks()->rowCount(), 1);
      TAVTask* shown = w.Tasks()->TaskAt(0);
      QCOMPARE(shown->Status(), stError);
      QCOMPARE(w.Tasks()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("error"));
      QVERIFY(!shown->Log().Empty());
      QCOMPARE(QString::fromStdString(shown->Log()[shown->Log().Count() - 1]), t.host.errors.value(0).trimmed());
      SelectRow(w, shown);
      QVERIFY(w.actStartTask->isEnabled());
      QVERIFY(w.actDelTask->isEnabled());
      t.Close();
      t.Open();
    }
    t.window->SelectCategory(1);
    QCOMPARE(t.window->Tasks()->rowCount(), 0);
  }

  // However fast progress arrives, a row is repainted at most 25 times a second.
  void RowsRefreshAtMost25TimesASecond() {
    GuiTestbed t;
    t.Open();
    TaskListModel& model = *t.window->Tasks();
    TConvertingTask* task = t.Start(LongClip(), "long.mp4");
    QVERIFY(task);
    task->Pause();
    QTest::qWait(100);
    const int before = model.RefreshCount();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) {
      model.RowRefreshed(*task);
      QCoreApplication::processEvents();
    }
    QTest::qWait(60);
    const int refreshes = model.RefreshCount() - before;
    QVERIFY2(refreshes >= 1 && refreshes <= 16, qPrintable(QString::number(refreshes)));
    task->Stop();
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 0, kConversionMs);
  }

  // While the main thread runs a worker's hand-over (its progress, a pause's wait) it starts no
  // other work: a shortcut or a queued wizard handled there would hold that worker, and every
  // worker queued behind it, until its dialog closed. The other work runs right after.
  void HandOversStartNoOtherWork() {
    QtHost host;
    bool inside = false, ran_inside = false, ran = false;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
      host.RunOnMain([&] {
        inside = true;
        QTimer::singleShot(0, qApp, [&] {
          ran = true;
          ran_inside = inside;
        });
        host.ProcessMessages();
        inside = false;
      });
      returned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
    worker.join();
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
    QVERIFY(!ran_inside);
  }

  // A second start hands its files (one, none or several) to the window that runs; without one, nobody
  // takes them.
  void SecondStartHandsItsFileOver() {
    GuiTestbed t;
    QVERIFY(!SingleInstance::HandOver({"/nobody/listens.mp4"}));
    SingleInstance first;
    QVERIFY(first.Listen());
    QSignalSpy activated(&first, &SingleInstance::Activated);
    // The hand-over waits for the running window's answer: it runs on a thread of its own, as a
    // second process would, while this one serves it.
    const QList<QStringList> handed{{"/videos/a b.mp4"}, {}, {"/videos/один.mkv", "/videos/二.mp4"}};
    for (const QStringList& files : handed) {
      bool taken = false;
      std::thread second([&] { taken = SingleInstance::HandOver(files); });
      QTRY_COMPARE(activated.count(), 1);
      second.join();
      QVERIFY(taken);
      QCOMPARE(activated.takeFirst()[0].toStringList(), files);
    }
  }
};

QTEST_MAIN(GuiTest)
#include "GuiTest.moc"
