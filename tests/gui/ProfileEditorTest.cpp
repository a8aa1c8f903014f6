// The profile editor on the real catalogue: what the frame shows and writes back, the lists it
// offers, creating and deleting profiles, what reaches the profile file, and the wizard opening it.
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "GuiTestbed.h"
#include "app/Translations.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileEditor.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileFrame.h"
#include "wizard/NewConversionWizard.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;
namespace fs = std::filesystem;

namespace {

template <class P = TAVCustomAudioProfile>
P& Profile(GuiTestbed& t, const char* description) {
  auto* p = dynamic_cast<P*>(FindProfile(t.context->Profiles(), description));
  if (!p) qFatal("no profile %s", description);
  return *p;
}

QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

fs::path ProfileFile() { return fs::path(TAVConfiguration::GetAppDataFolder()) / kProfileFileName; }

// Runs `act` on the editor the wizard opens, once it shows.
void OnEditor(const std::function<void(ProfileEditor&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* editor = qobject_cast<ProfileEditor*>(QApplication::activeModalWidget());
    if (!editor) qFatal("the profile editor is not open");
    act(*editor);
  });
}

// The texts of every list and drop-down list in `window` that hold a Chinese character.
QStringList ChineseListTexts(const QWidget& window) {
  const auto chinese = [](const QString& text) {
    for (const QChar c : text)
      if ((c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F))
        return true;
    return false;
  };
  QStringList found;
  for (const QComboBox* box : window.findChildren<QComboBox*>())
    for (int i = 0; i < box->count(); ++i)
      if (chinese(box->itemText(i))) found << box->itemText(i);
  for (const QListWidget* list : window.findChildren<QListWidget*>())
    for (const QString& text : Texts(list))
      if (chinese(text)) found << text;
  return found;
}

}  // namespace

class ProfileEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Listed values select their entries; a value that is not listed shows no selection and stays
  // as it is when other controls change, until the user picks an entry.
  void AudioValues() {
    GuiTestbed t;
    t.Open();
    ProfileEditor e(t.context->Profiles(), t.host);
    ProfileFrame& f = *e.Frame();
    auto& wma = Profile(t, "WMA- Windows Media Audio(*.wma)");
    e.SetCurrentProfile(&wma);
    QCOMPARE(e.CurrentProfile(), &wma);
    QCOMPARE(e.ProfileList()->currentItem()->text(),
             QStringLiteral("WMA- Windows Media Audio(*.wma)"));
    QCOMPARE(f.SampleRateBox()->currentText(), QStringLiteral("44100"));
    QCOMPARE(f.AudioBitrateBox()->currentText(), QStringLiteral("128"));
    QCOMPARE(f.AudioEncoderBox()->currentIndex(), static_cast<int>(TCustomAudioEncoder::WMAV2));
    QCOMPARE(f.ChannelBox()->currentText(), QStringLiteral("stereo"));
    QCOMPARE(f.ExtensionEdit()->text(), QStringLiteral(".wma"));
    // An audio profile has no video settings.
    for (QComboBox* box :
         {f.FrameSizeBox(), f.VideoEncoderBox(), f.FrameRateBox(), f.VideoBitrateBox()}) {
      QVERIFY(!box->isEnabled());
      QCOMPARE(box->count(), 0);
    }

    wma.SetSampleRate(11025);
    auto& amr = Profile(t, "AMR - Adaptive Multi-Rate (*.amr)");  // 7.4 kbit/s
    e.SetCurrentProfile(&amr);
    e.SetCurrentProfile(&wma);
    QCOMPARE(f.SampleRateBox()->currentIndex(), -1);
    f.ChannelBox()->setCurrentText("mono");
    QCOMPARE(wma.SampleRate(), 11025);
    QCOMPARE(wma.AudioChannels(), TCustomAudioChannels::mono1);
    f.SampleRateBox()->setCurrentText("22050");
    QCOMPARE(wma.SampleRate(), 22050);

    e.SetCurrentProfile(&amr);
    QCOMPARE(f.AudioBitrateBox()->currentIndex(), -1);
    f.FormatBox()->setCurrentText("MKV");
    QCOMPARE(amr.Format(), TCustomAVFormat::F_MKV);
    QCOMPARE(amr.AudioBitrate(), 7.4);
    f.AudioBitrateBox()->setCurrentText("12.2");
    QCOMPARE(amr.AudioBitrate(), 12.2);
    // Texts are trimmed; the description also renames the entry.
    f.ExtensionEdit()->setText(" .3ga ");
    QCOMPARE(amr.Extension(), std::string(".3ga"));
    f.DescriptionEdit()->setText("  Voice  ");
    QCOMPARE(amr.Description(), std::string("Voice"));
    QCOMPARE(e.ProfileList()->currentItem()->text(), QStringLiteral("Voice"));
  }

  // In English no list of the wizard or the editor shows a Chinese text (profile categories and
  // names included), and a profile shown by its translated name keeps its stored name when a
  // setting changes; in Chinese, Qt's own buttons speak Chinese too.
  void InterfaceLanguages() {
    GuiTestbed t;
    t.Open();
    InstallTranslation(false);
    {
      NewConversionWizard w(*t.context);
      QCOMPARE(ChineseListTexts(w), QStringList());
      QCOMPARE(w.ProfileCategoryBox()->itemText(0), QStringLiteral("Video"));
      ProfileEditor e(t.context->Profiles(), t.host);
      for (int row = 0; row < e.CategoryList()->count(); ++row) {
        e.CategoryList()->setCurrentRow(row);
        QCOMPARE(ChineseListTexts(e), QStringList());
      }
      auto& phone = Profile<TAVCustomVideoProfile>(t, "手机3GP- 单声道Mono (*.3gp)");
      e.SetCurrentProfile(&phone);
      QCOMPARE(e.Frame()->DescriptionEdit()->text(), QStringLiteral("Mobile 3GP - Mono (*.3gp)"));
      e.Frame()->VideoBitrateBox()->setCurrentText("256");
      QCOMPARE(phone.VideoBitrate(), 256);
      QCOMPARE(phone.Description(), std::string("手机3GP- 单声道Mono (*.3gp)"));
      // A profile made in the editor lands in the category's stored name.
      e.NewVideoButton()->click();
      QCOMPARE(e.CurrentProfile()->Category(), std::string("视频"));
    }
    InstallTranslation(true);
    {
      QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
      QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")),
               qPrintable(box.button(QMessageBox::Yes)->text()));
      QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }
    RemoveTranslation();
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
  }

  // A size outside the table shows as "Original" and survives other changes; a chosen row sets it.
  void VideoValues() {
    GuiTestbed t;
    t.Open();
    ProfileEditor e(t.context->Profiles(), t.host);
    ProfileFrame& f = *e.Frame();
    auto& avi = Profile<TAVCustomVideoProfile>(t, "DivX Video (*.avi)");
    avi.SetFrameWidth(1000);
    avi.SetFrameHeight(500);
    e.SetCurrentProfile(&avi);
    for (QComboBox* box :
         {f.FrameSizeBox(), f.VideoEncoderBox(), f.FrameRateBox(), f.VideoBitrateBox()})
      QVERIFY(box->isEnabled());
    QCOMPARE(f.FrameSizeBox()->currentText(), QStringLiteral("Original"));
    QCOMPARE(f.VideoEncoderBox()->currentIndex(), static_cast<int>(TCustomVideoEncoder::MPEG4));
    QCOMPARE(f.VideoBitrateBox()->currentText(), QStringLiteral("1200"));
    f.VideoBitrateBox()->setCurrentText("2500");
    f.FrameRateBox()->setCurrentText("29.97");
    QCOMPARE(avi.VideoBitrate(), 2500);
    QCOMPARE(avi.FrameRate(), TCustomFrameRate::r2997);
    QCOMPARE(avi.FrameWidth(), 1000);
    QCOMPARE(avi.FrameHeight(), 500);
    f.FrameSizeBox()->setCurrentText("hd720(1280x720)");
    QCOMPARE(avi.FrameWidth(), 1280);
    QCOMPARE(avi.FrameHeight(), 720);
    f.FrameSizeBox()->setCurrentText("Original");
    QCOMPARE(avi.FrameWidth(), 0);
    QCOMPARE(avi.FrameHeight(), 0);
  }

  // Pictures are never offered and targets never listed; deleting asks first, shows the entry
  // before the deleted one, and the last one leaves nothing current.
  void CategoriesAndDeleting() {
    GuiTestbed t;
    t.Open();
    TAVProfileList& list = t.context->Profiles();
    ProfileEditor e(list, t.host);
    QStringList expected;
    for (const char* c : kCatalogueCategories)
      if (QString(c) != "Images") expected << c;
    QCOMPARE(Texts(e.CategoryList()), expected);

    auto& vob = Profile(t, "VOB MPEG2 PS Format (*.vob)");
    e.SetCurrentProfile(&vob);
    QCOMPARE(e.CategoryList()->currentItem()->text(), QStringLiteral("VCD"));
    QCOMPARE(Texts(e.ProfileList()), QStringList({"VOB MPEG2 PS Format (*.vob)"}));
    t.host.answer = false;
    e.DeleteButton()->click();
    QCOMPARE(t.host.questions, QStringList({"Are you sure to delete the profile?"}));
    QCOMPARE(e.ProfileList()->count(), 1);
    t.host.answer = true;
    const int before = list.Count();
    e.DeleteButton()->click();
    QCOMPARE(list.Count(), before - 1);
    QVERIFY(!FindProfile(list, "VOB MPEG2 PS Format (*.vob)"));
    QCOMPARE(e.ProfileList()->count(), 0);
    QCOMPARE(e.CurrentProfile(), nullptr);
    QVERIFY(!e.DeleteButton()->isEnabled());
    QVERIFY(!e.Frame()->isEnabled());

    // New profiles go to the end of the chosen category; deleting the second shows the first.
    e.CategoryList()->setCurrentRow(static_cast<int>(expected.indexOf("MP4")));
    const QStringList mp4 = Texts(e.ProfileList());
    e.NewAudioButton()->click();
    e.NewVideoButton()->click();
    QCOMPARE(Texts(e.ProfileList()), mp4 + QStringList({"New Audio Profile", "New Video Profile"}));
    auto* video = dynamic_cast<TAVCustomVideoProfile*>(e.CurrentProfile());
    QVERIFY(video);
    QCOMPARE(video->Category(), std::string("MP4"));
    QCOMPARE(list.IndexOf(*video), list.Count() - 1);
    QVERIFY(e.Frame()->FrameSizeBox()->isEnabled());
    e.DeleteButton()->click();
    QCOMPARE(e.ProfileList()->currentItem()->text(), QStringLiteral("New Audio Profile"));
    QCOMPARE(e.CurrentProfile()->Description(), std::string("New Audio Profile"));
    QVERIFY(!e.Frame()->FrameSizeBox()->isEnabled());
  }

  // Only "保存并关闭" writes the profile file, with every custom profile as it is now.
  void SaveAndExitWritesTheFile() {
    GuiTestbed t;
    t.Open();
    fs::remove(ProfileFile());
    {
      ProfileEditor e(t.context->Profiles(), t.host);
      e.SetCurrentProfile(&Profile(t, "MP3 Audio"));
      e.Frame()->DescriptionEdit()->setText("MP3 Loud");
      e.close();
    }
    QVERIFY(!fs::exists(ProfileFile()));
    QVERIFY(FindProfile(t.context->Profiles(), "MP3 Loud"));  // kept for the rest of the run
    {
      ProfileEditor e(t.context->Profiles(), t.host);
      e.SetCurrentProfile(&Profile(t, "MP3 Loud"));
      e.Frame()->SampleRateBox()->setCurrentText("32000");
      e.SaveButton()->click();
      QCOMPARE(e.result(), static_cast<int>(QDialog::Accepted));
    }
    QVERIFY(fs::exists(ProfileFile()));
    auto reloaded = LoadProfileList(TAVConfiguration::GetAppDataFolder());
    auto* mp3 = dynamic_cast<TAVCustomAudioProfile*>(FindProfile(*reloaded, "MP3 Loud"));
    QVERIFY(mp3);
    QCOMPARE(mp3->SampleRate(), 32000);
    QVERIFY(!FindProfile(*reloaded, "MP3 Audio"));

    // A file that cannot be written is reported and the editor stays open.
    fs::remove(ProfileFile());
    fs::create_directory(ProfileFile());
    ProfileEditor e(t.context->Profiles(), t.host);
    e.show();
    e.SaveButton()->click();
    QCOMPARE(t.host.errors.size(), 1);
    QVERIFY(e.isVisible());
  }

  // The wizard offers the editor for custom profiles only and selects what the editor ended with:
  // a new profile, else the previous one, else the first of the category.
  void WizardOpensTheEditor() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    QVERIFY(w.SelectProfile("VCD", "VCD PAL (*.mpg)"));
    QVERIFY(!w.EditProfileButton()->isEnabled());
    QVERIFY(w.SelectProfile("MP3", "MP3 256 (*.mp3)"));
    QVERIFY(w.EditProfileButton()->isEnabled());

    OnEditor([](ProfileEditor& e) {
      e.NewVideoButton()->click();
      e.Frame()->DescriptionEdit()->setText("Mine");
      e.reject();
    });
    w.EditProfileButton()->click();
    QCOMPARE(w.CurrentProfile()->Description(), std::string("Mine"));
    QCOMPARE(w.ProfileCategoryBox()->currentText(), QStringLiteral("MP3"));
    QCOMPARE(w.ProfileBox()->currentText(), QStringLiteral("Mine"));

    // Ended with nothing current: the previous profile stays while it exists ...
    TAVProfile* mine = w.CurrentProfile();
    OnEditor([](ProfileEditor& e) {
      e.CategoryList()->setCurrentRow(e.CategoryList()->count() - 1);  // "DV": no custom profiles
      e.reject();
    });
    w.EditProfileButton()->click();
    QCOMPARE(w.CurrentProfile(), mine);

    // ... and when it was deleted, the category's first profile is chosen.
    t.host.answer = true;
    OnEditor([](ProfileEditor& e) {
      e.DeleteButton()->click();
      e.CategoryList()->setCurrentRow(e.CategoryList()->count() - 1);
      e.reject();
    });
    w.EditProfileButton()->click();
    QCOMPARE(w.ProfileCategoryBox()->currentText(), QStringLiteral("MP3"));
    QCOMPARE(w.ProfileBox()->currentIndex(), 0);
    QCOMPARE(w.CurrentProfile(), ProfilesInCategory(t.context->Profiles(), "MP3").front());
    QCOMPARE(w.ProfileBox()->findText("Mine"), -1);
  }
};

QTEST_MAIN(ProfileEditorTest)
#include "ProfileEditorTest.moc"
