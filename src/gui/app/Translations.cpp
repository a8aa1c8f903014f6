#include "app/Translations.h"

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "tasks/PersistentManager.h"

namespace tidefin::gui {

namespace {

QString FirstLanguage() {
  // LANGUAGE is a priority list; the locale variables name one locale each.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) continue;
    return value.split(':').first();
  }
  return QLocale::system().name();
}

// Our own translation and Qt's, in the order installed.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
  static std::vector<std::unique_ptr<QTranslator>> translators;
  return translators;
}

bool Install(std::unique_ptr<QTranslator> translator, bool loaded) {
  if (!loaded) return false;
  QCoreApplication::installTranslator(translator.get());
  Installed().push_back(std::move(translator));
  return true;
}

// Qt's own texts (file dialog, standard buttons, context menus) in the chosen Chinese, from the
// translations the system ships with Qt.
bool InstallQtChinese() {
  const QLocale locale(FirstLanguage().section('.', 0, 0));
  const QLocale chinese = locale.language() == QLocale::Chinese ? locale : QLocale(QLocale::Chinese, QLocale::China);
  auto translator = std::make_unique<QTranslator>();
  const bool loaded =
      translator->load(chinese, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  return Install(std::move(translator), loaded);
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
    // The catalogue's profile categories and the profile names that are not English.
    QT_TRANSLATE_NOOP("CoreText", "视频"),         QT_TRANSLATE_NOOP("CoreText", "音频"),
    QT_TRANSLATE_NOOP("CoreText", "手机3GP- 单声道Mono (*.3gp)"),
    QT_TRANSLATE_NOOP("CoreText", "手机3GP - 双声道Stereo(*.3gp)"),
    QT_TRANSLATE_NOOP("CoreText", "手机3GP - 单声道Mono (*.3g2)"),
    QT_TRANSLATE_NOOP("CoreText", "手机3GP - 双声道Stereo (*.3g2)"),
};


}  // namespace

bool WantsChinese() { return FirstLanguage().startsWith("zh", Qt::CaseInsensitive); }

bool InstallTranslation(bool chinese) {
  RemoveTranslation();
  if (chinese) {
    InstallQtChinese();
    return false;
  }
  auto translator = std::make_unique<QTranslator>();
  const bool loaded = translator->load(":/i18n/tidefin_en.qm");
  return Install(std::move(translator), loaded);
}

void RemoveTranslation() {
  for (const auto& translator : Installed()) QCoreApplication::removeTranslator(translator.get());
  Installed().clear();
}

QString CoreText(const std::string& text) {
  return QCoreApplication::translate("CoreText", text.c_str());
}

QString CategoryName(const std::string& name) {
  return name == TPersistentManager::kRootCategoryName ? CoreText(name) : QString::fromStdString(name);
}

}  // namespace tidefin::gui
