/*
 * Drives the calculator core with key codes and checks the control each stroke focuses, along with
 * the display, mode, memory and Ctrl flag it leaves. The two tables build a fresh core for each
 * row, so their rows are independent. The fixture tests keep one core through a whole sequence:
 * KeyDown sets the Ctrl flag, KeyPress runs characters, and KeyUp clears the flag and sends the
 * focus to Command7(0).
 */
#include "calculator/key_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaron {
namespace {

constexpr int kCtrlKey = 17;

double Seconds(const Duration& d) { return DurationToSeconds(d).ToDouble(); }

class KeyTablesTest : public ::testing::Test {
protected:
    // Types a character and releases its key, as the window sees a key stroke;
    // returns the control the character moved the focus to.
    std::string Type(int charCode) {
        // The focus is read before the release, because KeyUp moves it to Command7(0) and the
        // control that the character chose would be lost.
        const std::string focus = ControlIdText(KeyPress(core, charCode));
        EXPECT_EQ(ControlIdText(KeyUp(core)), "Command7(0)");
        return focus;
    }

    // Must stay declared before core: members are initialised in declaration order, and core is
    // constructed from formats.
    StoredFormatChoice formats;
    CalculatorCore core{formats};
};

TEST(ControlIdText, NamesTheControlWithItsIndex) {
    // An empty id prints as "-", which the tables below use for a key that moves no focus.
    EXPECT_EQ(ControlIdText({}), "-");
    EXPECT_EQ(ControlIdText({ControlName::Command4}), "Command4");
    EXPECT_EQ(ControlIdText({ControlName::Command8, 0}), "Command8(0)");
    EXPECT_EQ(ControlIdText({ControlName::Command1, 5}), "Command1(5)");
}

// Each typed character on the display "12": the control it focuses and the
// display it leaves.
struct CharCase {
    int code;
    const char* focus;
    const char* display;
    int mode;
};

class TypedCharacter : public ::testing::TestWithParam<CharCase> {};

TEST_P(TypedCharacter, RunsItsCommand) {
    const CharCase& c = GetParam();
    StoredFormatChoice formats;
    CalculatorCore core(formats);
    core.EnterDigit(1);
    core.EnterDigit(2);
    EXPECT_EQ(ControlIdText(KeyPress(core, c.code)), c.focus);
    EXPECT_EQ(core.DisplayText(), c.display);
    EXPECT_EQ(core.Mode(), c.mode);
}

// The four operators leave their number, 1 to 4, as the mode and rewrite the display in the full
// format, while "%" and "=" with no operator pending rewrite it and keep mode 0. The full stop and
// the colon both append a colon. Code 13 does nothing here, unlike "=".
INSTANTIATE_TEST_SUITE_P(
    KeyPress, TypedCharacter,
    ::testing::Values(
        CharCase{8, "Command5", "1", 0}, CharCase{27, "Command9", "00:00:00", 0},
        CharCase{'.', "Command3", "12:", 0}, CharCase{':', "Command3", "12:", 0},
        CharCase{'+', "Command6(1)", "00:00:12", 1}, CharCase{'-', "Command6(2)", "00:00:12", 2},
        CharCase{'*', "Command6(3)", "00:00:12", 3}, CharCase{'/', "Command6(4)", "00:00:12", 4},
        CharCase{'%', "Command7(1)", "00:00:12", 0}, CharCase{'0', "Command1(0)", "120", 0},
        CharCase{'9', "Command1(9)", "129", 0}, CharCase{'_', "Command2", "-12", 0},
        CharCase{13, "-", "12", 0}, CharCase{' ', "-", "12", 0},
        CharCase{'=', "Command7(0)", "00:00:12", 0}, CharCase{'a', "-", "12", 0},
        CharCase{-1, "-", "12", 0}, CharCase{0x3042, "-", "12", 0}));

// Every other character of the ASCII range, and beyond it, runs nothing and
// moves no focus.
TEST(KeyPress, CharactersOutsideTheTableDoNothing) {
    // The \x1b escape ends at the full stop only because that is no hex digit; a digit or a letter
    // from a to f right after it would become part of the escape.
    const std::string acted = "\b\x1b.:+-*/%0123456789_=";
    for (int code = -1; code <= 0x3000; ++code) {
        // The range test has to come before the cast: 0x130 narrowed to char would become 0x30,
        // the digit 0, and be skipped although it must do nothing.
        if (code >= 0 && code < 0x80 && acted.find(static_cast<char>(code)) != std::string::npos) {
            continue;
        }
        StoredFormatChoice formats;
        CalculatorCore core(formats);
        // Leaves 1 + 2 half entered, with mode 1 pending, so that a character that evaluated,
        // cleared or changed the operator would show up in the checks.
        core.EnterDigit(1);
        core.PressOperator(1);
        core.EnterDigit(2);
        ASSERT_EQ(ControlIdText(KeyPress(core, code)), "-") << code;
        ASSERT_EQ(core.DisplayText(), "2") << code;
        ASSERT_EQ(core.Mode(), 1) << code;
    }
}

// Key down with modifiers on the display "9" and an empty memory.
struct DownCase {
    int code;
    int modifiers;
    const char* focus;
    const char* display;
    double memory;
    bool ctrlDown;
};

class KeyGoingDown : public ::testing::TestWithParam<DownCase> {};

TEST_P(KeyGoingDown, RunsItsCommand) {
    const DownCase& c = GetParam();
    StoredFormatChoice formats;
    CalculatorCore core(formats);
    core.EnterDigit(9);
    EXPECT_EQ(ControlIdText(KeyDown(core, c.code, c.modifiers)), c.focus);
    EXPECT_EQ(core.DisplayText(), c.display);
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), c.memory);
    EXPECT_EQ(core.CtrlDown(), c.ctrlDown);
}

// Modifiers have to match exactly: 80 with Ctrl alone stores 9, but adding Shift or Alt runs
// nothing and leaves CtrlDown false. Code 77 takes the display from the empty memory, giving -9,
// and 82 brings that empty memory to the display as 00:00:00.
INSTANTIATE_TEST_SUITE_P(KeyDown, KeyGoingDown,
                         ::testing::Values(DownCase{46, 0, "Command4", "00:00:00", 0, false},
                                           DownCase{46, kShiftBit, "-", "9", 0, false},
                                           DownCase{46, kAltBit, "-", "9", 0, false},
                                           DownCase{46, kCtrlBit, "-", "9", 0, true},
                                           DownCase{80, 0, "-", "9", 0, false},
                                           DownCase{80, kCtrlBit, "Command8(0)", "9", 9, true},
                                           DownCase{80, kCtrlBit | kShiftBit, "-", "9", 0, false},
                                           DownCase{80, kCtrlBit | kAltBit, "-", "9", 0, false},
                                           DownCase{77, kCtrlBit, "Command8(1)", "9", -9, true},
                                           DownCase{82, kCtrlBit, "Command8(2)", "00:00:00", 0,
                                                    true},
                                           DownCase{67, kCtrlBit, "-", "9", 0, true},
                                           DownCase{110, kCtrlBit, "Command3", "9.", 0, true},
                                           DownCase{110, 0, "-", "9", 0, false},
                                           DownCase{kCtrlKey, kCtrlBit, "-", "9", 0, true}));

TEST_F(KeyTablesTest, CtrlPStoresAndTheReleaseMovesTheFocusToEquals) {
    Type('9');
    EXPECT_EQ(ControlIdText(KeyDown(core, kCtrlKey, kCtrlBit)), "-");
    EXPECT_EQ(ControlIdText(KeyDown(core, 80, kCtrlBit)), "Command8(0)");
    EXPECT_EQ(core.MemoryIndicator(), "M");
    EXPECT_EQ(ControlIdText(KeyUp(core)), "Command7(0)");
    EXPECT_FALSE(core.CtrlDown());
}

// Ctrl+C is the window's Copy shortcut; it must not clear the memory too.
TEST_F(KeyTablesTest, CtrlCKeepsTheMemory) {
    Type('9');
    KeyDown(core, 80, kCtrlBit);
    KeyUp(core);
    EXPECT_EQ(ControlIdText(KeyDown(core, 67, kCtrlBit)), "-");
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), 9);
    EXPECT_EQ(core.MemoryIndicator(), "M");
    EXPECT_EQ(core.DisplayText(), "9");
}

TEST_F(KeyTablesTest, TypedSumEndsWithTheFocusOnEquals) {
    EXPECT_EQ(Type('5'), "Command1(5)");
    EXPECT_EQ(Type('+'), "Command6(1)");
    EXPECT_EQ(Type('3'), "Command1(3)");
    core.Evaluate(0);
    EXPECT_EQ(core.DisplayText(), "00:00:08");
}

// "=" evaluates as Enter does; typed again it repeats the last operation.
TEST_F(KeyTablesTest, TypedEqualsEvaluatesAndRepeats) {
    for (const char c : std::string("1:30+30")) {
        Type(c);
    }
    // The first digit after the operator started a new entry, so only 30 is shown. Evaluating
    // gives 90 + 30 = 120 seconds, and the repeated operation adds 30 again for 150, or 00:02:30.
    EXPECT_EQ(core.DisplayText(), "30");
    EXPECT_EQ(Type('='), "Command7(0)");
    EXPECT_EQ(core.DisplayText(), "00:02:00");
    Type('=');
    EXPECT_EQ(core.DisplayText(), "00:02:30");
}

TEST_F(KeyTablesTest, FullStopAppendsAColonAndCtrlKeypadDecimalAPoint) {
    Type('5');
    Type('.');
    EXPECT_EQ(core.DisplayText(), "5:");
    Type(8);
    KeyDown(core, kCtrlKey, kCtrlBit);
    KeyDown(core, 110, kCtrlBit);
    KeyUp(core);
    EXPECT_EQ(core.DisplayText(), "5.");
}

// The separator button reads CtrlDown: any key release clears it, even while
// Ctrl is still held.
TEST_F(KeyTablesTest, SeparatorClickFollowsTheCtrlKey) {
    Type('5');
    KeyDown(core, kCtrlKey, kCtrlBit);
    core.EnterSeparator();
    EXPECT_EQ(core.DisplayText(), "5.");
    // Only A is released here; its KeyUp clears the flag, and the next separator is a colon again.
    KeyDown(core, 'A', kCtrlBit);
    KeyUp(core);
    core.EnterSeparator();
    EXPECT_EQ(core.DisplayText(), "5.:");
}

TEST_F(KeyTablesTest, UnderscoreTogglesAndPercentEvaluates) {
    Type('4');
    Type('_');
    EXPECT_EQ(core.DisplayText(), "-4");
    Type('+');
    Type('5');
    Type('0');
    EXPECT_EQ(ControlIdText(KeyPress(core, '%')), "Command7(1)");
    // The 50 percent is taken of the -4 on the left, giving the operand -2, and -4 + -2 = -6.
    EXPECT_EQ(core.DisplayText(), "-00:00:06");
    EXPECT_DOUBLE_EQ(Seconds(core.Operand()), -2);
}

}  // namespace
}  // namespace kelvaron
