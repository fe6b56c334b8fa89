#include "window/placement.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvaron::window {
namespace {

// The calculator's outer frame and the docked history's outer width, as
// under openbox at 96 DPI.
constexpr QSize kFrame(265, 244);
constexpr int kHistory = 227;

// A stored place against the screens there are: kept when the whole frame
// (and the shown history, where the two fit) is on one screen, else moved
// the least that puts it there.
TEST(PlaceOnScreens, KeepsAWholeFrameOnAScreenElseMovesItTheLeast) {
    constexpr int kFar = std::numeric_limits<int>::max();
    constexpr int kNear = std::numeric_limits<int>::min();
    const QList<QRect> one{{0, 0, 1600, 1000}};
    const QList<QRect> two{{0, 0, 1600, 1000}, {-1280, 0, 1280, 1024}};
    // Under QT_SCALE_FACTOR=1.5 the 1600 x 1000 screen is 1067 x 667 of
    // Qt's pixels, which the place is in.
    const QList<QRect> scaled{{0, 0, 1067, 667}};
    const struct {
        const char* what;
        QPoint at;
        bool history;
        QList<QRect> screens;
        QPoint placed;
    } cases[] = {
        {"on the screen", {380, 278}, false, one, {380, 278}},
        {"against the bottom right corner", {1335, 756}, false, one, {1335, 756}},
        {"the top-left near the corner", {1590, 990}, false, one, {1335, 756}},
        {"the bottom off", {100, 900}, false, one, {100, 756}},
        {"the right off", {1500, 100}, false, one, {1335, 100}},
        {"the history off", {1500, 100}, true, one, {1108, 100}},
        {"the history just on", {1108, 100}, true, one, {1108, 100}},
        {"the calculator on, the history off", {1300, 100}, true, one, {1108, 100}},
        {"left and above", {-30, -5}, true, one, {0, 0}},
        {"saved at scale 1", {471, 550}, false, scaled, {471, 423}},
        {"on the left monitor", {-900, 300}, false, two, {-900, 300}},
        {"across both monitors", {-100, 300}, false, two, {0, 300}},
        {"across both, more on the left", {-200, 300}, false, two, {-265, 300}},
        {"a monitor since unplugged", {3000, 300}, false, two, {1335, 300}},
        {"below the left monitor", {-1290, 2000}, false, two, {-1280, 780}},
        {"far away", {kFar, kFar}, true, two, {1108, 756}},
        {"far the other way", {kNear, kNear}, false, two, {-1280, 0}},
        // Too narrow for both: the calculator alone is kept on the screen.
        {"no room for the history", {100, 10}, true, {{0, 0, 400, 300}}, {100, 10}},
        {"a screen smaller than the frame", {50, 50}, false, {{0, 0, 200, 150}}, {0, 0}},
        {"no screen", {50, 50}, false, {}, {50, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaceOnScreens(c.at, kFrame, c.history ? kHistory : 0, c.screens), c.placed)
            << c.what;
    }
}

}  // namespace
}  // namespace kelvaron::window
