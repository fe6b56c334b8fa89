#include "window/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvaron::window {
namespace {

// In 64 bits: a stored place may be anywhere an int reaches.
struct Span {
    std::int64_t start, length;
};

// The start nearest to `start` that puts `length` inside `room` (its start
// when it is longer than room).
std::int64_t Clamp(std::int64_t start, std::int64_t length, Span room) {
    return std::max(room.start, std::min(start, room.start + room.length - length));
}

}  // namespace

QPoint PlaceOnScreens(QPoint at, QSize frame, int dockedWidth, const QList<QRect>& screens) {
    std::optional<QPoint> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRect& screen : screens) {
        // The history counts where the two fit side by side on this screen.
        const std::int64_t both = std::int64_t{frame.width()} + std::max(dockedWidth, 0);
        const std::int64_t width = both <= screen.width() ? both : frame.width();
        const std::int64_t x = Clamp(at.x(), width, {screen.x(), screen.width()});
        const std::int64_t y = Clamp(at.y(), frame.height(), {screen.y(), screen.height()});
        const auto dx = static_cast<double>(x - at.x());
        const auto dy = static_cast<double>(y - at.y());
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QPoint(static_cast<int>(x), static_cast<int>(y));
        }
    }
    return best.value_or(at);
}

}  // namespace kelvaron::window
