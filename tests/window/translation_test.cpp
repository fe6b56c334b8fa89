// The captions' language: which translation a desktop's UI languages choose,
// both windows in English once it is installed, and the English translation
// complete in the tree.
#include "window/translation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <QXmlStreamReader>

#include "both_windows.h"
#include "qt_environment.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

// A list is the user's languages by preference: the first one that has a
// translation or is Japanese decides; languages without a translation fall
// back on English, and C/POSIX (no language chosen) keep Japanese.
TEST(TranslationFor, TheFirstLanguageWithATranslationOrJapaneseDecides) {
    const struct {
        QStringList uiLanguages;
        QString translation;
    } cases[] = {
        {{QStringLiteral("en-US"), QStringLiteral("en")}, QStringLiteral("en")},
        {{QStringLiteral("en_GB.UTF-8")}, QStringLiteral("en")},
        {{QStringLiteral("EN")}, QStringLiteral("en")},
        {{QStringLiteral("ja-JP"), QStringLiteral("ja")}, QString()},
        {{QStringLiteral("ja"), QStringLiteral("en")}, QString()},  // Japanese first
        {{QStringLiteral("C")}, QString()},
        {{QStringLiteral("POSIX")}, QString()},
        {{QStringLiteral("de-DE"), QStringLiteral("de")}, QStringLiteral("en")},
        {{QStringLiteral("fr-FR"), QStringLiteral("fr-Latn-FR")}, QStringLiteral("en")},
        {{QStringLiteral("de-DE"), QStringLiteral("en-US")}, QStringLiteral("en")},
        {{QStringLiteral("eo"), QStringLiteral("ja")}, QString()},  // Japanese second
        {{QStringLiteral("de"), QStringLiteral("C")}, QString()},
        {{QStringLiteral("C"), QStringLiteral("en")}, QString()},
        {{}, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranslationFor(c.uiLanguages), c.translation)
            << c.uiLanguages.join(u',').toStdString();
    }
}

// Every text a window shows or tells assistive technology.
QStringList TextsOf(QWidget& window) {
    // The order of the texts doesn't matter to the caller, which only looks for Japanese among
    // them. Empty texts may be included for the same reason.
    QStringList texts = {window.windowTitle()};
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // findChildren returns descendants only, so the window is added for its own accessible name
    // and description.
    widgets.push_back(&window);
    for (QWidget* widget : widgets) {
        texts << widget->accessibleName() << widget->accessibleDescription();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            texts << menu->title();
        } else if (auto* view = qobject_cast<QTreeView*>(widget)) {
            // Column captions come from the model rather than from a child widget's text, so they
            // are asked for here.
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                texts << view->model()->headerData(column, Qt::Horizontal).toString();
            }
        }
    }
    // Actions are not widgets, so the loop above misses the menu entries they stand for.
    for (const QAction* action : window.findChildren<QAction*>()) {
        texts << action->text();
    }
    return texts;
}

// Keeps the texts with at least one character from U+3000 to U+9FFF (Japanese punctuation, kana,
// common kanji) or from the full-width and half-width forms. "編集(&E)" is kept and "Edit(&E)" is
// dropped, so an empty result means no such text is left.
QStringList Untranslated(const QStringList& texts) {
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return texts.filter(japanese);
}

// Wraps the base fixture in the English translation: installed before the base SetUp and removed
// after the base TearDown, so both run with it in place.
class EnglishTest : public BothWindowsTest {
protected:
    void SetUp() override {
        // If this fails, SetUp returns before the base part has run; GoogleTest then skips the
        // test body but still calls TearDown.
        ASSERT_TRUE(InstallTranslation(QStringLiteral("en")));
        BothWindowsTest::SetUp();
    }
    void TearDown() override {
        BothWindowsTest::TearDown();
        // The translation outlasts a single test, so it is taken out here to keep later tests in
        // the same process from starting in English.
        InstallTranslation(QString());
    }

    // Looks the menu up by object name, which stays the same in either language. The name must
    // exist, as the result is used unchecked.
    QString Menu(const char* name) {
        return calculator_->menuBar()->findChild<QMenu*>(QString::fromLatin1(name))->title();
    }
    QString StatusLine() {
        // The list view reports selection changes from the event loop, so the bar's text is
        // current only after pending events have run.
        QCoreApplication::processEvents();
        return history_->Bar().Text();
    }
};

// The access key of a caption: the character after its one "&" ("&&" is a
// literal "&"); a null character for none, "?" for more than one.
QChar AccessKey(const QString& caption) {
    QChar key;
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') {
            continue;
        }
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        if (!key.isNull()) {
            return u'?';
        }
        key = caption[i + 1].toLower();
    }
    return key;
}

// In English the key is a letter of the caption's words, as English menus
// mark it, not the Japanese "Word(&W)" after them; in each menu (the menu bar
// too, and the history's pop-up) every item has one and no two share it.
TEST_F(EnglishTest, EveryMenuItemHasItsOwnKeyInsideAWord) {
    QList<QWidget*> menus = {calculator_->menuBar()};
    for (QMenu* menu : calculator_->findChildren<QMenu*>() + history_->findChildren<QMenu*>()) {
        menus.push_back(menu);
    }
    ASSERT_EQ(menus.size(), 5);  // the bar, 編集, 表示, 書式 and the pop-up
    for (QWidget* menu : menus) {
        QString keys;
        for (const QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                continue;
            }
            const QString caption = item->text();
            const QChar key = AccessKey(caption);
            EXPECT_TRUE(key.isLetter()) << caption.toStdString();
            EXPECT_FALSE(caption.contains(u'(')) << caption.toStdString();
            EXPECT_FALSE(keys.contains(key))
                << caption.toStdString() << " in " << menu->objectName().toStdString();
            keys += key;
        }
        EXPECT_FALSE(keys.isEmpty()) << menu->objectName().toStdString();
    }
}

TEST_F(EnglishTest, BothWindowsSpeakEnglish) {
    EXPECT_EQ(Menu("Menu_Edit"), QStringLiteral("&Edit"));
    EXPECT_EQ(Menu("Menu_Visual"), QStringLiteral("&View"));
    EXPECT_EQ(calculator_->Menu_Format_Type(2)->text(), QStringLiteral("&Seconds"));
    EXPECT_EQ(calculator_->Menu_DnDisAdd()->text(), QStringLiteral("&Always Add on Drop"));
    EXPECT_EQ(calculator_->Command({ControlName::Command6, 3})->accessibleName(),
              QStringLiteral("Multiply"));
    EXPECT_EQ(history_->windowTitle(), QStringLiteral("History"));
    const QAbstractItemModel* model = history_->List()->Widget()->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Length"));

    list_.Add()->SetPlayTime(SecondsToDuration(Fixed4::FromRaw(905'000)));
    history_->ListView_AddItem(*list_.Item(0));
    EXPECT_EQ(StatusLine(), QStringLiteral("0 selected (00:00:00)"));
    history_->List()->SelectAllItems();
    EXPECT_EQ(StatusLine(), QStringLiteral("1 selected (00:01:30.5)"));

    // 1 / 0 =: the error display's text too.
    CalculatorCore& core = calculator_->Core();
    core.EnterDigit(1);
    core.PressOperator(4);
    core.EnterDigit(0);
    core.Evaluate(0);
    calculator_->Refresh();
    EXPECT_EQ(calculator_->Label1()->text(), QStringLiteral(" Division by zero."));

    // A name that is not UTF-8 says so in English.
    list_.Add()->SetPath("/m/\xE9t\xE9.wav");
    history_->ListView_AddItem(*list_.Item(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(history_->List()->ItemText(1, 0),
              QStringLiteral("\uFFFDt\uFFFD.wav (invalid encoding)"));

    // A text left out of the translation (or of tr()) would still be Japanese.
    EXPECT_EQ(Untranslated(TextsOf(*calculator_) + TextsOf(*history_)), QStringList());
}

TEST_F(EnglishTest, RemovedTheWindowsAreJapaneseAgain) {
    ASSERT_TRUE(InstallTranslation(QString()));
    EXPECT_FALSE(InstallTranslation(QStringLiteral("de")));  // none: Japanese stays
    Form1 calculator(state_, Twips(15, 15));
    EXPECT_EQ(calculator.menuBar()->findChild<QMenu*>(QStringLiteral("Menu_Edit"))->title(),
              QStringLiteral("編集(&E)"));
    // The error displays as the engine writes them, byte for byte.
    for (const ArithmeticErrorKind kind :
         {ArithmeticErrorKind::Overflow, ArithmeticErrorKind::DivisionByZero}) {
        EXPECT_EQ(ShownDisplayText(ErrorDisplay(kind)).toStdString(), ErrorDisplay(kind));
    }
}

// The .ts in the tree: every message translated, and a caption with an
// access key "(&X)" given one in its translation's words.
TEST(EnglishTranslationFile, EveryMessageIsFinishedAndKeepsAnAccessKey) {
    QFile file(QStringLiteral(KELVARON_TRANSLATIONS_DIR "/kelvaron_en.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    static const QRegularExpression accessKey(QStringLiteral("\\(&.\\)$"));
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            ++messages;
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            const QString translation = xml.readElementText();
            EXPECT_TRUE(type.isEmpty() && !translation.isEmpty()) << source.toStdString();
            if (accessKey.match(source).hasMatch()) {
                EXPECT_TRUE(AccessKey(translation).isLetter()) << translation.toStdString();
                EXPECT_FALSE(translation.contains(QStringLiteral("(&")))
                    << translation.toStdString();
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 0);
}

}  // namespace
}  // namespace kelvaron::window
