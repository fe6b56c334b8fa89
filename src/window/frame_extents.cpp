#include "window/frame_extents.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace kelvaron::window {
namespace {

bool QtKnowsTheFrame(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

}  // namespace

std::optional<QMargins> WindowManagerFrame(const QWidget& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    static const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (atom == nullptr) {
        return std::nullopt;
    }
    const xcb_atom_t extents = atom->atom;
    std::free(atom);
    if (extents == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), extents,
                         XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    std::optional<QMargins> margins;
    if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // left, right, top, bottom
        margins = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                           static_cast<int>(v[3]));
    }
    std::free(reply);
    return margins;
}

QRect OuterFrame(const QWidget& window) {
    if (QtKnowsTheFrame(window)) {
        return window.frameGeometry();
    }
    if (const std::optional<QMargins> frame = WindowManagerFrame(window)) {
        return window.geometry().marginsAdded(*frame);
    }
    return window.geometry();
}

void MoveOuterTo(QWidget& window, QPoint to) {
    // Where Qt does not know the frame it places the client area: the frame's
    // extents go on top.
    if (!QtKnowsTheFrame(window)) {
        if (const std::optional<QMargins> frame = WindowManagerFrame(window)) {
            to += QPoint(frame->left(), frame->top());
        }
    }
    if (window.pos() != to) {
        window.move(to);
    }
}

}  // namespace kelvaron::window
