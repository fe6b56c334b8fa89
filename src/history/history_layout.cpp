#include "history/history_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvaron {
namespace {

// Nearest whole number, halves to even (the default rounding mode), kept
// inside the int range.
int RoundHalfEven(double value) {
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::nearbyint(value), kMin, kMax));
}

}  // namespace

HistoryLayout LayOutHistory(double clientWidth, double clientHeight, int statusBarHeight) {
    HistoryLayout layout;
    layout.statusPartRight = RoundHalfEven(clientWidth - statusBarHeight);
    layout.listAreaWidth = RoundHalfEven(clientWidth);
    layout.listAreaHeight = RoundHalfEven(clientHeight - statusBarHeight);
    return layout;
}

}  // namespace kelvaron
