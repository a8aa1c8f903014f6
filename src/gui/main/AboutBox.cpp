/*
 * Shows the program's icon, its name with TIDEFIN_VERSION in an enlarged bold title, and a wrapped
 * line that lists each media library's version followed by the Qt runtime version. The OK button
 * closes it.
 */
#include "main/AboutBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "media/AvLib.h"

namespace tidefin::gui {

namespace {

// "libavcodec 59.37.100, libavformat ..." as the libraries report themselves.
QString LibraryVersions() {
  QStringList parts;
  for (const AVLibInfo& lib : AVLibraries()) {
    const QString file = QString::fromStdString(lib.file);
    // section('.', 0, 0) keeps the file name up to its first dot, so "libavcodec.so.59" becomes
    // "libavcodec". When `runtime` tests false, the version the program was built against is shown
    // instead.
    parts << QString("%1 %2").arg(file.section('.', 0, 0), QString::fromStdString(VersionText(lib.runtime ? lib.runtime : lib.built)));
  }
  return parts.join(", ");
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("About..."));
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(":/icons/tidefin.svg").pixmap(64, 64));
  auto* title = new QLabel(tr("Tidefin免费视频转换器 %1").arg(TIDEFIN_VERSION), this);
  QFont font = title->font();
  // 1.3 times the label's default point size; a 9 pt font becomes 11.7 pt.
  font.setPointSizeF(font.pointSizeF() * 1.3);
  font.setBold(true);
  title->setFont(font);
  auto* libraries =
      new QLabel(tr("媒体库: %1; Qt %2").arg(LibraryVersions(), QString::fromLatin1(qVersion())), this);
  libraries->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(libraries);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

}  // namespace tidefin::gui
