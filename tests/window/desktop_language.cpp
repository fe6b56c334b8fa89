// The translation that the desktop's UI languages choose, as the program
// reads them from its environment at start (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG). Run by CTest once per environment: exits 0 when the choice is the
// expected one given as the argument (empty for Japanese), else says what was
// chosen and exits 1.
#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

#include "window/translation.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString expected = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QStringList languages = QLocale::system().uiLanguages();
    const QString chosen = kelvaron::window::TranslationFor(languages);
    if (chosen == expected) {
        return 0;
    }
    std::fprintf(stderr, "UI languages %s: chose \"%s\", expected \"%s\"\n",
                 qPrintable(languages.join(u',')), qPrintable(chosen), qPrintable(expected));
    return 1;
}
