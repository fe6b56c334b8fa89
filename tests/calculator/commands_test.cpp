/*
 * Checks that clicking a control through RunControl has the intended effect on a CalculatorCore,
 * and that the engine command table agrees with it. ControlClick brings a fresh core to "12 + 34"
 * with 9 in memory, clicks one control and compares display, mode and memory. When the case names
 * a command, it then looks that up with FindEngineCommand and checks that it points to the same
 * control.
 */
#include "calculator/commands.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaron {
namespace {

// Sits in the unnamed namespace, so it does not clash with the helper of the same name in the
// other test source.
double Seconds(const Duration& d) { return DurationToSeconds(d).ToDouble(); }

// One control clicked on "12 + 34" with 9 in memory, the engine command of
// that name, and the state the click leaves.
struct ControlCase {
    ControlId control;
    // A null here skips the lookup; the click itself is still checked.
    const char* command;  // nullptr: no engine command runs it
    std::string display;
    int mode;
    double memory;
    const char* indicator;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << ControlIdText(c.control); }

class ControlClick : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlClick, RunsItsCommand) {
    const ControlCase& c = GetParam();
    StoredFormatChoice formats;
    CalculatorCore core(formats);
    // 9 M+ 1 2 + 3 4
    for (const ControlId id :
         {ControlId{ControlName::Command1, 9}, ControlId{ControlName::Command8, 0},
          ControlId{ControlName::Command1, 1}, ControlId{ControlName::Command1, 2},
          ControlId{ControlName::Command6, 1}, ControlId{ControlName::Command1, 3},
          ControlId{ControlName::Command1, 4}}) {
        RunControl(core, id);
    }
    // Stops the case if the setup went wrong, since the expected values below all assume this
    // state.
    ASSERT_EQ(core.DisplayText(), "34");

    RunControl(core, c.control);
    EXPECT_EQ(core.DisplayText(), c.display);
    EXPECT_EQ(core.Mode(), c.mode);
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), c.memory);
    EXPECT_EQ(core.MemoryIndicator(), c.indicator);

    if (c.command != nullptr) {
        const EngineCommand* command = FindEngineCommand(c.command);
        // An unknown name yields null, so this has to come before the pointer is used.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->control, c.control.name);
        // A command must be marked as indexed exactly when its control carries an index of 0 or
        // more.
        EXPECT_EQ(command->indexed, c.control.index >= 0);
    }
}

// Pressing another operator finishes 12 + 34 = 46 before the mode changes. "%" takes 34 % of 12,
// which is 4.08, and adds it for 16.08. M+ and M- give 9 + 34 = 43 and 9 - 34 = -25. The empty
// control at the end changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlClick,
    ::testing::Values(
        // control, engine command, display, mode, memory, indicator
        ControlCase{{ControlName::Command1, 5}, "EnterDigit", "345", 1, 9, "M"},
        ControlCase{{ControlName::Command2}, "ToggleSign", "-34", 1, 9, "M"},
        ControlCase{{ControlName::Command3}, "EnterSeparator", "34:", 1, 9, "M"},
        ControlCase{{ControlName::Command4}, "ClearEntry", "00:00:00", 1, 9, "M"},
        ControlCase{{ControlName::Command5}, "DeleteLast", "3", 1, 9, "M"},
        ControlCase{{ControlName::Command6, 2}, "PressOperator", "00:00:46", 2, 9, "M"},
        ControlCase{{ControlName::Command6, 4}, "PressOperator", "00:00:46", 4, 9, "M"},
        ControlCase{{ControlName::Command7, 0}, "Evaluate", "00:00:46", 1, 9, "M"},
        ControlCase{{ControlName::Command7, 1}, "Evaluate", "00:00:16.08", 1, 9, "M"},
        ControlCase{{ControlName::Command8, 0}, "MemoryKey", "34", 1, 43, "M"},
        ControlCase{{ControlName::Command8, 1}, "MemoryKey", "34", 1, -25, "M"},
        ControlCase{{ControlName::Command8, 2}, "MemoryKey", "00:00:09", 1, 9, "M"},
        ControlCase{{ControlName::Command8, 3}, "MemoryKey", "34", 1, 0, ""},
        ControlCase{{ControlName::Command9}, "ClearAll", "00:00:00", 0, 9, "M"},
        ControlCase{{}, nullptr, "34", 1, 9, "M"}));

// An index no button has still reaches the engine as it is.
INSTANTIATE_TEST_SUITE_P(
    IndexOutsideTheButtons, ControlClick,
    ::testing::Values(ControlCase{{ControlName::Command1, 10}, nullptr, "34", 1, 9, "M"},
                      ControlCase{{ControlName::Command6, -5}, nullptr, "00:00:46", -5, 9, "M"}));

// Case and length both count: a lower-case spelling or a trailing space is enough to miss.
TEST(FindEngineCommand, KnowsOnlyTheExactNames) {
    for (const char* name : {"", "enterdigit", "EnterDigit ", "CtrlDown", "KeyDown", "Bogus"}) {
        EXPECT_EQ(FindEngineCommand(name), nullptr) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace kelvaron
