// The calculator's keyboard map, without a window: a key event runs at most
// one CalculatorCore command and names the control the focus moves to.
//
// Key codes are the classic virtual-key codes (46 Delete, 67 C, 77 M, 80 P,
// 82 R, 110 keypad decimal); modifier bits are 1 Shift, 2 Ctrl, 4 Alt. The
// window translates its toolkit's key events into these.
#pragma once

#include <string>

#include "calculator/calculator_core.h"

namespace kelvaron {

// The calculator's buttons by name; arrays are told apart by index.
enum class ControlName {
    None,
    Command1,  // digits, index = digit
    Command2,  // +/-
    Command3,  // ": | ."
    Command4,  // CE
    Command5,  // Back
    Command6,  // operators, index 1..4 = + - * /
    Command7,  // 0 "=", 1 "%"
    Command8,  // memory, 0 M+, 1 M-, 2 MR, 3 MC
    Command9,  // C
};

struct ControlId {
    ControlName name = ControlName::None;
    int index = -1;  // -1 for the single buttons

    friend bool operator==(const ControlId&, const ControlId&) = default;
};

// "Command8(0)", "Command4", or "-" for no control.
std::string ControlIdText(ControlId id);

constexpr int kShiftBit = 1;
constexpr int kCtrlBit = 2;
constexpr int kAltBit = 4;

// Each returns the control the focus moves to, or ControlName::None. The
// typed "=" evaluates, as Enter does by pressing the focused "=" button.
ControlId KeyDown(CalculatorCore& core, int keyCode, int modifiers);
ControlId KeyPress(CalculatorCore& core, int charCode);
// Any key up: focus to "=" (Command7(0)), then CtrlDown cleared.
ControlId KeyUp(CalculatorCore& core);

}  // namespace kelvaron
