// The outer frame of a top-level window, as the window manager draws it.
//
// Qt tracks the window manager's frame extents of a window (on X11 it reads
// _NET_FRAME_EXTENTS again whenever that property changes), but a widget's
// frameGeometry() only learns them with its next move or resize event. These
// helpers read the window's own margins, so that placing and docking work
// from the frame as it is now.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

namespace kelvaron::window {

// The frame around the client area; zero while the window manager has not
// framed the window (or never frames it).
QMargins FrameMargins(const QWidget& window);

// Whether the window manager has framed the window: its frame has a top.
// Before the reparenting into the frame Qt may work out margins from the
// size the window was made with, which are zero at the top and left only.
bool Framed(const QWidget& window);

// The outer rectangle: the client area grown by the frame.
QRect OuterFrame(const QWidget& window);

// Moves the window so that its outer top-left stands at to; nothing happens
// when it stands there already.
void MoveOuterTo(QWidget& window, QPoint to);

}  // namespace kelvaron::window
