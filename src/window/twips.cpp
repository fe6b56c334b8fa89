/*
 * Converts design lengths to whole pixels by dividing by a twips-per-pixel figure for each axis.
 * The figure is looked up on each conversion: an override wins, then the primary screen's logical
 * DPI, then the default.
 */
#include "window/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <optional>

namespace kelvaron::window {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kDefaultTwipsPerPixel = 15.0;  // 96 DPI

struct Override {
    double x;
    double y;
};
std::optional<Override> g_override;

// 120 DPI gives 1440 / 120 = 12; a DPI of zero or less falls back to 15.
double FromDpi(qreal dpi) { return dpi > 0 ? kTwipsPerInch / dpi : kDefaultTwipsPerPixel; }

const QScreen* Screen() {
    // A plain QCoreApplication, or none at all, has no screens to ask.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

// Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
int Round(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

double TwipsPerPixelX() {
    if (g_override) {
        return g_override->x;
    }
    const QScreen* screen = Screen();
    return screen != nullptr ? FromDpi(screen->logicalDotsPerInchX()) : kDefaultTwipsPerPixel;
}

double TwipsPerPixelY() {
    if (g_override) {
        return g_override->y;
    }
    const QScreen* screen = Screen();
    return screen != nullptr ? FromDpi(screen->logicalDotsPerInchY()) : kDefaultTwipsPerPixel;
}

void SetTwipsPerPixel(double perPixelX, double perPixelY) {
    g_override = Override{perPixelX, perPixelY};
}

void ResetTwipsPerPixel() { g_override.reset(); }

int TwipsToPixelsX(int twips) { return Round(twips / TwipsPerPixelX()); }
int TwipsToPixelsY(int twips) { return Round(twips / TwipsPerPixelY()); }

// Each value is rounded by itself, so edges can differ from a rounded sum: at 15, left 20 and
// width 20 give 1 + 1 = 2, while 40 gives 3.
QRect TwipsRect(int left, int top, int width, int height) {
    return {TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
            TwipsToPixelsY(height)};
}

}  // namespace kelvaron::window
