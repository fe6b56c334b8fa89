// Where the calculator window's buttons and etched separators sit, in twips
// within the client area.
#pragma once

#include <QPalette>
#include <span>

#include "calculator/key_tables.h"

namespace kelvaron::window {

struct ButtonPlace {
    ControlName name;
    int index;
    const char* caption;
    int left, top, width, height;
    // What assistive technology says the button does, and more on how it
    // works (nullptr: none), as texts to translate in the calculator
    // window's context (Form1::tr); a digit's caption is its name.
    const char* accessibleName = nullptr;
    const char* accessibleDescription = nullptr;
};

// The calculator's buttons, in tab order ("=" first, so it has the focus when
// the window is first shown).
std::span<const ButtonPlace> Form1Buttons();

inline constexpr int kClientWidth = 3855;
inline constexpr int kClientHeight = 2295;

// An etched separator is a shadow line with a light line one pixel right;
// each is a strip from kLineTop to kLineBottom, kLineWidth wide.
struct LinePlace {
    int index;
    int left;
    QPalette::ColorRole role;
};

std::span<const LinePlace> Form1Lines();

inline constexpr int kLineTop = 840;
inline constexpr int kLineBottom = 2205;
inline constexpr int kLineWidth = 15;

}  // namespace kelvaron::window
