// What assistive technology is told about both windows: every control named,
// the buttons by what they do, the history a window.
#include <gtest/gtest.h>

#include <QAccessible>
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
