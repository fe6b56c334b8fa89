// What assistive technology is told about both windows: every control named,
// the buttons by what they do, the history a window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include "both_windows.h"
#include "qt_environment.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

class AccessibilityTest : public BothWindowsTest {
protected:
    // The name a screen reader reads, as Qt's accessibility bridge gives it.
    static QString AccessibleName(QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
    }
};

TEST_F(AccessibilityTest, EveryControlIsNamedAndTheButtonsSayWhatTheyDo) {
    QList<QWidget*> controls = {calculator_->Picture1(0), calculator_->Picture1(1),
                                history_->List()->Widget(), history_->Bar().Widget()};
    const QList<QPushButton*> buttons = calculator_->ClientArea()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 25);
    for (QPushButton* button : buttons) {
        controls.push_back(button);
        const bool digit = button->text().size() == 1 && button->text()[0].isDigit();
        // A digit is its caption; every other button says more than "*" or "Back".
        EXPECT_EQ(AccessibleName(button) == button->text(), digit)
            << button->objectName().toStdString() << " " << AccessibleName(button).toStdString();
    }
    for (QWidget* control : controls) {
        EXPECT_FALSE(AccessibleName(control).trimmed().isEmpty())
            << control->objectName().toStdString();
    }
    EXPECT_EQ(AccessibleName(calculator_->Command({ControlName::Command6, 4})),
              QStringLiteral("除算"));
    EXPECT_FALSE(
        calculator_->Command({ControlName::Command3, -1})->accessibleDescription().isEmpty());
    // The status part reads as the line it shows.
    EXPECT_EQ(AccessibleName(history_->Bar().Widget()->findChild<QLabel*>()),
              history_->Bar().Text());
}

// Roles that screen readers present as a filler or as an unknown object.
bool Unpresentable(const QAccessibleInterface& object) {
    switch (object.role()) {
        case QAccessible::Client:  // a filler: only as a container of others
            return object.childCount() == 0;
        case QAccessible::NoRole:
        case QAccessible::Grip:
        case QAccessible::Sound:
        case QAccessible::Cursor:
        case QAccessible::Caret:
        case QAccessible::Indicator:
        case QAccessible::Clock:
        case QAccessible::UserRole:
            return true;
        default:
            return false;
    }
}

void FindUnpresentable(QAccessibleInterface* object, QStringList& found) {
    if (object == nullptr) {
        return;
    }
    if (Unpresentable(*object)) {
        const QObject* of = object->object();
        found << (of != nullptr
                      ? QString::fromLatin1(of->metaObject()->className()) + u' ' + of->objectName()
                      : QStringLiteral("?"));
    }
    for (int i = 0; i < object->childCount(); ++i) {
        FindUnpresentable(object->child(i), found);
    }
}

// Neither window holds an unnamed filler or an object of unknown role: the
// lines between the button groups are separators, the status bar's size
// grip, there for the mouse, is left out.
TEST_F(AccessibilityTest, NoFillerOrUnknownObjectRemains) {
    QStringList found;
    FindUnpresentable(QAccessible::queryAccessibleInterface(calculator_.get()), found);
    FindUnpresentable(QAccessible::queryAccessibleInterface(history_.get()), found);
    EXPECT_EQ(found.join(QStringLiteral(", ")).toStdString(), "");
    for (int i = 0; i < 4; ++i) {
        QWidget* line =
            calculator_->ClientArea()->findChild<QWidget*>(QStringLiteral("Line1(%1)").arg(i));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->role(), QAccessible::Separator);
    }
    // What is left out is only not listed: the status bar still lists its part.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(history_->Bar().Widget());
    ASSERT_EQ(bar->childCount(), 1);
    EXPECT_EQ(bar->child(0)->text(QAccessible::Name), history_->Bar().Text());
    EXPECT_EQ(bar->indexOfChild(bar->child(0)), 0);
}

// Counts the focus changes of the whole application: Qt tells assistive
// technology of each (a screen reader reads the newly focused control).
class FocusChanges final : public QObject {
public:
    FocusChanges() { QCoreApplication::instance()->installEventFilter(this); }
    ~FocusChanges() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            changes << watched->objectName();
        }
        return false;
    }
};

// Typing "12+3=" moves the focus nowhere (a screen reader would read two
// buttons per key); what changes is the display, which tells its text as its
// name.
TEST_F(AccessibilityTest, TypedKeysChangeTheDisplayNotTheFocus) {
    calculator_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return QApplication::focusWidget() == calculator_->EqualsButton(); }));
    QLabel* display = calculator_->Label1();
    // Qt tells a label's new text as a change of its name unless the label
    // has a name of its own.
    ASSERT_TRUE(display->accessibleName().isEmpty());
    FocusChanges focus;
    for (const char key : std::string("12+3=")) {
        QTest::keyClick(calculator_->windowHandle(), key);
        EXPECT_EQ(AccessibleName(display), display->text());
    }
    EXPECT_EQ(display->text(), QStringLiteral("00:00:15"));
    EXPECT_EQ(focus.changes.join(QStringLiteral(", ")).toStdString(), "");
}

TEST_F(AccessibilityTest, TheHistoryIsAWindowNamedByItsTitle) {
    for (QWidget* window :
         {static_cast<QWidget*>(history_.get()), static_cast<QWidget*>(calculator_.get())}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Window) << window->objectName().toStdString();
        EXPECT_EQ(accessible->text(QAccessible::Name), window->windowTitle());
    }
    // Its list is among its children.
    QAccessibleInterface* history = QAccessible::queryAccessibleInterface(history_.get());
    bool listFound = false;
    for (int i = 0; i < history->childCount(); ++i) {
        listFound = listFound || history->child(i)->object() == history_->List()->Widget();
    }
    EXPECT_TRUE(listFound);
}

}  // namespace
}  // namespace kelvaron::window
