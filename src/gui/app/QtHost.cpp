#include "app/QtHost.h"

#include <exception>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "tasks/Configuration.h"

namespace tidefin::gui {

namespace {

QWidget* DialogParent() { return QApplication::activeWindow(); }

}  // namespace

QtHost::QtHost() { SetCurrentHost(this); }

QtHost::~QtHost() {
  if (&CurrentHost() == this) SetCurrentHost(nullptr);
}

bool QtHost::IsMainThread() const { return QThread::currentThread() == qApp->thread(); }

void QtHost::RunOnMain(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        ++hand_overs_running_;
        try {
          fn();
        } catch (...) {
          failure = std::current_exception();
        }
        --hand_overs_running_;
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void QtHost::PostToMain(std::function<void()> fn) {
  QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

// Inside a worker's hand-over the worker waits, and the main loop takes up its work again as soon
// as the hand-over returns: handling events there only risks starting a dialog (a shortcut, a
// queued wizard) whose own loop would hold that worker, and every other worker's hand-over queued
// behind it, until the dialog closes.
void QtHost::ProcessMessages() {
  if (hand_overs_running_ > 0) return;
  QCoreApplication::processEvents();
}

void QtHost::RunUntil(const std::function<bool()>& done, int poll_ms) {
  if (done()) return;
  // A nested loop that looks at the condition after every piece of work and on a timer (the
  // condition may change on another thread without any event reaching this one).
  QEventLoop loop;
  QTimer timer;
  timer.setInterval(poll_ms > 0 ? poll_ms : 50);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  timer.start();
  while (!done()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtHost::ShowErrorBox(const std::string& text) {
  const QString t = QString::fromStdString(text);
  RunOnMain([&] { ShowError(t); });
}

void QtHost::ShowWarningBox(const std::string& text) {
  const QString t = QString::fromStdString(text);
  RunOnMain([&] { ShowWarning(t); });
}

void QtHost::ShowInfoBox(const std::string& text) {
  const QString t = QString::fromStdString(text);
  RunOnMain([&] { ShowInfo(t); });
}

bool QtHost::ConfirmBox(const std::string& text) {
  const QString t = QString::fromStdString(text);
  bool answer = false;
  RunOnMain([&] { answer = Confirm(t); });
  return answer;
}

void QtHost::ShowError(const QString& text) { QMessageBox::critical(DialogParent(), tr("Error"), text); }

void QtHost::ShowWarning(const QString& text) { QMessageBox::warning(DialogParent(), tr("Warning"), text); }

void QtHost::ShowInfo(const QString& text) { QMessageBox::information(DialogParent(), tr("Information"), text); }

bool QtHost::Confirm(const QString& text) {
  return QMessageBox::question(DialogParent(), tr("Warning"), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void QtHost::OpenDocument(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtHost::ShowInFolder(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  // The file manager selects the file when it implements the freedesktop interface; otherwise
  // the folder itself is opened (a folder is shown as it is).
  if (info.isFile()) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
  }
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void QtHost::ShutdownComputer() { PowerOffComputer(); }

int QtHost::ProcessorCount() const { return QThread::idealThreadCount() > 0 ? QThread::idealThreadCount() : 1; }

}  // namespace tidefin::gui
