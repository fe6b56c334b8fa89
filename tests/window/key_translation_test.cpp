/*
 * Feeds synthetic key presses to TranslateKey and compares the key code, modifier bits and
 * characters it returns with a table. One test body serves the whole table: it builds a QKeyEvent
 * from a row's Qt key, modifiers and text, so no window or focus is involved. Rows share no state,
 * and a new case needs only a new row.
 */
#include "window/key_translation.h"

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace kelvaron::window {
namespace {

struct KeyCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    // UTF-8, decoded before the event is built. BeyondBmp's four bytes become two UTF-16 units in
    // the QString, yet must come back as the single character 0x1F600.
    const char* text;
    // Depends on the keypad flag as well as the Qt key: Key_5 gives '5' (53) alone but 101 with
    // kKeypad. It is 0 where no code is expected, as for Key_unknown.
    int keyCode;
    // A sum of Shift 1, Ctrl 2 and Alt 4, so Ctrl+Shift is 3. The keypad flag adds nothing.
    int bits;
    std::vector<int> characters;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in KeyCase's namespace.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesVirtualKeyModifiersAndCharacters) {
    const KeyCase& c = GetParam();
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, QString::fromUtf8(c.text));
    const TranslatedKey key = TranslateKey(event);
    EXPECT_EQ(key.keyCode, c.keyCode);
    EXPECT_EQ(key.modifiers, c.bits);
    EXPECT_EQ(key.characters, c.characters);
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

// The last argument turns each row's name into its test name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    ::testing::Values(
        KeyCase{"Digit", Qt::Key_5, kNone, "5", '5', 0, {'5'}},
        KeyCase{"KeypadDigit", Qt::Key_5, kKeypad, "5", 101, 0, {'5'}},
        KeyCase{"FullStop", Qt::Key_Period, kNone, ".", 190, 0, {'.'}},
        KeyCase{"KeypadDecimal", Qt::Key_Period, kKeypad, ".", 110, 0, {'.'}},
        KeyCase{"KeypadDecimalComma", Qt::Key_Comma, kKeypad, ",", 110, 0, {','}},
        KeyCase{"CtrlKeypadDecimal", Qt::Key_Period, kCtrl | kKeypad, ".", 110, 2, {'.'}},
        KeyCase{"Delete", Qt::Key_Delete, kNone, "\x7f", 46, 0, {127}},
        KeyCase{"KeypadDelete", Qt::Key_Delete, kKeypad, "", 46, 0, {}},
        KeyCase{"CtrlP", Qt::Key_P, kCtrl, "\x10", 80, 2, {16}},
        KeyCase{"CtrlShiftP", Qt::Key_P, kCtrl | Qt::ShiftModifier, "", 80, 3, {}},
        KeyCase{"AltDelete", Qt::Key_Delete, Qt::AltModifier, "", 46, 4, {}},
        // The modifier key itself reads as held while it goes down, whatever
        // state the platform reported with it.
        KeyCase{"CtrlAlone", Qt::Key_Control, kNone, "", 17, 2, {}},
        KeyCase{"ShiftAlone", Qt::Key_Shift, kNone, "", 16, 1, {}},
        KeyCase{"AltAlone", Qt::Key_Alt, kNone, "", 18, 4, {}},
        KeyCase{"ShiftedPlus", Qt::Key_Plus, Qt::ShiftModifier, "+", 0, 1, {'+'}},
        // Backspace and Escape type their control characters even when the
        // platform gives no text.
        KeyCase{"BackspaceNoText", Qt::Key_Backspace, kNone, "", 8, 0, {8}},
        KeyCase{"EscapeNoText", Qt::Key_Escape, kNone, "", 27, 0, {27}},
        KeyCase{"EscapeText", Qt::Key_Escape, kNone, "\x1b", 27, 0, {27}},
        KeyCase{"Enter", Qt::Key_Enter, kKeypad, "\r", 13, 0, {13}},
        KeyCase{"F5", Qt::Key_F5, kNone, "", 116, 0, {}},
        KeyCase{"Japanese", Qt::Key_unknown, kNone, "時", 0, 0, {0x6642}},
        KeyCase{"BeyondBmp", Qt::Key_unknown, kNone, "\xf0\x9f\x98\x80", 0, 0, {0x1F600}}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelvaron::window
