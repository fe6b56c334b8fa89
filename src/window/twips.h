// Twips, the unit the calculator's layout is designed in (1/1440 inch), and
// their conversion to the pixels of the window system.
//
// In: a length in twips across or down. Out: whole pixels, at the twips per
// pixel of the screen (1440 / logical DPI, 15 at 96 DPI) or of the scale a
// window was made with.
#pragma once

#include <QRect>

namespace kelvaron::window {

class Twips {
public:
    // The primary screen's (15 at 96 DPI, and without a screen).
    static Twips OfScreen();
    constexpr Twips(double perPixelX, double perPixelY)
        : perPixelX_(perPixelX), perPixelY_(perPixelY) {}

    // Twips per pixel across (x) and down (y).
    double PerPixelX() const { return perPixelX_; }
    double PerPixelY() const { return perPixelY_; }
    int ToPixelsX(int twips) const;
    int ToPixelsY(int twips) const;
    // A rectangle designed in twips (left, top, width, height), in pixels.
    QRect Rect(int left, int top, int width, int height) const;
    QRect Rect(const QRect& twips) const {
        return Rect(twips.x(), twips.y(), twips.width(), twips.height());
    }

private:
    double perPixelX_;
    double perPixelY_;
};

}  // namespace kelvaron::window
