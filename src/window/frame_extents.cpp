#include "window/frame_extents.h"

#include <QWidget>
#include <QWindow>

namespace kelvaron::window {
namespace {

// The window's native window, once made; its geometry is the one asked for
// last or reported by the window system, whichever came later.
const QWindow* Native(const QWidget& window) {
    return window.isWindow() ? window.windowHandle() : nullptr;
}

}  // namespace

QMargins FrameMargins(const QWidget& window) {
    const QWindow* handle = Native(window);
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

QRect OuterFrame(const QWidget& window) {
    const QWindow* handle = Native(window);
    return handle != nullptr ? handle->frameGeometry() : window.geometry();
}

void MoveOuterTo(QWidget& window, QPoint to) {
    QWindow* handle = window.isWindow() ? window.windowHandle() : nullptr;
    if (handle == nullptr) {
        // Not made yet: a top-level's move places its frame.
        window.move(to);
        return;
    }
    // The client area's place from the frame as the window manager has it
    // now (QWidget::move would go by the frame of the last move event).
    const QMargins frame = handle->frameMargins();
    const QPoint client = to + QPoint(frame.left(), frame.top());
    if (handle->geometry().topLeft() != client) {
        handle->setPosition(client);
    }
}

}  // namespace kelvaron::window
