#pragma once
// The save path's completion: the entries of the folder typed so far. The folder is listed on a
// pool thread, so a slow or hung file system never holds up the window; only folders and regular
// files are offered, by name: nothing is opened or read, and pipes, sockets and devices are left
// out.
#include <QCompleter>
#include <QString>
#include <QStringList>

class QLineEdit;
class QStringListModel;

namespace tidefin::gui {

class PathCompleter : public QCompleter {
  Q_OBJECT
 public:
  // Completes `edit` (and is owned by it).
  explicit PathCompleter(QLineEdit* edit);
  ~PathCompleter() override;

  // The folder whose entries are offered (empty until a listing arrived), and the entries as full
  // paths (folders with a "/" at their end).
  const QString& ListedFolder() const { return listed_; }
  QStringList Entries() const;

 signals:
  void Listed(const QString& folder);

 private:
  void Follow(const QString& text);
  void Take(const QString& folder, const QStringList& entries);

  QLineEdit* edit_;
  QStringListModel* model_;
  QString wanted_;
  QString listed_;
};

}  // namespace tidefin::gui
