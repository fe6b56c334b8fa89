// Where a stored place puts the calculator on the screens there are now.
//
// A place is kept when the whole outer frame is on one screen (with the
// docked history beside it, when that is shown and fits on the screen with
// the calculator). Otherwise the frame is moved the least distance that
// puts it wholly on a screen: a monitor since unplugged, a smaller screen, a
// place saved under another scale, a hand-edited value. Plain geometry on
// QtCore's types, in the desktop's (device-independent) pixels.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kelvaron::window {

// at: the stored top-left of the calculator's outer frame (any value), frame
// its outer size. dockedWidth: the outer width of the history docked to its
// right (0: not shown). screens: the screens' available areas. Returns the
// top-left for the frame; with no screen at all, at.
QPoint PlaceOnScreens(QPoint at, QSize frame, int dockedWidth, const QList<QRect>& screens);

}  // namespace kelvaron::window
