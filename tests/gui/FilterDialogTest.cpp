// The filter dialogs on the offscreen platform: when each lets OK through, and the values that
// travel through the filter objects' Execute and Edit with the application's dialog factory.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "GuiTestbed.h"
#include "filters/AVFilter.h"
#include "filters/ColorBox.h"
#include "filters/FileNameEdit.h"
#include "filters/GuiFilterDialogFactory.h"
#include "filters/LogoDialog.h"
#include "filters/OverlayTextDialog.h"
#include "filters/StdFiltersDialog.h"
#include "filters/SubtitleDialog.h"

using namespace tidefin;
using namespace tidefin::gui;

namespace {

// TColor holds 0xBBGGRR: kYellow 0x00FFFF is full red and green, and kRed 0x0000FF has red in the
// low byte.
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kRed = 0x0000FF;

// Once a modal dialog of type D is up, runs `act` on it and then closes it: with its own OK
// button when `accept` (failing the test when OK is disabled), else by cancelling.
template <class D>
void WhenShown(bool accept, std::function<void(D&)> act) {
  // Polls every 10 ms until the active modal widget is a D. It must be scheduled before the
  // Execute or Edit call that opens the dialog, because that call blocks in the dialog's own loop,
  // which is what fires this timer.
  QTimer::singleShot(10, [accept, act] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dialog) return WhenShown<D>(accept, act);  // not shown yet
    act(*dialog);
    if (!accept) {
      dialog->reject();
    } else if (dialog->OkButton()->isEnabled()) {
      dialog->OkButton()->click();
    } else {
      // qFail only records the failure; the reject that follows is still needed so the blocked
      // Execute or Edit returns.
      QTest::qFail("OK is disabled", __FILE__, __LINE__);
      dialog->reject();
    }
  });
}

// The same for the colour dialog the colour boxes open.
void WhenColourDialogShown(const QColor& colour) {
  // An invalid colour means the user cancels the colour dialog.
  QTimer::singleShot(10, [colour] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (!dialog) return WhenColourDialogShown(colour);
    if (colour.isValid()) {
      dialog->setCurrentColor(colour);
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
}

// The user picks the custom entry of a colour box.
void PickCustom(ColorBox* box) {
  box->setCurrentIndex(box->CustomIndex());
  // setCurrentIndex emits no activated signal, so the test emits it by hand; that is what makes
  // the box open its colour dialog, which the caller must have scheduled with
  // WhenColourDialogShown beforehand.
  emit box->activated(box->CustomIndex());
}

}  // namespace

class FilterDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  GuiFilterDialogFactory factory_;

  // Creates a one-byte file under dir_ if it is not there yet and returns its path; an existing
  // file is left as it is.
  QString File(const QString& name) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write("x");
    return path;
  }
  QString Missing(const QString& name) const { return dir_.filePath("missing-" + name); }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }
  // Each test gets the factory installed, so Execute and Edit on a filter open the real dialogs;
  // cleanup removes it afterwards.
  void init() { SetFilterDialogFactory(&factory_); }
  void cleanup() { SetFilterDialogFactory(nullptr); }

  // The application's start installs the dialogs for the filter objects; its end removes them.
  void TheApplicationInstallsItsDialogs() {
    // Cleared first, so the check below can only pass through the factory that the testbed
    // installs.
    SetFilterDialogFactory(nullptr);
    tidefin::test::GuiTestbed t;
    t.Open();
    QVERIFY(dynamic_cast<GuiFilterDialogFactory*>(CurrentFilterDialogFactory()));
    TVideoStdFilter f;
    WhenShown<StdFiltersDialog>(true, [](StdFiltersDialog& d) { d.SetNegate(true); });
    QVERIFY(f.Execute());
    QCOMPARE(f.GetFilterText(), std::string("negate"));
    t.Close();
    QVERIFY(!CurrentFilterDialogFactory());
  }

  void LogoOkNeedsAnExistingFile() {
    LogoDialog d;
    QVERIFY(!d.OkButton()->isEnabled());
    d.SetLogoFile(Missing("logo.png").toStdString());
    QVERIFY(!d.OkButton()->isEnabled());
    d.SetLogoFile(dir_.path().toStdString());  // a folder is no file
    QVERIFY(!d.OkButton()->isEnabled());
    const QString other = File("mark.bmp");  // any existing file will do
    d.SetLogoFile(other.toStdString());
    QVERIFY(d.OkButton()->isEnabled());
    // The rule is checked again while the dialog is open.
    d.show();
    QFile::remove(other);
    // The dialog checks the file again while it is shown, so the test polls for up to 3 s instead
    // of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(!d.OkButton()->isEnabled(), 3000);
  }

  void TextOkNeedsTextAndFont() {
    struct Case {
      const char* text;
      bool font_exists;
      bool ok;
    };
    // Text that is only whitespace keeps OK off, text with spaces or line breaks around it counts,
    // and a missing font keeps OK off whatever the text.
    for (const Case& c :
         {Case{"", true, false}, Case{" \r\n\t\r\n ", true, false}, Case{"Hi", false, false},
          Case{" Hi ", true, true}, Case{"\r\nHi", true, true}}) {
      OverlayTextDialog d;
      d.SetText(c.text);
      d.SetFontFile((c.font_exists ? File("font.ttf") : Missing("font.ttf")).toStdString());
      QVERIFY2(d.OkButton()->isEnabled() == c.ok, c.text);
    }
  }

  void SubtitleOkNeedsBothFiles() {
    for (const bool subtitle : {false, true}) {
      for (const bool font : {false, true}) {
        SubtitleDialog d;
        d.SetSubtitleFile((subtitle ? File("a.srt") : Missing("a.srt")).toStdString());
        d.SetFontFile((font ? File("font.ttf") : Missing("font.ttf")).toStdString());
        // Of the four combinations, only both files existing enables OK.
        QCOMPARE(d.OkButton()->isEnabled(), subtitle && font);
      }
    }
  }

  void StdOkNeedsOneFilterAndEnablesItsSettings() {
    using Setter = void (StdFiltersDialog::*)(bool);
    StdFiltersDialog none;
    QVERIFY(!none.OkButton()->isEnabled());
    QVERIFY(!none.DegreeEdit()->isEnabled());
    QVERIFY(!none.BoxPanel()->isEnabled());
    // Any one of the five settings alone enables OK; the degree field follows Rotate and the box
    // panel follows DrawBox.
    for (const Setter set : {&StdFiltersDialog::SetVerticalFilp,
                             &StdFiltersDialog::SetHorizontalFilip, &StdFiltersDialog::SetNegate,
                             &StdFiltersDialog::SetRotate, &StdFiltersDialog::SetDrawBox}) {
      StdFiltersDialog d;
      (d.*set)(true);
      QVERIFY(d.OkButton()->isEnabled());
      QCOMPARE(d.DegreeEdit()->isEnabled(), d.Rotate());
      QCOMPARE(d.BoxPanel()->isEnabled(), d.DrawBox());
      (d.*set)(false);
      QVERIFY(!d.OkButton()->isEnabled());
    }
  }

  void LogoValuesRoundTrip() {
    const QString logo = File("logo.png");
    TLogoFilter f;
    WhenShown<LogoDialog>(true, [&](LogoDialog& d) {
      QCOMPARE(d.X(), 0);
      QCOMPARE(d.Y(), 0);
      d.SetX(10);
      d.SetY(-20);
      d.SetLogoFile(logo.toStdString());
    });
    QVERIFY(f.Execute());
    QCOMPARE(f.X(), 10);
    QCOMPARE(f.Y(), -20);
    QCOMPARE(QString::fromStdString(f.LogoFile()), logo);

    // Edit shows the filter's values; cancelling leaves them alone.
    WhenShown<LogoDialog>(false, [&](LogoDialog& d) {
      QCOMPARE(d.X(), 10);
      QCOMPARE(d.Y(), -20);
      QCOMPARE(QString::fromStdString(d.LogoFile()), logo);
      d.SetX(99);
    });
    // Edit returns false when the dialog is cancelled, and the 99 typed into it never reaches the
    // filter.
    QVERIFY(!f.Edit());
    QCOMPARE(f.X(), 10);
  }

  void TextDefaultsAndCustomColour() {
    const QString font = File("font.ttf");
    TOverlayTextFilter f;
    WhenShown<OverlayTextDialog>(true, [&](OverlayTextDialog& d) {
      // Defaults of a new overlay text: size 16, yellow text on blue.
      QCOMPARE(d.FontSize(), 16);
      QCOMPARE(d.FontColor(), kYellow);
      QCOMPARE(d.BgColor(), kBlue);
      d.TextEdit()->setPlainText("Hello\nWorld");
      d.SetFontFile(font.toStdString());
      d.SetX(5);
    });
    QVERIFY(f.Execute());
    // The dialog's \n is stored as \r\n in the filter and shown as \n again when the dialog
    // reopens.
    QCOMPARE(f.Text(), std::string("Hello\r\nWorld"));
    QCOMPARE(f.FontSize(), 16);
    QCOMPARE(f.X(), 5);
    QCOMPARE(f.Y(), 0);
    QCOMPARE(f.FontColor(), kYellow);
    QCOMPARE(f.BgColor(), kBlue);

    // Colours outside the standard list, the hidden background one included, come back as they
    // were.
    f.SetFontColor(0x123456);
    f.SetBgColor(0x00FF00);
    f.SetFontSize(40);
    WhenShown<OverlayTextDialog>(true, [&](OverlayTextDialog& d) {
      QCOMPARE(d.FontColorBox()->currentIndex(), d.FontColorBox()->CustomIndex());
      QCOMPARE(d.TextEdit()->toPlainText(), QString("Hello\nWorld"));
    });
    QVERIFY(f.Edit());
    QCOMPARE(f.FontColor(), 0x123456);
    QCOMPARE(f.BgColor(), 0x00FF00);
    QCOMPARE(f.FontSize(), 40);
    QCOMPARE(f.Text(), std::string("Hello\r\nWorld"));
    // Colours are written as RRGGBB plus alpha: 0x123456 becomes 0x563412 with FF, and the
    // background 0x00FF00 becomes 0x00FF00 with 00.
    QVERIFY(f.GetFilterText().find("fgcolor=0x563412FF#bgcolor=0x00FF0000") != std::string::npos);
  }

  void CustomColourFromTheColourDialog() {
    OverlayTextDialog d;
    ColorBox* box = d.FontColorBox();
    // Scheduled before PickCustom, because picking the custom entry opens the modal colour dialog
    // and blocks.
    WhenColourDialogShown(QColor(0x12, 0x34, 0x56));
    PickCustom(box);
    // QColor(0x12, 0x34, 0x56) is stored in BGR order as 0x563412.
    QCOMPARE(d.FontColor(), 0x563412);
    QCOMPARE(box->currentIndex(), box->CustomIndex());
    WhenColourDialogShown(Qt::red);
    PickCustom(box);
    // Red is in the standard list, so the box selects that entry instead of the custom one.
    QCOMPARE(box->currentText(), QString("Red"));

    // A cancelled colour dialog returns to the entry chosen before.
    d.SetFontColor(kRed);
    // An invalid colour cancels, so the earlier kRed remains.
    WhenColourDialogShown(QColor());
    PickCustom(box);
    QCOMPARE(d.FontColor(), kRed);
    QCOMPARE(box->currentText(), QString("Red"));
  }

  void SubtitleCodePages() {
    {
      SubtitleDialog d;
      QCOMPARE(d.CodePageBox()->count(), 67);
      QCOMPARE(d.CodePageBox()->itemText(0), QString("ISO-2022-JP"));
      QCOMPARE(d.CodePageBox()->itemText(37), QString("GBK"));
      QCOMPARE(d.CodePageBox()->itemText(66), QString("UTF-7"));
    }
    const QString subtitle = File("film.srt");
    const QString font = File("font.ttf");
    TSubtitleFilter f;
    WhenShown<SubtitleDialog>(true, [&](SubtitleDialog& d) {
      QCOMPARE(d.CodePage(), std::string());
      QCOMPARE(d.FontColor(), kYellow);
      d.SetSubtitleFile(subtitle.toStdString());
      d.SetFontFile(font.toStdString());
      // The surrounding spaces are trimmed, giving the code page GBK and the filter text ending
      // #codepage$GBK.
      d.CodePageBox()->setEditText(" GBK ");
    });
    QVERIFY(f.Execute());
    QCOMPARE(f.CodePage(), std::string("GBK"));
    QCOMPARE(f.FontColor(), kYellow);
    QCOMPARE(QString::fromStdString(f.SubtitleFile()), subtitle);
    QVERIFY(f.GetFilterText().ends_with("#codepage$GBK"));

    // Emptied on the next edit: no code page part.
    WhenShown<SubtitleDialog>(true, [&](SubtitleDialog& d) {
      QCOMPARE(d.CodePageBox()->currentText(), QString("GBK"));
      // Text that is only spaces empties the code page, and the filter text then has no codepage
      // part.
      d.CodePageBox()->setEditText("  ");
    });
    QVERIFY(f.Edit());
    QCOMPARE(f.CodePage(), std::string());
    QVERIFY(f.GetFilterText().find("codepage") == std::string::npos);
  }

  void StdBoxColourAndDegree() {
    TVideoStdFilter f;
    WhenShown<StdFiltersDialog>(true, [&](StdFiltersDialog& d) {
      QCOMPARE(d.Degree(), 45);
      d.SetDrawBox(true);
      d.SetBX(10);
      d.SetBY(20);
      d.SetBWidth(100);
      d.SetBHeight(50);
      d.BoxColor()->setCurrentIndex(d.BoxColor()->findText("Red"));
    });
    QVERIFY(f.Execute());
    // Rotate is off, so only the box part is written, as x:y:width:height:colour.
    QCOMPARE(f.GetFilterText(), std::string("drawbox=10:20:100:50:Red"));
    QCOMPARE(f.Degree(), 45);  // handed back although "Rotate" is off

    // Reopened, Red is selected again; a degree beyond the range is limited.
    f.SetDegree(720);
    WhenShown<StdFiltersDialog>(true, [&](StdFiltersDialog& d) {
      QCOMPARE(d.BoxColor()->currentText(), QString("Red"));
      // The degree is limited to 0..359, so 720 shows as 359.
      QCOMPARE(d.Degree(), 359);
      d.SetRotate(true);
    });
    QVERIFY(f.Edit());
    QCOMPARE(f.Degree(), 359);
    QCOMPARE(f.BColor(), std::string("Red"));

    StdFiltersDialog d;
    d.SetDegree(-1);
    // Below the range, -1 is raised to 0.
    QCOMPARE(d.Degree(), 0);
    d.DegreeEdit()->clear();
    // Typed text is limited like the set value: 400 never comes back above 359.
    QTest::keyClicks(d.DegreeEdit(), "400");
    QVERIFY(d.Degree() <= 359);
    d.SetBColor("Mauve");  // not a listed colour: nothing selected
    QCOMPARE(d.BColor(), std::string());
    d.SetBColor("navy");
    // The colour name is found regardless of case, and the list's own spelling is returned.
    QCOMPARE(d.BColor(), std::string("Navy"));
  }
};

QTEST_MAIN(FilterDialogTest)
#include "FilterDialogTest.moc"
