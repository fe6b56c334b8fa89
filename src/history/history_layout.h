// The arithmetic of the history window's layout, without a window.
//
// In: the client area's size in pixels and the status bar's height. Out: where
// the status bar's text part ends (where the size grip's square begins) and
// the area above the bar that the list is given.
#pragma once

namespace kelvaron {

struct HistoryLayout {
    int statusPartRight = 0;  // pixels from the bar's left end
    int listAreaWidth = 0;    // may be 0 or less for a tiny window
    int listAreaHeight = 0;
};

// clientWidth and clientHeight in pixels (the client area's twips divided by
// twips per pixel, so not always whole); roundings go to the nearest whole
// number, a half to the even neighbour.
HistoryLayout LayOutHistory(double clientWidth, double clientHeight, int statusBarHeight);

}  // namespace kelvaron
