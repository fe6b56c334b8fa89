/*
 * Divides lengths in twips by a factor per axis, taken from the primary screen's logical DPI or
 * given by the caller, and rounds to whole pixels.
 */
#include "window/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace kelvaron::window {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kDefaultTwipsPerPixel = 15.0;  // 96 DPI

double FromDpi(qreal dpi) { return dpi > 0 ? kTwipsPerInch / dpi : kDefaultTwipsPerPixel; }

int Round(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

Twips Twips::OfScreen() {
    // Null under a QCoreApplication without a GUI too, which has no screens to ask.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen == nullptr) {
        return {kDefaultTwipsPerPixel, kDefaultTwipsPerPixel};
    }
    return {FromDpi(screen->logicalDotsPerInchX()), FromDpi(screen->logicalDotsPerInchY())};
}

int Twips::ToPixelsX(int twips) const { return Round(twips / perPixelX_); }
int Twips::ToPixelsY(int twips) const { return Round(twips / perPixelY_); }

// Position and size round separately: at 15 twips per pixel, left 8 and width 8 end at pixel 2,
// though 16 twips make 1.
QRect Twips::Rect(int left, int top, int width, int height) const {
    return {ToPixelsX(left), ToPixelsY(top), ToPixelsX(width), ToPixelsY(height)};
}

}  // namespace kelvaron::window
