/*
 * Key events arrive as plain numbers; KeyDown and KeyPress run the matching engine command and
 * return its button as the new focus. KeyDown covers Delete and the Ctrl combinations, KeyPress
 * the typed characters. The two share the engine's Ctrl flag, which KeyDown sets, EnterSeparator
 * reads and KeyUp clears.
 */
#include "calculator/key_tables.h"

namespace kelvaron {
namespace {

constexpr int kDeleteKey = 46;
constexpr int kKeyC = 67;
constexpr int kKeyM = 77;
constexpr int kKeyP = 80;
constexpr int kKeyR = 82;
constexpr int kKeypadDecimal = 110;

const char* NameOf(ControlName name) {
    switch (name) {
        case ControlName::None:
            return "-";
        case ControlName::Command1:
            return "Command1";
        case ControlName::Command2:
            return "Command2";
        case ControlName::Command3:
            return "Command3";
        case ControlName::Command4:
            return "Command4";
        case ControlName::Command5:
            return "Command5";
        case ControlName::Command6:
            return "Command6";
        case ControlName::Command7:
            return "Command7";
        case ControlName::Command8:
            return "Command8";
        case ControlName::Command9:
            return "Command9";
    }
    return "-";
}

ControlId Button(ControlName name, int index = -1) { return ControlId{name, index}; }

ControlId Memory(CalculatorCore& core, int key) {
    core.MemoryKey(key);
    return Button(ControlName::Command8, key);
}

}  // namespace

std::string ControlIdText(ControlId id) {
    std::string text = NameOf(id.name);
    // Index 5 of Command1 gives "Command1(5)"; the -1 of a single button is left out.
    if (id.name != ControlName::None && id.index >= 0) {
        text += "(" + std::to_string(id.index) + ")";
    }
    return text;
}

ControlId KeyDown(CalculatorCore& core, int keyCode, int modifiers) {
    if (modifiers == 0) {
        if (keyCode == kDeleteKey) {
            core.ClearEntry();
            return Button(ControlName::Command4);
        }
        return {};
    }
    // The comparison is exact: Ctrl with Shift is 2 + 1 = 3, so it runs nothing and leaves the
    // Ctrl flag alone.
    if (modifiers != kCtrlBit) {
        return {};
    }
    // Set before the switch because the keypad decimal depends on it: EnterSeparator then writes
    // "." instead of ":".
    core.SetCtrlDown(true);
    switch (keyCode) {
        case kKeyP:
            return Memory(core, 0);
        case kKeyM:
            return Memory(core, 1);
        case kKeyR:
            return Memory(core, 2);
        case kKeyC:
            // Ctrl+C is the Copy shortcut of the window's menu. Clearing the
            // memory as well would lose it on every copy.
            return {};
        case kKeypadDecimal:
            core.EnterSeparator();
            return Button(ControlName::Command3);
        default:
            return {};
    }
}

ControlId KeyPress(CalculatorCore& core, int charCode) {
    if (charCode >= '0' && charCode <= '9') {
        core.EnterDigit(charCode - '0');
        return Button(ControlName::Command1, charCode - '0');
    }
    switch (charCode) {
        case 8:
            core.DeleteLast();
            return Button(ControlName::Command5);
        case 27:
            core.ClearAll();
            return Button(ControlName::Command9);
        case '.':
        // Both characters do the same; the Ctrl flag, not the character typed, decides which
        // separator is written.
        case ':':
            core.EnterSeparator();
            return Button(ControlName::Command3);
        case '+':
        case '-':
        case '*':
        case '/': {
            // The numbers are those PressOperator stores as the mode and Command6 uses as its
            // index. Only "/" is left for the final 4.
            const int op = charCode == '+' ? 1 : charCode == '-' ? 2 : charCode == '*' ? 3 : 4;
            core.PressOperator(op);
            return Button(ControlName::Command6, op);
        }
        case '%':
            core.Evaluate(1);
            return Button(ControlName::Command7, 1);
        case '=':
            // As Enter on the focused "=" button and a click on it do.
            core.Evaluate(0);
            return Button(ControlName::Command7, 0);
        case '_':
            // "-" is taken by subtraction, so the sign change has a character of its own.
            core.ToggleSign();
            return Button(ControlName::Command2);
        default:
            return {};
    }
}

// Nothing is evaluated here; "=" is only named as the focus. The released key is not known, so
// letting go of a letter clears the flag even while Ctrl is still held.
ControlId KeyUp(CalculatorCore& core) {
    core.SetCtrlDown(false);
    return Button(ControlName::Command7, 0);
}

}  // namespace kelvaron
