#include "dialogs/DesktopAlert.h"

#include <algorithm>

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

// What an alert must not cover: the other alerts on screen and the visible modal windows.
QList<QRect> Occupied(const QWidget* alert) {
  QList<QRect> taken;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == alert || !w->isVisible()) continue;
    if (w->isModal() || qobject_cast<DesktopAlert*>(w)) taken << w->frameGeometry().adjusted(-kGap, -kGap, kGap, kGap);
  }
  return taken;
}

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
  const QList<QRect> taken = Occupied(this);
  // Columns from the right, each filled from the bottom up: the first free place.
  for (int right = area.right() - kGap; right - kWidth + 1 >= area.left(); right -= kWidth + kGap) {
    for (int bottom = area.bottom() - kGap; bottom - kHeight + 1 >= area.top(); bottom -= kHeight + kGap) {
      const QRect place(right - kWidth + 1, bottom - kHeight + 1, kWidth, kHeight);
      if (std::none_of(taken.begin(), taken.end(), [&](const QRect& r) { return r.intersects(place); })) {
        move(place.topLeft());
        return;
      }
    }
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
