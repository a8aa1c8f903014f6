#pragma once
// One window per user and settings folder: the first start listens on a local socket named after
// the application-data folder; a later start hands its files (or none) to it and ends.
//
// The message is one UTF-8 line per file followed by an empty line; the running window answers
// "ok" once it has the whole message. Activated is always emitted from the event loop, never
// inside the socket's own signals, so that whatever it starts (a modal wizard) may outlive the
// connection.
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tidefin::gui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket name for this user's settings folder.
  static QString ServerName();
  // Hands `files` (may be empty) to a running instance; true when one took them.
  static bool HandOver(const QStringList& files);
  // Starts listening; false when the name cannot be taken.
  bool Listen();

 signals:
  // A later start asked for attention, with the files it was given (empty for none).
  void Activated(const QStringList& files);

 private:
  void Serve(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
};

}  // namespace tidefin::gui
