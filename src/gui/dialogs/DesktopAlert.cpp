#include "dialogs/DesktopAlert.h"

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "host/Host.h"

namespace tidefin::gui {

namespace {

QList<DesktopAlert*>& Alerts() {
  static QList<DesktopAlert*> alerts;
  return alerts;
}

constexpr int kGap = 8;
constexpr int kFadeMs = 400;

// What an alert must keep clear of. It never covers another alert or a button of a visible
// modal window (a click meant for "放弃" must not land on an alert); it covers the rest of such a
// window only where the screen has no other room, as little of it as it can.
struct Occupied {
  QList<QRect> never;
  QList<QRect> rather_not;

  explicit Occupied(const QWidget* alert) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == alert || !w->isVisible()) continue;
      if (qobject_cast<DesktopAlert*>(w)) never << Padded(w->frameGeometry());
      if (!w->isModal()) continue;
      rather_not << Padded(w->frameGeometry());
      for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible()) never << Padded(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()));
    }
  }
  static QRect Padded(const QRect& r) { return r.adjusted(-kGap, -kGap, kGap, kGap); }
  bool Allows(const QRect& place) const {
    return std::none_of(never.begin(), never.end(), [&](const QRect& r) { return r.intersects(place); });
  }
  // How much of the modal windows the place would cover.
  qint64 Cover(const QRect& place) const {
    qint64 area = 0;
    for (const QRect& r : rather_not) {
      const QRect common = r.intersected(place);
      if (!common.isEmpty()) area += qint64(common.width()) * common.height();
    }
    return area;
  }
};

// A path that a word-wrapping label may break after each folder separator (a zero-width space
// follows each one), so that a long path wraps inside the alert instead of running off its edge.
QString Breakable(QString path) { return path.replace('/', QStringLiteral("/\u200B")); }

}  // namespace

DesktopAlert::DesktopAlert(const QString& file, Host& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      file_(file),
      host_(host),
      message_(new QLabel(this)),
      folder_(new QPushButton(tr("Folder"), this)),
      close_(new QPushButton(tr("Close"), this)),
      display_(new QTimer(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);
  setWindowTitle(tr("转换完成"));

  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
  icon->setGeometry(10, 10, 32, 32);
  auto* header = new QLabel(tr("转换完成"), this);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  header->setGeometry(50, 10, kWidth - 60, 24);

  message_->setText(tr("%1 点我打开文件目录.").arg(Breakable(file)));
  message_->setToolTip(file);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setCursor(Qt::PointingHandCursor);
  message_->setGeometry(50, 38, kWidth - 60, 70);
  message_->installEventFilter(this);

  folder_->setGeometry(105, kHeight - 23 - 10, 60, 23);
  close_->setGeometry(195, kHeight - 23 - 10, 60, 23);
  connect(folder_, &QPushButton::clicked, this, &DesktopAlert::OpenFolder);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  display_->setSingleShot(true);
  display_->setInterval(kDisplayMs);
  connect(display_, &QTimer::timeout, this, &DesktopAlert::FadeOut);
  Alerts().append(this);
}

DesktopAlert::~DesktopAlert() { Alerts().removeAll(this); }

QList<DesktopAlert*> DesktopAlert::OpenAlerts() { return Alerts(); }

DesktopAlert* DesktopAlert::ShowAlert(const QString& file, Host& host) {
  auto* alert = new DesktopAlert(file, host);
  alert->Place();
  alert->setWindowOpacity(0.0);
  alert->show();
  auto* fade_in = new QPropertyAnimation(alert, "windowOpacity", alert);
  fade_in->setDuration(kFadeMs);
  fade_in->setStartValue(0.0);
  fade_in->setEndValue(1.0);
  fade_in->start(QAbstractAnimation::DeleteWhenStopped);
  alert->display_->start();
  return alert;
}

void DesktopAlert::Place() {
  QScreen* screen = QApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const Occupied taken(this);
  // Columns from the right, each filled from the bottom up: the first place that is free, else the
  // allowed place that covers the least of a modal window.
  std::optional<QRect> best;
  qint64 best_cover = 0;
  for (int right = area.right() - kGap; right - kWidth + 1 >= area.left(); right -= kWidth + kGap) {
    for (int bottom = area.bottom() - kGap; bottom - kHeight + 1 >= area.top(); bottom -= kHeight + kGap) {
      const QRect place(right - kWidth + 1, bottom - kHeight + 1, kWidth, kHeight);
      if (!taken.Allows(place)) continue;
      const qint64 cover = taken.Cover(place);
      if (cover == 0) {
        move(place.topLeft());
        return;
      }
      if (!best || cover < best_cover) {
        best = place;
        best_cover = cover;
      }
    }
  }
  if (best) {
    move(best->topLeft());
    return;
  }
  // A screen full of alerts: the bottom right corner again.
  move(area.right() - kGap - kWidth + 1, area.bottom() - kGap - kHeight + 1);
}

void DesktopAlert::KeepClearOf(const QWidget* window) {
  if (!window || !window->isVisible()) return;
  for (DesktopAlert* alert : Alerts())
    if (alert->isVisible() && alert->frameGeometry().intersects(window->frameGeometry())) alert->Place();
}

void DesktopAlert::FadeOut() {
  if (fade_) return;
  fade_ = new QPropertyAnimation(this, "windowOpacity", this);
  fade_->setDuration(kFadeMs);
  fade_->setStartValue(windowOpacity());
  fade_->setEndValue(0.0);
  connect(fade_, &QPropertyAnimation::finished, this, &QWidget::close);
  fade_->start();
}

void DesktopAlert::OpenFolder() {
  if (QFileInfo::exists(file_))
    host_.ShowInFolder(file_.toStdString());
  else
    host_.ShowErrorBox(tr("%1 does not exists.").arg(file_).toStdString());
}

bool DesktopAlert::eventFilter(QObject* watched, QEvent* event) {
  if (watched == message_ && event->type() == QEvent::MouseButtonRelease) {
    OpenFolder();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void DesktopAlert::mousePressEvent(QMouseEvent* event) {
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void DesktopAlert::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    move(event->globalPosition().toPoint() - drag_offset_);
  }
}

void DesktopAlert::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tidefin::gui
