// F6 and Shift+F6 move the keyboard between the calculator and the shown
// history window, both ways, through real key events.
#include "window/window_switch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "both_windows.h"
#include "qt_environment.h"

namespace kelvaron::window {
namespace {

class WindowSwitchTest : public BothWindowsTest {
protected:
    void SetUp() override {
        BothWindowsTest::SetUp();
        calculator_->activateWindow();
        ASSERT_TRUE(HasKeyboard(calculator_->EqualsButton()));
    }

    // The widget has the keyboard focus, its window the keyboard.
    static bool HasKeyboard(QWidget* widget) {
        return QTest::qWaitFor([widget] {
            return QApplication::focusWidget() == widget &&
                   QApplication::activeWindow() == widget->window();
        });
    }
    static void Press(QWidget* window, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), Qt::Key_F6, modifiers);
    }
    QWidget* List() const { return history_->List()->Widget(); }
};

TEST_F(WindowSwitchTest, F6AndShiftF6GoBackAndForth) {
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        Press(calculator_.get(), modifiers);
        EXPECT_TRUE(HasKeyboard(List())) << modifiers;
        Press(history_.get(), modifiers);
        EXPECT_TRUE(HasKeyboard(calculator_->EqualsButton())) << modifiers;
    }
    // The display is untouched by the keys.
    EXPECT_EQ(calculator_->Label1()->text(), QStringLiteral("00:00:00"));
}

TEST_F(WindowSwitchTest, NothingHappensWithoutAWindowToGoTo) {
    history_->SetShown(false);
    Press(calculator_.get());
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), calculator_.get());

    // The calculator disabled for a drop takes no keys.
    history_->SetShown(true);
    history_->activateWindow();
    ASSERT_TRUE(HasKeyboard(List()));
    calculator_->setEnabled(false);
    Press(history_.get());
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), history_.get());
}

}  // namespace
}  // namespace kelvaron::window
