// Names shown as GLib's file managers show them (checked against
// `gio info -a standard::display-name` on files with these names).
#include "history/shown_name.h"

#include <gtest/gtest.h>

namespace kelvaron {
namespace {

constexpr std::string_view kNote = " (invalid encoding)";
#define R "\xEF\xBF\xBD"  // U+FFFD, once per byte that belongs to no valid sequence

TEST(ShownName, ValidUtf8AsItIsEachInvalidByteReplacedAndTheNoteAfter) {
    const struct {
        std::string_view name;
        std::string_view shown;
    } cases[] = {
        {"plain.wav", "plain.wav"},
        {"\xE6\x99\x82\xE9\x96\x93.mp3", "\xE6\x99\x82\xE9\x96\x93.mp3"},  // Japanese
        {"\xF0\x9F\x8E\xB5.ogg", "\xF0\x9F\x8E\xB5.ogg"},                  // beyond the BMP
        {"ok\xE2\x82\xACok", "ok\xE2\x82\xACok"},
        {R ".wav", R ".wav"},  // a real U+FFFD is a valid name
        {"", ""},
        {"caf\xE9.wav", "caf" R ".wav (invalid encoding)"},  // Latin-1
        {"a\xFF\xFE_b.mp3", "a" R R "_b.mp3 (invalid encoding)"},
        {"abc\xE3\x81", "abc" R R " (invalid encoding)"},       // cut short
        {"\xC0\xAFy", R R "y (invalid encoding)"},              // overlong
        {"\xED\xA0\x80x", R R R "x (invalid encoding)"},        // a surrogate
        {"\xF4\x90\x80\x80z", R R R R "z (invalid encoding)"},  // above U+10FFFF
        {"\x80", R " (invalid encoding)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.name, kNote), c.shown) << c.name;
        EXPECT_EQ(IsValidUtf8(c.name), c.name == c.shown) << c.name;
    }
}

#undef R

}  // namespace
}  // namespace kelvaron
