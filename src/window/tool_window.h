// A tool window of another window: kept above it and minimised and restored
// with it by the window manager, with no minimise or maximise of its own.
//
// The owner is not the tool window's QWidget parent: a parent's disabling
// would reach the tool window too. The tie is the window manager's
// (WM_TRANSIENT_FOR through QWindow::setTransientParent). On X11 the tool
// window is also typed a toolbar (_NET_WM_WINDOW_TYPE_TOOLBAR before Qt's
// _NET_WM_WINDOW_TYPE_UTILITY): window managers such as openbox offer
// minimise and maximise to utility windows whatever their Motif hints say,
// and to toolbars never. Qt has no public call for that type, so the
// property is written over Qt's X connection.
#pragma once

class QWidget;

namespace kelvaron::window {

// Runs between the making of the tool window's native window and its
// mapping (from its show event); both windows are top-level widgets.
void TieToolWindow(QWidget& tool, QWidget& owner);

}  // namespace kelvaron::window
