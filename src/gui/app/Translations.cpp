#include "app/Translations.h"

#include <memory>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "tasks/PersistentManager.h"

namespace tidefin::gui {

namespace {

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// The core's texts that reach the windows, so that the translation tools list them.
[[maybe_unused]] const char* const kCoreTexts[] = {
    QT_TRANSLATE_NOOP("CoreText", "正在转换"),     QT_TRANSLATE_NOOP("CoreText", "已转换"),
    QT_TRANSLATE_NOOP("CoreText", "文件"),         QT_TRANSLATE_NOOP("CoreText", "大小"),
    QT_TRANSLATE_NOOP("CoreText", "目标"),         QT_TRANSLATE_NOOP("CoreText", "目标大小"),
    QT_TRANSLATE_NOOP("CoreText", "目标输出配置"), QT_TRANSLATE_NOOP("CoreText", "时长"),
    QT_TRANSLATE_NOOP("CoreText", "进度"),         QT_TRANSLATE_NOOP("CoreText", "比特率(kbs)"),
    QT_TRANSLATE_NOOP("CoreText", "剩余时间"),     QT_TRANSLATE_NOOP("CoreText", "已用时间"),
    QT_TRANSLATE_NOOP("CoreText", "日期"),         QT_TRANSLATE_NOOP("CoreText", "running"),
    QT_TRANSLATE_NOOP("CoreText", "paused"),       QT_TRANSLATE_NOOP("CoreText", "interrupted"),
    QT_TRANSLATE_NOOP("CoreText", "finished"),     QT_TRANSLATE_NOOP("CoreText", "error"),
    QT_TRANSLATE_NOOP("CoreText", "waiting"),      QT_TRANSLATE_NOOP("CoreText", "等待"),
};

QString FirstLanguage() {
  // LANGUAGE is a priority list; the locale variables name one locale each.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) continue;
    return value.split(':').first();
  }
  return QLocale::system().name();
}

}  // namespace

bool WantsChinese() { return FirstLanguage().startsWith("zh", Qt::CaseInsensitive); }

bool InstallTranslation(bool chinese) {
  RemoveTranslation();
  if (chinese) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(":/i18n/tidefin_en.qm")) return false;
  QCoreApplication::installTranslator(translator.get());
  Installed() = std::move(translator);
  return true;
}

void RemoveTranslation() {
  if (Installed()) QCoreApplication::removeTranslator(Installed().get());
  Installed().reset();
}

QString CoreText(const std::string& text) {
  return QCoreApplication::translate("CoreText", text.c_str());
}

QString CategoryName(const std::string& name) {
  return name == TPersistentManager::kRootCategoryName ? CoreText(name) : QString::fromStdString(name);
}

}  // namespace tidefin::gui
