// What a click on each calculator control runs, and the engine's command
// names, so the window, kelvaron-calc and the tests share one dispatch.
#pragma once

#include <string_view>

#include "calculator/calculator_core.h"
#include "calculator/key_tables.h"

namespace kelvaron {

// Runs the CalculatorCore command of a click on the control: Command1(i)
// EnterDigit(i), Command2 ToggleSign, Command3 EnterSeparator, Command4
// ClearEntry, Command5 DeleteLast, Command6(i) PressOperator(i), Command7(i)
// Evaluate(i), Command8(i) MemoryKey(i), Command9 ClearAll; None runs nothing.
// The index reaches the engine as it is, whatever its value.
void RunControl(CalculatorCore& core, ControlId id);

// An engine command by name ("EnterDigit", "ClearAll", ...): the control
// whose click runs it, and whether it takes the control's index as argument.
struct EngineCommand {
    std::string_view name;
    ControlName control;
    bool indexed;
};

// The command of that exact name, or nullptr.
const EngineCommand* FindEngineCommand(std::string_view name);

}  // namespace kelvaron
