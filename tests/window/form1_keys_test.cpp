// The calculator's keys through real Qt events on the offscreen platform:
// the key tables, the buttons they show pressed, the focus on "=", the Ctrl
// key and the menu bar's hold on the keyboard.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "form1_fixture.h"
#include "qt_environment.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

// A key shows its button pressed until it is released; the keyboard focus
// stays on "=" throughout.
TEST_F(Form1Test, KeysRunTheTablesAndFocusStaysOnEquals) {
    EXPECT_EQ(Focus(), Equals());
    const struct {
        Qt::Key key;
        QPushButton* whileHeld;
    } steps[] = {{Qt::Key_5, Button(ControlName::Command1, 5)},
                 {Qt::Key_Plus, Button(ControlName::Command6, 1)},
                 {Qt::Key_3, Button(ControlName::Command1, 3)}};
    for (const auto& step : steps) {
        QTest::keyPress(Window(), step.key);
        EXPECT_EQ(Pressed(), step.whileHeld) << step.key;
        EXPECT_EQ(Focus(), Equals()) << step.key;
        QTest::keyRelease(Window(), step.key);
        EXPECT_EQ(Pressed(), nullptr) << step.key;
        EXPECT_EQ(Focus(), Equals()) << step.key;
    }
    EXPECT_EQ(Display(), "3");
    QTest::keyClick(Window(), Qt::Key_Return);  // presses the focused "="
    EXPECT_EQ(Display(), "00:00:08");
    QTest::keyClick(Window(), Qt::Key_Escape);
    Type("4*2");
    QTest::keyClick(Window(), Qt::Key_Space);
    EXPECT_EQ(Display(), "00:00:08");
    EXPECT_EQ(Focus(), Equals());
}

// "=" of the main keyboard and of a keypad that has one (Qt::Key_Equal with
// the keypad flag) evaluate as Enter does, once per key, and the focus
// returns to "=".
TEST_F(Form1Test, EqualsKeyEvaluatesAsEnterDoes) {
    Type("1:30+30=");
    EXPECT_EQ(Display(), "00:02:00");
    EXPECT_EQ(Focus(), Equals());
    QTest::keyPress(Window(), Qt::Key_Equal, Qt::KeypadModifier);
    EXPECT_EQ(Display(), "00:02:30");
    EXPECT_EQ(Focus(), Equals());
    QTest::keyRelease(Window(), Qt::Key_Equal, Qt::KeypadModifier);
    QTest::keyClick(Window(), Qt::Key_Escape);
    Type("1+2");
    QTest::keyClick(Window(), Qt::Key_Return);
    EXPECT_EQ(Display(), "00:00:03");
    QTest::keyClick(Window(), Qt::Key_Escape);
    Type("1+2=");
    EXPECT_EQ(Display(), "00:00:03");
}

TEST_F(Form1Test, EachKeyPressRunsTheTablesOnce) {
    Type("12");
    EXPECT_EQ(Display(), "12");
    // A held key: Qt reports auto-repeated presses with releases between
    // them; each press types once, and only the real release is a key up.
    QWidget* target = Focus();
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"), repeat);
        QApplication::sendEvent(Focus() != nullptr ? Focus() : target, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 2; ++i) {
        send(QEvent::KeyRelease, true);
        EXPECT_EQ(Pressed(), Button(ControlName::Command1, 7));
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
    EXPECT_EQ(Display(), "12777");
    EXPECT_EQ(Focus(), Equals());
}

TEST_F(Form1Test, KeysShowTheirButtonPressedUntilReleased) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ControlId held;
    } cases[] = {
        {Qt::Key_Delete, Qt::NoModifier, Id(ControlName::Command4)},
        {Qt::Key_P, Qt::ControlModifier, Id(ControlName::Command8, 0)},
        {Qt::Key_R, Qt::ControlModifier, Id(ControlName::Command8, 2)},
        {Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, Id(ControlName::Command3)},
        {Qt::Key_Percent, Qt::NoModifier, Id(ControlName::Command7, 1)},
        {Qt::Key_Underscore, Qt::NoModifier, Id(ControlName::Command2)},
        {Qt::Key_Escape, Qt::NoModifier, Id(ControlName::Command9)},
        {Qt::Key_Backspace, Qt::NoModifier, Id(ControlName::Command5)},
        {Qt::Key_Asterisk, Qt::NoModifier, Id(ControlName::Command6, 3)},
        {Qt::Key_Colon, Qt::NoModifier, Id(ControlName::Command3)},
    };
    for (const auto& c : cases) {
        QTest::keyPress(Window(), c.key, c.modifiers);
        EXPECT_EQ(Pressed(), form_->Command(c.held)) << ControlIdText(c.held);
        QTest::keyRelease(Window(), c.key, c.modifiers);
        EXPECT_EQ(Pressed(), nullptr) << ControlIdText(c.held);
        EXPECT_EQ(Focus(), Equals()) << ControlIdText(c.held);
    }
    // Keys outside the tables, and Shift or Alt with a table key, press nothing.
    QTest::keyPress(Window(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Pressed(), nullptr);
    QTest::keyRelease(Window(), Qt::Key_Delete, Qt::ShiftModifier);

    // A key released elsewhere (the window left while it was held) leaves no
    // button down.
    QTest::keyPress(Window(), Qt::Key_7);
    ASSERT_EQ(Pressed(), Button(ControlName::Command1, 7));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(Pressed(), nullptr);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyPress(Window(), Qt::Key_8);
    ASSERT_EQ(Pressed(), Button(ControlName::Command1, 8));
    form_->setEnabled(false);  // as a drop does
    EXPECT_EQ(Pressed(), nullptr);
}

TEST_F(Form1Test, SeparatorKeysAndTheCtrlKey) {
    Type("5.");
    EXPECT_EQ(Display(), "5:");
    QTest::keyClick(Window(), Qt::Key_Escape);
    Type("5");
    QTest::keyClick(Window(), Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(Display(), "5.");

    // The Ctrl key's own key down sets CtrlDown, whatever modifier state the
    // platform reports with it: a click on ": | ." then appends ".".
    QTest::keyClick(Window(), Qt::Key_Escape);
    Type("5");
    QTest::keyPress(Window(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(form_->Core().CtrlDown());
    ClickButton(Button(ControlName::Command3));
    EXPECT_EQ(Display(), "5.");
    EXPECT_EQ(Focus(), Equals());
    QTest::keyRelease(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(form_->Core().CtrlDown());
    ClickButton(Button(ControlName::Command3));
    EXPECT_EQ(Display(), "5.:");
}

// A menu closed with Escape, or a tap of Alt, leaves the menu bar with the
// keyboard and no menu open (the style draws no mark for it). Keys of the
// tables still reach the calculator; Escape only leaves the menu bar.
TEST_F(Form1Test, KeysReachTheCalculatorWhileTheMenuBarHoldsTheKeyboard) {
    auto menuBarHoldsKeys = [this] { return Focus() == form_->menuBar(); };
    Type("4");

    QTest::keyClick(Window(), Qt::Key_E, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_TRUE(menuBarHoldsKeys());
    QTest::keyPress(Window(), Qt::Key_5);
    EXPECT_EQ(Pressed(), Button(ControlName::Command1, 5));
    EXPECT_EQ(Focus(), Equals());  // the menu bar let go
    QTest::keyRelease(Window(), Qt::Key_5);
    EXPECT_EQ(Display(), "45");
    EXPECT_EQ(Focus(), Equals());

    // The menu bar keeps its own keys: Escape leaves it without clearing the
    // display, the arrows move along it, the access keys open their menus.
    QTest::keyClick(Window(), Qt::Key_V, Qt::AltModifier);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(menuBarHoldsKeys());
    QTest::keyClick(Window(), Qt::Key_Left);
    EXPECT_TRUE(menuBarHoldsKeys());
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_EQ(Focus(), Equals());
    EXPECT_EQ(Display(), "45");

    // A tap of Alt alone.
    QTest::keyPress(Window(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(Window(), Qt::Key_Alt);
    ASSERT_TRUE(menuBarHoldsKeys());
    // Its key releases still clear CtrlDown: a click on ": | ." later appends
    // ":", not ".".
    QTest::keyPress(Window(), Qt::Key_Control);
    EXPECT_TRUE(form_->Core().CtrlDown());
    QTest::keyRelease(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(form_->Core().CtrlDown());
    EXPECT_TRUE(menuBarHoldsKeys());
    Type("+1");
    EXPECT_EQ(Focus(), Equals());
    QTest::keyClick(Window(), Qt::Key_Return);
    EXPECT_EQ(Display(), "00:00:46");
}

TEST_F(Form1Test, CtrlPStoresTheDisplayInMemory) {
    Type("9");
    QTest::keyPress(Window(), Qt::Key_Control);
    QTest::keyPress(Window(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(form_->Label2()->text(), QStringLiteral("M"));
    EXPECT_EQ(Pressed(), Button(ControlName::Command8, 0));
    QTest::keyRelease(Window(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(Focus(), Equals());
    QTest::keyRelease(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(DurationToSeconds(form_->Core().Memory()), Fixed4::FromInt16(9));
}

}  // namespace
}  // namespace kelvaron::window
