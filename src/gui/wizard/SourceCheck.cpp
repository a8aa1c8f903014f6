/*
 * Checks a candidate source file in a fixed order and stops at the first failure: existence,
 * folder, regular file, read permission, then a media probe. Each failure comes back as a
 * SourceCheck whose problem text names the file and the reason, and a file that passes carries the
 * probe's video and audio flags.
 */
#include "wizard/SourceCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <exception>

#include "sources/AVProbe.h"

namespace tidefin::gui {

namespace {

QString Text(const char* source) { return QCoreApplication::translate("SourceCheck", source); }

SourceCheck Problem(const QString& file, const QString& reason) {
  SourceCheck check;
  // The two-argument arg fills %1 and %2 in one pass, so a file name that itself holds %2 is not
  // filled again with the reason.
  check.problem = QCoreApplication::translate("SourceCheck", "打不开 %1：%2").arg(file, reason);
  return check;
}

}  // namespace

SourceCheck CheckSourceFile(const QString& file) {
  const QFileInfo info(file);
  if (!info.exists()) return Problem(file, Text(QT_TRANSLATE_NOOP("SourceCheck", "文件不存在。")));
  if (info.isDir())
    return Problem(file, Text(QT_TRANSLATE_NOOP("SourceCheck", "这是一个文件夹，不是文件。")));
  // Pipes, sockets and devices may block whoever reads them.
  if (!info.isFile())
    return Problem(file, Text(QT_TRANSLATE_NOOP("SourceCheck", "这不是普通文件。")));
  if (!info.isReadable())
    return Problem(file, Text(QT_TRANSLATE_NOOP("SourceCheck", "没有读取这个文件的权限。")));
  SourceCheck check;
  try {
    TAVProbe probe;
    probe.SetFileName(file.toStdString());
    probe.SetActive(true);
    check.has_video = probe.Active() && probe.HasVideo();
    check.has_audio = probe.Active() && probe.HasAudio();
  } catch (const std::exception&) {
    check.has_video = check.has_audio = false;
  }
  if (!check.has_video && !check.has_audio)
    return Problem(file, Text(QT_TRANSLATE_NOOP(
                             "SourceCheck", "不支持的文件格式：其中没有可以转换的视频或音频。")));
  return check;
}

}  // namespace tidefin::gui
