// The new conversion wizard with real core objects: its enable rules, the target it proposes, the
// request it builds from a file or a DVD title, and a finished wizard converting as a task.
#include <filesystem>
#include <fstream>
#include <limits>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "GuiTestbed.h"
#include "dvd/DvdFixture.h"
#include "main/TaskListModel.h"
#include "support/MediaProbe.h"
#include "wizard/NewConversionWizard.h"
#include "wizard/VideoInfoFrame.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;
namespace fs = std::filesystem;

class WizardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ShortClip();
    TheDvd();
  }

  // Next and finish need a source, a profile and a save path that is more than blanks; the target
  // takes the profile's extension, also for a source without one, and is never the source.
  void EnableRuleAndTarget() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    QVERIFY(!w.FinishButton()->isEnabled());
    const std::string bare = t.Path("clip");
    fs::copy_file(ShortClip(), bare);
    w.SetSourceFile(QString::fromStdString(bare));
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    w.UpdateButtons();
    QVERIFY(w.FinishButton()->isEnabled());
    QVERIFY(w.NextButton()->isEnabled());
    QCOMPARE(w.SavePath(), QString::fromStdString(t.Path("out/clip.mp4")));
    w.SetSavePath("   ");
    w.UpdateButtons();
    QVERIFY(!w.FinishButton()->isEnabled());
    QVERIFY(!w.NextButton()->isEnabled());

    // A source in the output folder with the profile's extension would be overwritten.
    fs::create_directories(t.Path("out"));
    const std::string inside = t.Path("out/movie.mp4");
    fs::copy_file(ShortClip(), inside);
    w.SetSourceFile(QString::fromStdString(inside));
    QCOMPARE(w.SavePath(), QString::fromStdString(t.Path("out/movie (1).mp4")));
  }

  // A target profile empties the video labels and keeps the audio labels.
  void ProfileInformation() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    QCOMPARE(w.Info()->FrameSize()->text(), QStringLiteral("480x320"));
    // The category's first profile (a video profile) fills both sides ...
    w.ProfileCategoryBox()->setCurrentText("VCD");
    QVERIFY(!w.Info()->FrameSize()->text().isEmpty());
    const QString audio = w.Info()->AudioEncoder()->text();
    QVERIFY(!audio.isEmpty());
    // ... a disc target of the same category empties the video side only.
    QVERIFY(w.SelectProfile("VCD", "VCD PAL (*.mpg)"));
    QVERIFY(w.Info()->FrameSize()->text().isEmpty());
    QVERIFY(w.Info()->VideoEncoder()->text().isEmpty());
    QCOMPARE(w.Info()->AudioEncoder()->text(), audio);
  }

  // The request: no limit without a trim end, the trim range, the category, the filters whatever
  // page the wizard was finished on; a trim end before its start and a "No" to replacing an
  // existing file keep the wizard open.
  void RequestAndFinishing() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    w.SetSourceFile(QString::fromStdString(ShortClip()));
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    auto plain = w.GetConversionSettings();
    QCOMPARE(plain->ConvertOptions().RecordingTime(), std::numeric_limits<int64_t>::max());
    QCOMPARE(plain->CategoryId(), 0);
    QCOMPARE(plain->Profile(), std::string("IPhone H264 Video"));
    QVERIFY(plain->ConvertOptions().ThreadCount() >= 1);

    auto text = std::make_unique<TOverlayTextFilter>();
    text->SetText("hello");
    w.AddFilter(std::move(text));
    w.SetTrimRange(1.5, 4);
    auto trimmed = w.GetConversionSettings();
    QCOMPARE(trimmed->ConvertOptions().StartTime(), int64_t{1500000});
    QCOMPARE(trimmed->ConvertOptions().RecordingTime(), int64_t{2500000});
    QVERIFY(trimmed->ConvertOptions().FilterOptions().VideoFilters().find("hello") != std::string::npos);

    w.SetTrimRange(3, 2);
    QVERIFY(!w.Finish());
    QCOMPARE(t.host.errors.size(), 1);
    w.SetTrimRange(0, 0);
    fs::create_directories(t.Path("out"));
    std::ofstream(w.SavePath().toStdString()) << "keep me";
    t.host.answer = false;
    QVERIFY(!w.Finish());
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(t.host.questions.size(), 1);
    t.host.answer = true;
    QVERIFY(w.Finish());
    QCOMPARE(w.result(), int(QDialog::Accepted));
  }

  // The same disc chosen twice is scanned once; its titles are listed by position and the request
  // carries the title, chapters, angle and volume of the disc; a disc that cannot be read empties
  // the lists.
  void DvdTitles() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    w.SourceTabs()->setCurrentIndex(NewConversionWizard::kDvdTab);
    const QString folder = QString::fromStdString(TheDvd().folder.string());
    w.ChooseDvd(folder);
    w.ChooseDvd(folder);
    QCOMPARE(w.ScanCount(), 1);
    QCOMPARE(w.TitleBox()->count(), 2);
    QVERIFY(w.TitleBox()->itemText(0).startsWith("1("));
    QCOMPARE(w.ChapterBox()->count(), 4);
    QCOMPARE(w.ThroughBox()->currentText(), QStringLiteral("4"));
    w.ChapterBox()->setCurrentIndex(1);
    w.ThroughBox()->setCurrentIndex(2);
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    w.UpdateButtons();
    QVERIFY(w.FinishButton()->isEnabled());
    auto request = w.GetConversionSettings();
    QCOMPARE(request->SourceType(), stDvd);
    QCOMPARE(request->DvdTitle(), 1);
    QCOMPARE(request->DvdChapter(), 2);
    QCOMPARE(request->DvdThrough(), 3);
    QCOMPARE(request->DvdAngle(), 1);
    QVERIFY(QString::fromStdString(request->SourceFile()).startsWith("stream:"));
    QVERIFY(w.SavePath().endsWith("_1.mp4"));

    const std::string broken = t.Path("broken");
    fs::create_directories(broken + "/VIDEO_TS");
    w.ChooseDvd(QString::fromStdString(broken));
    QCOMPARE(t.host.errors.size(), 1);
    QCOMPARE(w.TitleBox()->count(), 0);
    QCOMPARE(w.ChapterBox()->count(), 0);
    QVERIFY(!w.SourceReady());
  }

  // End to end: a DVD chapter range chosen in the wizard converts as a task and is filed.
  void DvdTitleConvertsAsATask() {
    GuiTestbed t;
    t.Open();
    TestWindow& window = *t.window;
    window.wizard = [&](const QString&) {
      NewConversionWizard w(*t.context);
      w.SourceTabs()->setCurrentIndex(NewConversionWizard::kDvdTab);
      w.ChooseDvd(QString::fromStdString(TheDvd().folder.string()));
      w.ChapterBox()->setCurrentIndex(1);
      w.ThroughBox()->setCurrentIndex(1);
      w.SelectProfile("", "MPEG-4 Video (*.mp4)");
      return w.GetConversionSettings();
    };
    window.StartConversion();
    QCOMPARE(window.Tasks()->rowCount(), 1);
    const std::string target = window.Tasks()->TaskAt(0)->Settings().TargetFile();
    QTRY_COMPARE_WITH_TIMEOUT(window.Tasks()->rowCount(), 0, 180000);
    QVERIFY2(t.host.errors.isEmpty(), qPrintable(t.host.errors.join("\n")));
    const MediaInfo info = Probe(target);
    QVERIFY2(info.First("video") && info.First("audio"), info.Summary().c_str());
    QVERIFY(info.duration);
    QVERIFY2(std::abs(*info.duration - kTitle1Chapters[1].seconds) < 0.5, info.Summary().c_str());
  }
};

QTEST_MAIN(WizardTest)
#include "WizardTest.moc"
