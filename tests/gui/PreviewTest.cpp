// The preview frame and player over the real preview source: the first picture shows paused,
// play/pause and the marks follow the player's state, filters show as they change and a text that
// only differs in spacing or case changes nothing; sound alone leaves the picture black.
#include <cmath>
#include <fstream>
#include <limits>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "GuiTestbed.h"
#include "filters/AVFilter.h"
#include "integration/Pictures.h"
#include "preview/AVPlayer.h"
#include "preview/FramePreview.h"
#include "preview/TrackBar.h"
#include "preview/VideoSurface.h"
#include "support/Fixtures.h"
#include "wizard/NewConversionWizard.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;

namespace {

constexpr int kShowMs = 10000;

// Luma-like brightness of the surface's picture at a point of the picture.
int Brightness(const VideoSurface& surface, int x, int y) { return qGray(surface.Image().pixel(x, y)); }

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ShortClip();
    LongClip();
    ToneOnly();
  }

  // A click on the position bar puts it where the click was and seeks there once; a thumb
  // dragged seeks when it is let go.
  void PositionBarClickGoesThere() {
    TrackBar bar;
    bar.resize(400, 30);
    bar.setRange(0, 20);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy seeks(&bar, &TrackBar::SeekRequested);
    const struct {
      double at;  // part of the bar's width
      int value;
    } clicks[] = {{0.75, 15}, {0.25, 5}, {0.5, 10}};
    for (const auto& c : clicks) {
      seeks.clear();
      QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(static_cast<int>(bar.width() * c.at), bar.height() / 2));
      QVERIFY2(std::abs(bar.value() - c.value) <= 1, qPrintable(QString::number(bar.value())));
      QCOMPARE(seeks.size(), 1);
      QCOMPARE(seeks[0][0].toInt(), bar.value());
    }
  }

  // Stopped, nothing can be marked or played; opened, the first picture shows while paused and
  // the marks can be set; play while playing pauses, and the hint then reads "Play".
  void StatesAndActions() {
    GuiTestbed t;
    TFramePreview frame(t.host);
    frame.resize(400, 380);
    frame.show();
    QVERIFY(!frame.PlayAction()->isEnabled());
    QVERIFY(!frame.SetStartAction()->isEnabled());
    QVERIFY(!frame.SetEndAction()->isEnabled());

    QVERIFY(frame.OpenVideoFile(QString::fromStdString(ShortClip())));
    QCOMPARE(frame.Player()->GetState(), TAVPlayer::kPaused);
    QTRY_VERIFY_WITH_TIMEOUT(frame.Surface()->HasPicture(), kShowMs);
    QVERIFY(frame.SetStartAction()->isEnabled());
    QCOMPARE(frame.PlayAction()->toolTip(), QStringLiteral("Play"));
    QVERIFY(frame.Status()->text().startsWith(QStringLiteral("播放位置: 0:00:00 总时长: 0:00:02")));

    frame.PlayAction()->trigger();
    QCOMPARE(frame.Player()->GetState(), TAVPlayer::kPlaying);
    QCOMPARE(frame.PlayAction()->toolTip(), QStringLiteral("Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(frame.Player()->Position() > 0.3, kShowMs);
    frame.PlayAction()->trigger();
    QCOMPARE(frame.Player()->GetState(), TAVPlayer::kPaused);
    QCOMPARE(frame.PlayAction()->toolTip(), QStringLiteral("Play"));

    // Played to its end it pauses there; play starts it again from the beginning.
    frame.PlayAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(frame.Player()->GetState(), TAVPlayer::kPaused, kShowMs);
    QVERIFY(frame.Player()->Position() > 1.5);
    frame.PlayAction()->trigger();
    QVERIFY(frame.Player()->Position() < 0.5);

    frame.StopVideo();
    QVERIFY(!frame.Surface()->HasPicture());
    QVERIFY(!frame.SetStartAction()->isEnabled());
    QVERIFY(!frame.SetEndAction()->isEnabled());
    QVERIFY(!frame.PlayAction()->isEnabled());
  }

  // The marks: the start at 75 s reads 起点[0:1:15]; in the wizard they become the trim range.
  // Opening another source puts them back to 0.
  void MarksBecomeTheTrimRange() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    w.SetSourceFile(QString::fromStdString(LongClip()));
    QVERIFY(w.SelectProfile("", "IPhone H264 Video"));
    TFramePreview& frame = *w.Preview();
    QVERIFY(frame.Player()->Active());
    QCOMPARE(frame.Track()->maximum(), 120);
    frame.Track()->setValue(75);  // as the keyboard or a click on the groove moves it
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frame.Player()->Position() - 75) < 0.01, kShowMs);
    frame.SetStartAction()->trigger();
    QCOMPARE(frame.StartLabel()->text(), QStringLiteral("起点[0:1:15]"));
    frame.Track()->setValue(90);
    frame.SetEndAction()->trigger();
    QCOMPARE(frame.EndLabel()->text(), QStringLiteral("终点[0:1:30]"));
    auto request = w.GetConversionSettings();
    QCOMPARE(request->ConvertOptions().StartTime(), int64_t{75000000});
    QCOMPARE(request->ConvertOptions().RecordingTime(), int64_t{15000000});

    w.SetSourceFile(QString::fromStdString(ShortClip()));
    QCOMPARE(frame.SelStart(), 0);
    QCOMPARE(frame.SelEnd(), 0);
    QCOMPARE(frame.StartLabel()->text(), QStringLiteral("起点[0:0:0]"));
    QCOMPARE(w.GetConversionSettings()->ConvertOptions().RecordingTime(), std::numeric_limits<int64_t>::max());
  }

  // The wizard's filters show in the preview as they are added and removed; setting the same text
  // with other spacing or letter case does not rebuild the chain.
  void FiltersShowAsTheyChange() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    w.SetSourceFile(QString::fromStdString(BlackClip(320, 240, 2).string()));
    TFramePreview& frame = *w.Preview();
    VideoSurface& surface = *frame.Surface();
    QTRY_VERIFY_WITH_TIMEOUT(surface.HasPicture(), kShowMs);
    QVERIFY(Brightness(surface, 40, 35) < 40);

    auto logo = std::make_unique<TLogoFilter>();
    logo->SetLogoFile(ColourPng("white", 40, 30).string());
    logo->SetX(20);
    logo->SetY(20);
    w.AddFilter(std::move(logo));
    QTRY_VERIFY_WITH_TIMEOUT(Brightness(surface, 40, 35) > 200, kShowMs);
    QVERIFY(Brightness(surface, 200, 200) < 40);

    TAVPlayer& player = *frame.Player();
    const int changes = player.FilterChanges();
    const QString text = player.VideoFilters();
    frame.SetVideoFilters("  " + text.toUpper() + " \t");
    QCOMPARE(player.FilterChanges(), changes);
    QCOMPARE(player.VideoFilters(), text);

    // A text that cannot be built is reported in the status line, not in a box.
    frame.SetVideoFilters("nosuchfilter=1");
    QVERIFY2(frame.Status()->text().contains("nosuchfilter"), qPrintable(frame.Status()->text()));
    QVERIFY(t.host.errors.isEmpty());
  }

  // A source with sound only: the picture stays black while it plays; a file that cannot be
  // opened is reported with its name.
  void SoundOnlyAndUnreadable() {
    GuiTestbed t;
    TFramePreview frame(t.host);
    frame.resize(400, 380);
    frame.show();
    QVERIFY(frame.OpenVideoFile(QString::fromStdString(ToneOnly())));
    QVERIFY(!frame.Player()->HasVideo());
    QVERIFY(frame.Player()->HasAudio());
    frame.PlayAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.Player()->Position() > 0.5, kShowMs);
    QVERIFY(!frame.Surface()->HasPicture());
    const QImage shown = frame.Surface()->grab().toImage();
    QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::black));

    const std::string bad = t.Path("not-media.mp4");
    std::ofstream(bad) << "plain text";
    QVERIFY(!frame.OpenVideoFile(QString::fromStdString(bad)));
    QCOMPARE(t.host.errors.size(), 1);
    QCOMPARE(t.host.errors.first(), QStringLiteral("打不开 %1!").arg(QString::fromStdString(bad)));
    QVERIFY(!frame.PlayAction()->isEnabled());
  }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
