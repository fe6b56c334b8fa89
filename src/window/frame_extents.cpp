#include "window/frame_extents.h"

#include <QWidget>
#include <QWindow>

namespace kelvaron::window {

QMargins FrameMargins(const QWidget& window) {
    const QWindow* handle = window.isWindow() ? window.windowHandle() : nullptr;
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

bool Framed(const QWidget& window) { return FrameMargins(window).top() > 0; }

QRect OuterFrame(const QWidget& window) {
    return window.geometry().marginsAdded(FrameMargins(window));
}

void MoveOuterTo(QWidget& window, QPoint to) {
    if (window.windowHandle() == nullptr) {
        window.move(to);  // not made yet: a top-level's move places its frame
        return;
    }
    // The client area's place from the frame as the window manager has it
    // now (QWidget::move goes by the frame Qt saw with its last move event).
    const QMargins frame = FrameMargins(window);
    const QRect client(to + QPoint(frame.left(), frame.top()), window.size());
    if (window.geometry() != client) {
        window.setGeometry(client);
    }
}

}  // namespace kelvaron::window
