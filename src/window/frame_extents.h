// The outer frame of a top-level window, as the window manager draws it.
//
// Qt learns a window's frame margins from the window manager some time after
// the window is mapped, and under load now and then never (its frame
// geometry then stays the client area's). On X11 the frame extents the
// window manager sets on the window (_NET_FRAME_EXTENTS) are read here as
// well, so that placing and docking work from the real frame.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace kelvaron::window {

// The window manager's frame extents of a shown top-level widget, if it has
// set them (X11 only).
std::optional<QMargins> WindowManagerFrame(const QWidget& window);

// The outer rectangle: Qt's frame geometry once Qt knows the frame, else the
// client area grown by the window manager's extents, else the client area.
QRect OuterFrame(const QWidget& window);

// Moves the window so that its outer top-left stands at to.
void MoveOuterTo(QWidget& window, QPoint to);

}  // namespace kelvaron::window
