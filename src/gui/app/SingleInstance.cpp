#include "app/SingleInstance.h"

#include <unistd.h>

#include <memory>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "tasks/Configuration.h"

namespace tidefin::gui {

namespace {
constexpr int kTimeoutMs = 2000;
// A message longer than this is no hand-over of ours: the connection is dropped.
constexpr qint64 kMaxMessage = 1 << 20;
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName() {
  const QByteArray folder = QByteArray::fromStdString(TAVConfiguration::GetAppDataFolder());
  const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12);
  return QString("tidefin-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::HandOver(const QStringList& files) {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  if (!socket.waitForConnected(kTimeoutMs)) return false;
  QByteArray message;
  for (const QString& file : files) message += file.toUtf8() + '\n';
  message += '\n';
  socket.write(message);
  if (!socket.waitForBytesWritten(kTimeoutMs)) return false;
  // The running window answers once it has the whole request.
  socket.waitForReadyRead(kTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(ServerName())) {
    // A socket left by a program that died: nobody answers on it, so it can go.
    QLocalServer::removeServer(ServerName());
    if (!server_->listen(ServerName())) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) Serve(socket);
  });
  return true;
}

void SingleInstance::Serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  auto files = std::make_shared<QStringList>();
  connect(socket, &QLocalSocket::readyRead, this, [this, socket, files] {
    while (socket->canReadLine()) {
      const QString line = QString::fromUtf8(socket->readLine()).trimmed();
      if (!line.isEmpty()) {
        files->append(line);
        continue;
      }
      // The whole request is here: answer, let go of the connection, and pass the files on from
      // the event loop rather than from inside this signal.
      socket->disconnect(this);
      socket->write("ok\n");
      socket->flush();
      const QStringList handed = *files;
      QMetaObject::invokeMethod(this, [this, handed] { emit Activated(handed); }, Qt::QueuedConnection);
      return;
    }
    if (socket->bytesAvailable() > kMaxMessage) socket->abort();
  });
}

}  // namespace tidefin::gui
