// Translation of the toolkit's key events into the calculator's key codes.
//
// In: a QKeyEvent (key press). Out: the classic virtual-key code of the key
// (46 Delete, 65..90 letters, 110 keypad decimal, ...), the modifier bits
// (1 Shift, 2 Ctrl, 4 Alt) and the character codes the key typed, which the
// key tables (calculator/key_tables.h) take as key down and character typed.
#pragma once

#include <QKeyEvent>
#include <vector>

namespace kelvaron::window {

struct TranslatedKey {
    int keyCode = 0;  // 0 for a key without a virtual-key code
    int modifiers = 0;
    std::vector<int> characters;  // usually one; none for keys that type nothing
};

// The virtual-key code of a Qt key; keypad keys (Qt::KeypadModifier) map to
// the keypad codes (96..105 digits, 106..111 operators and decimal).
int VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

// Shift, Ctrl and Alt as the bits 1, 2 and 4. A modifier key counts itself as
// held while it goes down, as the keyboard state reads at that moment.
int ModifierBits(int qtKey, Qt::KeyboardModifiers modifiers);

TranslatedKey TranslateKey(const QKeyEvent& event);

}  // namespace kelvaron::window
