#pragma once
// The interface speaks Chinese (the texts in the code) or English (the shipped translation). The
// language follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG as usual: Chinese for zh locales,
// English for every other one.
#include <QString>

class QCoreApplication;

namespace tidefin::gui {

// True when the environment asks for a Chinese interface.
bool WantsChinese();
// Installs the English translation unless `chinese`; returns whether a translation is in place.
bool InstallTranslation(bool chinese);
// Removes an installed translation (the screenshot tool switches languages).
void RemoveTranslation();
// A text of the core (column captions, status names) in the interface's language.
QString CoreText(const std::string& text);
// A category's name as shown: the root category's stored name is the core's own text and is
// translated; names the user gave are shown as they are.
QString CategoryName(const std::string& name);

}  // namespace tidefin::gui
