#include "wizard/PathCompleter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>
#include <QThreadPool>

namespace tidefin::gui {

namespace {

// More than anyone scrolls through; a huge folder is offered in part.
constexpr int kMaxEntries = 5000;

// Runs on a pool thread: names and kinds only (what listing a folder gives), no file is opened.
QStringList ListFolder(const QString& folder) {
  QStringList entries;
  const QDir dir(folder);
  // Without QDir::System, pipes, sockets and devices are not listed; the check below also drops
  // links that lead to them.
  const QFileInfoList infos = dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot,
                                                QDir::Name | QDir::DirsFirst);
  for (const QFileInfo& info : infos) {
    if (entries.size() >= kMaxEntries) break;
    if (info.isDir())
      entries << folder + info.fileName() + '/';
    else if (info.isFile())
      entries << folder + info.fileName();
  }
  return entries;
}

}  // namespace

PathCompleter::PathCompleter(QLineEdit* edit)
    : QCompleter(edit), edit_(edit), model_(new QStringListModel(this)) {
  setModel(model_);
  setCaseSensitivity(Qt::CaseSensitive);
  setCompletionMode(QCompleter::PopupCompletion);
  edit_->setCompleter(this);
  connect(edit_, &QLineEdit::textEdited, this, &PathCompleter::Follow);
}

PathCompleter::~PathCompleter() = default;

QStringList PathCompleter::Entries() const { return model_->stringList(); }

void PathCompleter::Follow(const QString& text) {
  const int slash = text.lastIndexOf('/');
  if (slash < 0) return;
  const QString folder = text.left(slash + 1);
  if (folder == wanted_) return;
  wanted_ = folder;
  const QPointer<PathCompleter> self(this);
  QThreadPool::globalInstance()->start([self, folder] {
    const QStringList entries = ListFolder(folder);
    // Back on the main thread, to a completer that may be gone by then.
    QMetaObject::invokeMethod(
        qApp,
        [self, folder, entries] {
          if (self) self->Take(folder, entries);
        },
        Qt::QueuedConnection);
  });
}

void PathCompleter::Take(const QString& folder, const QStringList& entries) {
  if (folder != wanted_) return;  // the user has moved on to another folder
  model_->setStringList(entries);
  listed_ = folder;
  emit Listed(folder);
  if (edit_->hasFocus() && edit_->text().startsWith(folder)) {
    setCompletionPrefix(edit_->text());
    complete();
  }
}

}  // namespace tidefin::gui
