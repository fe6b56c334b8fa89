/*
 * Turns one key press into the three parts of a TranslatedKey: a key code, modifier bits and typed
 * characters. TranslateKey fills them independently, so a key whose code is 0 can still deliver
 * characters, and a key that types nothing can still deliver a code. The code comes from a chain
 * of lookups in which 0 means "not mine, try the next", and the first nonzero answer wins. Nothing
 * is kept between calls.
 */
#include "window/key_translation.h"

namespace kelvaron::window {
namespace {

constexpr int kBackspace = 8;
constexpr int kEscape = 27;

// Covers just the keys whose code differs on the keypad. The rest give 0, so keypad Enter falls
// through to NamedKeyCode and gets 13 like the main one.
int KeypadCode(int qtKey) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return 96 + (qtKey - Qt::Key_0);
    }
    switch (qtKey) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma:  // the decimal key of layouts with a decimal comma
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            return 0;
    }
}

// Comma, minus, period and slash also occur in KeypadCode with other codes: minus is 189 here but
// 109 there. This table must therefore be asked after the keypad one.
int PunctuationCode(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Semicolon:
            return 186;
        case Qt::Key_Equal:
            return 187;
        case Qt::Key_Comma:
            return 188;
        case Qt::Key_Minus:
            return 189;
        case Qt::Key_Period:
            return 190;
        case Qt::Key_Slash:
            return 191;
        case Qt::Key_QuoteLeft:
            return 192;
        case Qt::Key_BracketLeft:
            return 219;
        case Qt::Key_Backslash:
            return 220;
        case Qt::Key_BracketRight:
            return 221;
        case Qt::Key_Apostrophe:
            return 222;
        default:
            return 0;
    }
}

int NamedKeyCode(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 8;
        // Qt reports Shift+Tab as Key_Backtab; both share code 9, and the Shift bit from
        // ModifierBits tells them apart.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Clear:
            return 12;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Print:
            return 44;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Meta:
            return 91;
        case Qt::Key_Menu:
            return 93;
        case Qt::Key_NumLock:
            return 144;
        case Qt::Key_ScrollLock:
            return 145;
        default:
            return 0;
    }
}

}  // namespace

int VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
    // Must come before the digit range: keypad 5 has the same Qt key as the main 5, and the flag
    // alone makes it 101 instead of 53.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const int code = KeypadCode(qtKey); code != 0) {
            return code;
        }
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return '0' + (qtKey - Qt::Key_0);
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return 'A' + (qtKey - Qt::Key_A);
    }
    // Relies on Qt numbering F1 to F24 consecutively: F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        return 112 + (qtKey - Qt::Key_F1);
    }
    if (const int code = NamedKeyCode(qtKey); code != 0) {
        return code;
    }
    return PunctuationCode(qtKey);
}

// Bits are ORed, so a modifier present both as flag and as key counts once; Shift going down while
// Ctrl is held gives 1 | 2 = 3.
int ModifierBits(int qtKey, Qt::KeyboardModifiers modifiers) {
    int bits = 0;
    if (modifiers.testFlag(Qt::ShiftModifier) || qtKey == Qt::Key_Shift) {
        bits |= 1;
    }
    if (modifiers.testFlag(Qt::ControlModifier) || qtKey == Qt::Key_Control) {
        bits |= 2;
    }
    if (modifiers.testFlag(Qt::AltModifier) || qtKey == Qt::Key_Alt) {
        bits |= 4;
    }
    return bits;
}

TranslatedKey TranslateKey(const QKeyEvent& event) {
    TranslatedKey key;
    key.keyCode = VirtualKeyCode(event.key(), event.modifiers());
    key.modifiers = ModifierBits(event.key(), event.modifiers());
    const QString text = event.text();
    // UTF-32 keeps a character outside the basic plane as one entry, where QString's UTF-16 units
    // would give two surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        key.characters.push_back(static_cast<int>(c));
    }
    // Some platforms leave the text of these two keys empty; they still type
    // their control characters, which the character table acts on.
    if (key.characters.empty() && event.key() == Qt::Key_Backspace) {
        // Added only when the list is empty, so a platform that does supply the text does not make
        // the key type twice.
        key.characters.push_back(kBackspace);
    }
    if (key.characters.empty() && event.key() == Qt::Key_Escape) {
        key.characters.push_back(kEscape);
    }
    return key;
}

}  // namespace kelvaron::window
