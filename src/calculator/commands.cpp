/*
 * RunControl maps a control to its engine call, and FindEngineCommand maps a command name to the
 * control that runs it. A caller holding a name can therefore build a ControlId from the found
 * entry and pass it to RunControl. The table and the switch have to pair the same commands and
 * controls.
 */
#include "calculator/commands.h"

#include <array>

namespace kelvaron {
namespace {

// The last field is true for the commands whose case in RunControl passes id.index on, and must
// change together with that switch.
constexpr std::array<EngineCommand, 9> kEngineCommands{{
    {"EnterDigit", ControlName::Command1, true},
    {"ToggleSign", ControlName::Command2, false},
    {"EnterSeparator", ControlName::Command3, false},
    {"ClearEntry", ControlName::Command4, false},
    {"DeleteLast", ControlName::Command5, false},
    {"PressOperator", ControlName::Command6, true},
    {"Evaluate", ControlName::Command7, true},
    {"MemoryKey", ControlName::Command8, true},
    {"ClearAll", ControlName::Command9, false},
}};

}  // namespace

void RunControl(CalculatorCore& core, ControlId id) {
    switch (id.name) {
        case ControlName::Command1:
            core.EnterDigit(id.index);
            break;
        case ControlName::Command2:
            core.ToggleSign();
            break;
        case ControlName::Command3:
            core.EnterSeparator();
            break;
        case ControlName::Command4:
            core.ClearEntry();
            break;
        case ControlName::Command5:
            core.DeleteLast();
            break;
        case ControlName::Command6:
            core.PressOperator(id.index);
            break;
        case ControlName::Command7:
            core.Evaluate(id.index);
            break;
        case ControlName::Command8:
            core.MemoryKey(id.index);
            break;
        case ControlName::Command9:
            core.ClearAll();
            break;
        case ControlName::None:
            break;
    }
}

// The match is case-sensitive. The pointer refers to the constant table, so it stays valid and the
// caller does not own it.
const EngineCommand* FindEngineCommand(std::string_view name) {
    for (const EngineCommand& command : kEngineCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

}  // namespace kelvaron
