#pragma once
// One window per user and settings folder: the first start listens on a local socket named after
// the application-data folder; a later start hands its file (or nothing) to it and ends.
#include <QObject>
#include <QString>

class QLocalServer;

namespace tidefin::gui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket name for this user's settings folder.
  static QString ServerName();
  // Hands `file` (may be empty) to a running instance; true when one took it.
  static bool HandOver(const QString& file);
  // Starts listening; false when the name cannot be taken.
  bool Listen();

 signals:
  // A later start asked for attention, with the file it was given (empty for none).
  void Activated(const QString& file);

 private:
  QLocalServer* server_ = nullptr;
};

}  // namespace tidefin::gui
