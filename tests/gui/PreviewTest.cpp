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
#include "support/NumberedClip.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"
#include "wizard/NewConversionWizard.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;

namespace {

constexpr int kShowMs = 10000;

// Luma-like brightness of the surface's picture at a point of the picture.
int Brightness(const VideoSurface& surface, int x, int y) { return qGray(surface.Image().pixel(x, y)); }

// The number of the numbered picture the surface shows (-1 without one).
int ShownNumber(const VideoSurface& surface) {
  const QImage& image = surface.Image();
  if (image.isNull()) return -1;
  const int y = image.height() / 2;
  return PictureNumber(qGray(image.pixel(image.width() / 4, y)), qGray(image.pixel(3 * image.width() / 4, y)), true);
}

// The number of a numbered picture decoded by the ffmpeg tool.
int NumberOf(const Picture& p) { return PictureNumber(p.Y(p.width / 4, p.height / 2), p.Y(3 * p.width / 4, p.height / 2), false); }

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SparseKeyClip();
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

  // Key pictures 10 s apart: moving the bar by dragging its thumb or by keys, forwards and
  // backwards, paused and playing, shows the picture due at the bar's position, and playing goes
  // on from it in order. The start marked at 0:03 is where the conversion starts: with the picture
  // the preview showed there.
  void SeeksShowThePictureAtTheBar() {
    GuiTestbed t;
    t.Open();
    NewConversionWizard w(*t.context);
    TFramePreview& frame = *w.Preview();
    // Every picture the player takes, in order (the source's own order, late ones included).
    std::vector<int> taken;
    frame.Player()->SetOnBuffer([&](const TPreviewPicture& p) { taken.push_back(PictureNumber(p)); });
    const std::string source = SparseKeyClip().string();
    w.SetSourceFile(QString::fromStdString(source));
    QVERIFY(w.SelectProfile("", "MPEG-4 Video (*.mp4)"));
    QVERIFY(frame.Player()->Active());
    VideoSurface& surface = *frame.Surface();
    TrackBar& bar = *frame.Track();
    QTRY_VERIFY_WITH_TIMEOUT(surface.HasPicture(), kShowMs);
    // A key moves the bar by one second, from where it stands.
    const auto move = [&](int seconds, bool by_drag) {
      if (by_drag) {
        bar.setSliderDown(true);
        bar.setSliderPosition(seconds);
        bar.setSliderDown(false);
        return;
      }
      while (bar.value() < seconds) QTest::keyClick(&bar, Qt::Key_Right);
      while (bar.value() > seconds) QTest::keyClick(&bar, Qt::Key_Left);
    };
    struct Move {
      int seconds;  // by keys: one key, +1 or -1
      bool by_drag;
    };
    for (const Move m : {Move{3, true}, Move{14, true}, Move{7, true}, Move{1, false}, Move{-1, false}, Move{12, true}}) {
      const int to = m.by_drag ? m.seconds : bar.value() + m.seconds;
      taken.clear();
      move(to, m.by_drag);
      QTRY_COMPARE_WITH_TIMEOUT(ShownNumber(surface), NumberAt(to), kShowMs);
      QCOMPARE(frame.Player()->Position(), static_cast<double>(to));
      QCOMPARE(taken, std::vector<int>{NumberAt(to)});
    }

    // Playing: a seek shows its picture first, and the pictures go on in order from it.
    frame.PlayAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.Player()->Position() > 12.3, kShowMs);
    for (const Move m : {Move{4, true}, Move{15, true}, Move{-1, false}, Move{6, true}, Move{1, false}}) {
      const int to = m.by_drag ? m.seconds : bar.value() + m.seconds;
      taken.clear();
      move(to, m.by_drag);
      QTRY_VERIFY_WITH_TIMEOUT(taken.size() >= 10, kShowMs);
      QCOMPARE(taken.front(), NumberAt(to));
      for (size_t i = 1; i < taken.size(); ++i) QCOMPARE(taken[i], taken[i - 1] + 1);
    }
    frame.PlayAction()->trigger();
    QCOMPARE(frame.Player()->GetState(), TAVPlayer::kPaused);

    // The start at 0:03 and the end at 0:05: the conversion begins with the picture shown at 0:03.
    move(3, true);
    QTRY_COMPARE_WITH_TIMEOUT(ShownNumber(surface), NumberAt(3), kShowMs);
    frame.SetStartAction()->trigger();
    move(5, false);
    frame.SetEndAction()->trigger();
    const auto request = w.GetConversionSettings();
    QCOMPARE(request->ConvertOptions().StartTime(), int64_t{3000000});
    TempDir dir;
    const auto out = dir / "range.mp4";
    TestConversion run;
    run.Input(source).Output(out);
    run.Options().Assign(request->ConvertOptions());
    QVERIFY2(run.Run(), run.Describe().c_str());
    QCOMPARE(NumberOf(PictureAt(out, 0)), NumberAt(3));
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
