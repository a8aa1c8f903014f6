// The new conversion wizard with real core objects: its enable rules, the target it proposes, the
// request it builds from a file or a DVD title, and a finished wizard converting as a task.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QTimer>
#include <QTranslator>
#include <QStandardItemModel>
#include <QTreeView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "GuiTestbed.h"
#include "dvd/DvdFixture.h"
#include "filters/AVFilter.h"
#include "integration/Pictures.h"
#include "main/TaskListModel.h"
#include "preview/FramePreview.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "tasks/TaskNodes.h"
#include "wizard/CategoryPicker.h"
#include "wizard/NewConversionWizard.h"
#include "wizard/PathCompleter.h"
#include "wizard/VideoInfoFrame.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;
namespace fs = std::filesystem;

namespace {

// A disc of three titles, each in its own title set, whose second title cannot be read: its
// information file and the backup of it are gone.
fs::path DiscWithoutItsSecondTitle(const fs::path& dir) {
  const fs::path xml = dir / "three.xml";
  const fs::path disc = dir / "three";
  std::string sets;
  for (int i = 0; i < 3; ++i)
    sets += " <titleset><titles><pgc><vob file=\"" + ChapterClipFile().string() + "\"/></pgc></titles></titleset>\n";
  std::ofstream(xml) << "<dvdauthor dest=\"" << disc.string() << "\">\n <vmgm />\n" << sets << "</dvdauthor>\n";
  const ProcessResult r = RunProcess({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-x", xml.string()}, std::chrono::seconds(120), dir);
  if (!r.Ok()) throw std::runtime_error("dvdauthor failed: " + r.err);
  fs::remove(disc / "VIDEO_TS" / "VTS_02_0.IFO");
  fs::remove(disc / "VIDEO_TS" / "VTS_02_0.BUP");
  return disc;
}

constexpr TColor kWhiteText = 0x00FFFFFF;

// Ends the test program when the event loop stops turning for longer than `limit`: whatever
// blocked it would otherwise hold the test until its time runs out.
class LoopWatchdog {
 public:
  explicit LoopWatchdog(std::chrono::milliseconds limit) : limit_(limit) {
    Beat();
    QObject::connect(&heartbeat_, &QTimer::timeout, [this] { Beat(); });
    heartbeat_.start(50);
    watcher_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Now() - last_.load() > limit_.count()) {
          std::fprintf(stderr, "FAIL: the event loop was blocked for more than %lld ms\n",
                       static_cast<long long>(limit_.count()));
          std::abort();
        }
      }
    });
  }
  ~LoopWatchdog() {
    stop_ = true;
    watcher_.join();
  }

 private:
  static long long Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Beat() { last_ = Now(); }

  std::chrono::milliseconds limit_;
  std::atomic<long long> last_ = 0;
  std::atomic<bool> stop_ = false;
  QTimer heartbeat_;
  std::thread watcher_;
};

// A white 40x30 logo at (20, 20) of the output picture.
std::unique_ptr<TAVFilter> WhiteLogo() {
  auto logo = std::make_unique<TLogoFilter>();
  logo->SetLogoFile(ColourPng("white", 40, 30).string());
  logo->SetX(20);
  logo->SetY(20);
  return logo;
}

// The picture at `seconds` has the logo's place white, away from its edges.
void ExpectLogo(const std::string& file, double seconds) {
  const Picture pic = PictureAt(file, seconds);
  QCOMPARE(pic.CountAbove(200, 22, 22, 58, 48), 36 * 26);
}

}  // namespace

class WizardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ShortClip();
    ToneOnly();
    TheDvd();
  }

  // A source that is missing, a folder, a pipe or no media file: the message names the file and
  // the reason (also in English); a handed file is taken without a preview, a chosen one is
  // refused and the previous source stays.
  void SourceProblemsAreNamed() {
    GuiTestbed t;
    t.Open();
    const std::string notes = t.Path("notes.mp4");
    std::ofstream(notes) << "no pictures here\n";
    const std::string pipe = t.Path("pipe.mp4");
    QCOMPARE(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directories(t.Path("folder.mp4"));
    const struct {
      std::string file;
      const char* reason;
      bool ready;  // start offered (a regular file is taken as it is)
    } cases[] = {
        {t.Path("gone.mp4"), "文件不存在。", false},
        {t.Path("folder.mp4"), "这是一个文件夹，不是文件。", false},
        {pipe, "这不是普通文件。", false},
        {notes, "不支持的文件格式：其中没有可以转换的视频或音频。", true},
    };
    QTranslator english;
    QVERIFY(english.load(":/i18n/tidefin_en.qm"));
    for (const auto& c : cases) {
      const QString file = QString::fromStdString(c.file);
      const QString expected = QString("打不开 %1：%2").arg(file, QString::fromUtf8(c.reason));
      QVERIFY2(!english.translate("SourceCheck", c.reason).isEmpty(), c.reason);
      t.host.errors.clear();
      NewConversionWizard w(*t.context);
      w.SetSourceFile(file);
      QTRY_COMPARE(t.host.errors, QStringList{expected});
      QCOMPARE(w.SourceFile(), file);
      w.UpdateButtons();
      QCOMPARE(w.FinishButton()->isEnabled(), c.ready);
      // No second message from the preview.
      QTest::qWait(100);
      QCOMPARE(t.host.errors.size(), 1);

      t.host.errors.clear();
      const QString clip = QString::fromStdString(ShortClip());
      QVERIFY(w.ChooseSourceFile(clip));
      QVERIFY(t.host.errors.isEmpty());
      QVERIFY(!w.ChooseSourceFile(file));
      QCOMPARE(t.host.errors, QStringList{expected});
      QCOMPARE(w.SourceFile(), clip);
    }
    QVERIFY(!english.translate("SourceCheck", "打不开 %1：%2").isEmpty());
  }

  // A source without pictures starts on the first sound profile, one with pictures on the first
  // profile; a profile the user chose stays whatever the source.
  void SoundSourceStartsOnSoundProfile() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    const QString first_category = w.ProfileCategoryBox()->itemText(0);
    const QString first_profile = w.ProfileBox()->itemText(0);
    w.SetSourceFile(QString::fromStdString(ToneOnly()));
    QCOMPARE(w.ProfileCategoryBox()->currentText(), QStringLiteral("音频"));
    QCOMPARE(w.ProfileBox()->currentIndex(), 0);
    QCOMPARE(QString::fromStdString(w.CurrentProfile()->Category()), QStringLiteral("音频"));
    QVERIFY(!w.SavePath().endsWith(".wav"));
    QVERIFY2(w.SavePath().endsWith(QString::fromStdString(w.CurrentProfile()->Extension())), qPrintable(w.SavePath()));
    w.SetSourceFile(QString::fromStdString(ShortClip()));
    QCOMPARE(w.ProfileCategoryBox()->currentText(), first_category);
    QCOMPARE(w.ProfileBox()->currentText(), first_profile);

    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    w.SetSourceFile(QString::fromStdString(ToneOnly()));
    QCOMPARE(QString::fromStdString(w.CurrentProfile()->Description()), QStringLiteral("IPhone H264 Video"));
  }

  // A save name whose extension is not the profile's is asked about, naming the extension: No
  // keeps the wizard open, Yes finishes with the name as it is; a fitting name is not asked about.
  void SaveNameWithOtherExtensionIsAsked() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    w.SetSourceFile(QString::fromStdString(ShortClip()));
    QVERIFY(w.SelectProfile("", "MPEG-4 Video (*.mp4)"));
    const QString avi = QString::fromStdString(t.Path("out/clip.avi"));
    w.SetSavePath(avi);
    t.host.answer = false;
    QVERIFY(!w.Finish());
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(t.host.questions.size(), 1);
    QVERIFY2(t.host.questions[0].contains(".mp4") && t.host.questions[0].contains(avi), qPrintable(t.host.questions[0]));
    t.host.answer = true;
    QVERIFY(w.Finish());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(w.GetConversionSettings()->TargetFile(), avi.toStdString());

    NewConversionWizard fitting(*t.context);
    fitting.SetSourceFile(QString::fromStdString(ShortClip()));
    QVERIFY(fitting.SelectProfile("", "MPEG-4 Video (*.mp4)"));
    fitting.SetSavePath(QString::fromStdString(t.Path("out/clip.MP4")));
    t.host.questions.clear();
    QVERIFY(fitting.Finish());
    QVERIFY(t.host.questions.isEmpty());
  }

  // Typing the save path never blocks the window: a folder holding a pipe, and /proc/ (whose
  // kmsg blocks whoever reads it), are listed by name: folders and regular files only.
  void SavePathCompletionNeverBlocks() {
    GuiTestbed t;
    t.Open();
    const std::string folder = t.Path("choose");
    std::filesystem::create_directories(folder + "/inner");
    std::ofstream(folder + "/plain.mp4") << "x";
    QCOMPARE(mkfifo((folder + "/pipe.mp4").c_str(), 0600), 0);
    NewConversionWizard w(*t.context);
    w.show();
    QLineEdit* edit = w.SavePathEdit();
    auto* completer = qobject_cast<PathCompleter*>(edit->completer());
    QVERIFY(completer);
    edit->setFocus();
    LoopWatchdog watchdog(std::chrono::seconds(2));
    const QString typed = QString::fromStdString(folder) + "/";
    edit->clear();
    QTest::keyClicks(edit, typed + "p");
    QTRY_COMPARE(completer->ListedFolder(), typed);
    QCOMPARE(completer->Entries(), (QStringList{typed + "inner/", typed + "plain.mp4"}));
    edit->clear();
    QTest::keyClicks(edit, "/proc/k");
    QTRY_COMPARE(completer->ListedFolder(), QStringLiteral("/proc/"));
    QVERIFY(completer->Entries().contains("/proc/self/"));
    QTest::keyClicks(edit, "msg");
    QTest::qWait(300);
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
    // A profile that keeps the source's size and rate shows no made-up "0x0" or "0.00".
    QVERIFY(w.SelectProfile("视频", "MPEG-4 Video (*.mp4)"));
    QVERIFY(!w.Info()->VideoEncoder()->text().isEmpty());
    QCOMPARE(w.Info()->FrameSize()->text(), QString());
    QVERIFY(w.Info()->FrameRate()->text() != QStringLiteral("0.00"));
    // The audio side is disabled, with its values as legible as the video side's.
    QVERIFY(!w.Info()->AudioGroup()->isEnabled());
    QVERIFY(w.Info()->VideoEncoder()->isEnabled());
    const QPalette shown = w.Info()->AudioEncoder()->palette();
    QCOMPARE(shown.color(QPalette::Disabled, QPalette::WindowText), shown.color(QPalette::Active, QPalette::WindowText));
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

  // Titles that cannot be read are left out of the list, which counts the rest from 1; the request
  // names the title by its number on the disc.
  void DvdTitleThatFailsIsLeftOut() {
    GuiTestbed t;
    t.Open();
    const fs::path disc = DiscWithoutItsSecondTitle(t.dir.Path());
    NewConversionWizard w(*t.context);
    w.SourceTabs()->setCurrentIndex(NewConversionWizard::kDvdTab);
    w.ChooseDvd(QString::fromStdString(disc.string()));
    QVERIFY2(t.host.errors.isEmpty(), qPrintable(t.host.errors.join("\n")));
    QCOMPARE(w.TitleBox()->count(), 2);
    QVERIFY(w.TitleBox()->itemText(0).startsWith("1("));
    QVERIFY(w.TitleBox()->itemText(1).startsWith("2("));
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    w.TitleBox()->setCurrentIndex(0);
    QCOMPARE(w.GetConversionSettings()->DvdTitle(), 1);
    w.TitleBox()->setCurrentIndex(1);
    QCOMPARE(w.GetConversionSettings()->DvdTitle(), 3);
    QVERIFY(w.SavePath().endsWith("_3.mp4"));
  }

  // The category picker drops the categories as a tree, each under its parent; the arrow keys and
  // Return choose one, which files the request under it and takes the save path into its folder;
  // Escape closes the tree and keeps the choice.
  void CategoryPickerDropsATree() {
    GuiTestbed t;
    t.Open();
    TTaskTree& tree = t.context->Tree();
    TConvertedNode& trips = tree.NewCategory(tree.RootCategory(), "Trips", t.Path("trips"));
    const auto beach = tree.NewCategory(&trips, "Beach", t.Path("beach")).CategoryId();
    NewConversionWizard w(*t.context);
    w.SetSourceFile(QString::fromStdString(ShortClip()));
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    CategoryPicker* picker = w.Category();
    QCOMPARE(picker->CategoryId(), 0);
    QVERIFY(w.SavePath().startsWith(QString::fromStdString(t.Path("out/"))));

    picker->showPopup();
    QTreeView* popup = picker->PopupTree();
    QVERIFY(popup->isVisible());
    const QAbstractItemModel* model = popup->model();
    QCOMPARE(model->rowCount(), 2);  // the output folder, the root category
    const QModelIndex root = model->index(1, 0);
    QCOMPARE(model->rowCount(root), 1);
    const QModelIndex under_root = model->index(0, 0, root);
    QCOMPARE(under_root.data().toString(), QStringLiteral("Trips"));
    QCOMPARE(model->index(0, 0, under_root).data().toString(), QStringLiteral("Beach"));
    for (int i = 0; i < 3; ++i) QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QVERIFY(!popup->isVisible());
    QCOMPARE(picker->CategoryId(), beach);
    QCOMPARE(picker->currentText(), QStringLiteral("Beach"));
    QVERIFY(w.SavePath().startsWith(QString::fromStdString(t.Path("beach/"))));
    QCOMPARE(w.GetConversionSettings()->CategoryId(), beach);

    picker->showPopup();
    QTest::keyClick(popup, Qt::Key_Up);
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QCOMPARE(picker->CategoryId(), beach);
  }

  // End to end in the window: a file with a profile, a logo and a text, filed under a category
  // chosen in the wizard; the output shows both filters.
  void FileWithFiltersConvertsIntoItsCategory() {
    GuiTestbed t;
    t.Open();
    TTaskTree& tree = t.context->Tree();
    const auto shows = tree.NewCategory(tree.RootCategory(), "Shows", t.Path("shows")).CategoryId();
    const std::string source = BlackClip(320, 240, 2).string();
    TestWindow& window = *t.window;
    window.wizard = [&](const QString&) -> std::unique_ptr<TConversionSettings> {
      NewConversionWizard w(*t.context);
      w.SetSourceFile(QString::fromStdString(source));
      if (!w.SelectProfile("", "MPEG-4 Video (*.mp4)") || !w.Category()->SelectCategory(shows)) return nullptr;
      w.AddFilter(WhiteLogo());
      auto text = std::make_unique<TOverlayTextFilter>();
      text->SetText("Tidefin");
      text->SetFontFile(LatinFont().string());
      text->SetX(20);
      text->SetY(150);
      text->SetFontSize(48);
      text->SetFontColor(kWhiteText);
      w.AddFilter(std::move(text));
      if (!w.Finish()) return nullptr;
      return w.GetConversionSettings();
    };
    window.StartConversion();
    QCOMPARE(window.Tasks()->rowCount(), 1);
    const std::string target = window.Tasks()->TaskAt(0)->Settings().TargetFile();
    QVERIFY(QString::fromStdString(target).startsWith(QString::fromStdString(t.Path("shows/"))));
    QTRY_COMPARE_WITH_TIMEOUT(window.Tasks()->rowCount(), 0, 180000);
    QVERIFY2(t.host.errors.isEmpty(), qPrintable(t.host.errors.join("\n")));
    QCOMPARE(t.Scalar("SELECT COUNT(*) FROM Conversions WHERE Converting = 0 AND CategoryId = " + std::to_string(shows)),
             1LL);

    ExpectLogo(target, 1.0);
    const Picture pic = PictureAt(target, 1.0);
    QVERIFY2(pic.CountAbove(128, 0, 140, pic.width, pic.height) > 200, "the text is drawn below the logo");
    QVERIFY2(pic.CountAbove(80, 100, 0, pic.width, 120) < 20, "nothing else is bright");
  }

  // Several files: the save path becomes the output folder, the trim marks go off with a note on
  // screen, files are added and removed, and finishing gives one request per file with distinct
  // targets that never land on a source or an existing file; all three convert.
  void SeveralFilesFileOneTaskEach() {
    GuiTestbed t;
    t.Open();
    fs::create_directories(t.Path("out"));
    fs::create_directories(t.Path("other"));
    const std::string inside = t.Path("out/clip.mp4");  // already the target name of a clip.*
    const std::string same_name = t.Path("other/clip.mov");
    const std::string bare = t.Path("other/noext");
    for (const std::string& f : {inside, same_name, bare}) fs::copy_file(ShortClip(), f);
    const std::string junk = t.Path("other/junk.mp4");
    std::ofstream(junk) << "not a video";
    std::ofstream(t.Path("out/noext.mp4")) << "keep me";

    NewConversionWizard w(*t.context);
    QVERIFY(w.SelectProfile("", "MPEG-4 Video (*.mp4)"));
    w.SetSourceFile(QString::fromStdString(inside));
    QVERIFY(!w.ManyFiles());
    QVERIFY(w.Preview()->MarksEnabled());
    QCOMPARE(w.AddSourceFiles({QString::fromStdString(same_name), QString::fromStdString(junk),
                               QString::fromStdString(bare), QString::fromStdString(inside)}),
             2);
    QCOMPARE(t.host.errors.size(), 1);
    QVERIFY(t.host.errors.first().contains(QString::fromStdString(junk)));
    QVERIFY(w.ManyFiles());
    QCOMPARE(w.SourceFiles().size(), 3);
    QCOMPARE(w.SavePath(), QString::fromStdString(t.Path("out")));
    QVERIFY(!w.TrimNote()->isHidden());
    QVERIFY(!w.Preview()->MarksEnabled());

    // Removing down to one file goes back to its own target; adding again, to the folder.
    w.SourceList()->setCurrentRow(1);
    w.RemoveSourceFile();
    QVERIFY(w.ManyFiles());
    w.RemoveSourceFile();
    QCOMPARE(w.SourceFiles(), QStringList{QString::fromStdString(inside)});
    QVERIFY(!w.ManyFiles());
    QVERIFY(w.TrimNote()->isHidden());
    QVERIFY(w.Preview()->MarksEnabled());
    QVERIFY(w.SavePath().endsWith(".mp4"));
    QCOMPARE(w.AddSourceFiles({QString::fromStdString(same_name), QString::fromStdString(bare)}), 2);
    QCOMPARE(w.SavePath(), QString::fromStdString(t.Path("out")));
    w.UpdateButtons();
    QVERIFY(w.FinishButton()->isEnabled());

    // The existing out/noext.mp4 is not replaced when the user says no.
    t.host.answer = false;
    QVERIFY(w.Finish());
    QCOMPARE(t.host.questions.size(), 1);
    const auto requests = w.GetConversionSettingsList();
    QCOMPARE(requests.size(), size_t{3});
    std::vector<std::string> targets;
    for (const auto& r : requests) targets.push_back(r->TargetFile());
    const std::vector<std::string> expected = {
        t.Path("out/clip (1).mp4"), t.Path("out/clip (2).mp4"), t.Path("out/noext (1).mp4")};
    QCOMPARE(targets, expected);
    QCOMPARE(requests[0]->SourceFile(), inside);
    QCOMPARE(requests[1]->SourceFile(), same_name);
    QCOMPARE(requests[2]->SourceFile(), bare);
    for (const auto& r : requests) QCOMPARE(r->ConvertOptions().StartTime(), int64_t{0});

    TConvertingNode& converting = t.context->Tree().ConvertingNode();
    for (const auto& r : requests) converting.NewConversion(*r);
    QTRY_VERIFY_WITH_TIMEOUT(converting.Tasks().empty(), 180000);
    QVERIFY2(t.host.errors.size() == 1, qPrintable(t.host.errors.join("\n")));
    for (const std::string& target : targets) {
      const MediaInfo info = Probe(target);
      QVERIFY2(info.First("video") && info.First("audio"), info.Summary().c_str());
      QCOMPARE(info.First("video")->codec_name, std::string("mpeg4"));
    }
    std::ifstream kept(t.Path("out/noext.mp4"));
    std::string text;
    std::getline(kept, text);
    QCOMPARE(text, std::string("keep me"));
    QCOMPARE(fs::file_size(inside), fs::file_size(ShortClip()));
  }

  // End to end: a DVD chapter range chosen in the wizard, with a logo, converts as a task and is
  // filed under the category chosen.
  void DvdTitleConvertsAsATask() {
    GuiTestbed t;
    t.Open();
    TTaskTree& tree = t.context->Tree();
    const auto discs = tree.NewCategory(tree.RootCategory(), "Discs", t.Path("discs")).CategoryId();
    TestWindow& window = *t.window;
    window.wizard = [&](const QString&) -> std::unique_ptr<TConversionSettings> {
      NewConversionWizard w(*t.context);
      w.SourceTabs()->setCurrentIndex(NewConversionWizard::kDvdTab);
      w.ChooseDvd(QString::fromStdString(TheDvd().folder.string()));
      w.ChapterBox()->setCurrentIndex(1);
      w.ThroughBox()->setCurrentIndex(1);
      if (!w.SelectProfile("", "MPEG-4 Video (*.mp4)") || !w.Category()->SelectCategory(discs)) return nullptr;
      w.AddFilter(WhiteLogo());
      if (!w.Finish()) return nullptr;
      return w.GetConversionSettings();
    };
    window.StartConversion();
    QCOMPARE(window.Tasks()->rowCount(), 1);
    const std::string target = window.Tasks()->TaskAt(0)->Settings().TargetFile();
    QTRY_COMPARE_WITH_TIMEOUT(window.Tasks()->rowCount(), 0, 180000);
    QVERIFY2(t.host.errors.isEmpty(), qPrintable(t.host.errors.join("\n")));
    QCOMPARE(t.Scalar("SELECT COUNT(*) FROM Conversions WHERE Converting = 0 AND CategoryId = " + std::to_string(discs)),
             1LL);
    const MediaInfo info = Probe(target);
    QVERIFY2(info.First("video") && info.First("audio"), info.Summary().c_str());
    QVERIFY(info.duration);
    QVERIFY2(std::abs(*info.duration - kTitle1Chapters[1].seconds) < 0.5, info.Summary().c_str());
    ExpectLogo(target, 1.0);
  }
};

QTEST_MAIN(WizardTest)
#include "WizardTest.moc"
