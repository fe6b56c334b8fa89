// The language of the captions: Japanese, the language the texts are written
// in, or a translation of them, chosen by the desktop's UI languages.
//
// In: the UI languages in order of preference, as QLocale::uiLanguages()
// gives them ("en-US", "ja", "C" ...). Out: the name of the translation to
// load ("en"), or an empty name for the Japanese texts as written.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

namespace kelvaron::window {

// The first entry of the list that is Japanese, C or POSIX (the texts as
// written) or has a translation built into the program decides. A list that
// names only languages without a translation (German, French ...) gets
// English; an empty list, Japanese.
QString TranslationFor(const QStringList& uiLanguages);

// Installs the named translation (embedded at build time) on the running
// application, in place of one installed before; an empty name removes it.
// False for a name that has no translation: Japanese is shown then.
bool InstallTranslation(const QString& name);

// The translation of the desktop's UI languages, installed.
void InstallDesktopTranslation();

// A display text of the engine (UTF-8) as the window shows it: an error
// display's failure text translated, any other text as it is.
QString ShownDisplayText(std::string_view text);

}  // namespace kelvaron::window
