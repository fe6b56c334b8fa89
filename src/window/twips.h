// Twips, the unit the calculator's layout is designed in (1/1440 inch), and
// their conversion to the pixels of the window system.
//
// In: a length in twips across or down. Out: whole pixels, at the twips per
// pixel of the screen (1440 / logical DPI, 15 at 96 DPI) or at a figure a test
// has set.
#pragma once

#include <QRect>

namespace kelvaron::window {

// Twips per pixel across (x) and down (y).
double TwipsPerPixelX();
double TwipsPerPixelY();

// Fixes both figures until ResetTwipsPerPixel; tests use it to lay out at a
// known scale whatever the screen says.
void SetTwipsPerPixel(double perPixelX, double perPixelY);
void ResetTwipsPerPixel();

int TwipsToPixelsX(int twips);
int TwipsToPixelsY(int twips);

// A rectangle designed in twips (left, top, width, height), in pixels.
QRect TwipsRect(int left, int top, int width, int height);

}  // namespace kelvaron::window
