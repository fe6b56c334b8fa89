#include "window/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "duration/duration_text.h"

namespace kelvaron::window {
namespace {

// The language part of a UI language name ("en" of "en-US", "en_GB" or "EN").
QString LanguageOf(const QString& uiLanguage) {
    // Stops at the first character that is not a letter: "zh_TW" gives "zh", "C" gives "c", and an
    // empty name stays empty.
    qsizetype end = 0;
    while (end < uiLanguage.size() && uiLanguage[end].isLetter()) {
        ++end;
    }
    return uiLanguage.left(end).toLower();
}

// The failure texts of the engine's error displays, to be translated.
struct FailureText {
    ArithmeticErrorKind kind;
    const char* text;
};
// The macro only marks the texts for extraction; the lookup happens in ShownDisplayText, whose
// context string must match the one here.
constexpr FailureText kFailureTexts[] = {
    {ArithmeticErrorKind::Overflow,
     QT_TRANSLATE_NOOP("kelvaron::ArithmeticError", "オーバーフローしました。")},
    {ArithmeticErrorKind::DivisionByZero,
     QT_TRANSLATE_NOOP("kelvaron::ArithmeticError", "0 で除算しました。")},
};

// The translations built into the program (src/window/CMakeLists.txt).
QString TranslationFile(const QString& language) {
    return QStringLiteral(":/translations/kelvaron_") + language + QStringLiteral(".qm");
}

// The translation for a language that has none of its own.
constexpr char kFallback[] = "en";

// The QPointer turns null when the application deletes its child translator, so a later install
// cannot delete it twice.
QPointer<QTranslator>& Installed() {
    static QPointer<QTranslator> translator;
    return translator;
}

}  // namespace

QString TranslationFor(const QStringList& uiLanguages) {
    bool languageNamed = false;
    for (const QString& uiLanguage : uiLanguages) {
        const QString language = LanguageOf(uiLanguage);
        // "C" and "POSIX" choose no language: the texts as written.
        if (language == u"ja" || language == u"c" || language == u"posix") {
            return {};
        }
        if (language.isEmpty()) {
            continue;
        }
        if (QFile::exists(TranslationFile(language))) {
            return language;
        }
        languageNamed = true;  // no translation of its own: a later entry may have one
    }
    // A language without a translation reads English more readily than
    // Japanese.
    if (languageNamed && QFile::exists(TranslationFile(QString::fromLatin1(kFallback)))) {
        return QString::fromLatin1(kFallback);
    }
    return {};
}

bool InstallTranslation(const QString& name) {
    QCoreApplication* app = QCoreApplication::instance();
    // The old translator goes before the new one is loaded, so a failed load leaves the source
    // texts showing.
    if (QTranslator* old = Installed(); old != nullptr) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    if (name.isEmpty() || app == nullptr) {
        return name.isEmpty();
    }
    // Owned by the application, so that it goes with it.
    auto* translator = new QTranslator(app);
    if (!translator->load(TranslationFile(name))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    Installed() = translator;
    return true;
}

void InstallDesktopTranslation() {
    InstallTranslation(TranslationFor(QLocale::system().uiLanguages()));
}

QString ShownDisplayText(std::string_view text) {
    if (IsErrorDisplay(text)) {
        for (const FailureText& failure : kFailureTexts) {
            if (text == ErrorDisplay(failure.kind)) {
                // The leading space stays outside the translated text. Without a matching
                // translation, translate() returns the Japanese source.
                return u' ' +
                       QCoreApplication::translate("kelvaron::ArithmeticError", failure.text);
            }
        }
    }
    // A string_view need not end in a NUL, so the size is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvaron::window
