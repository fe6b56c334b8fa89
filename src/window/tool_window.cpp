#include "window/tool_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kelvaron::window {
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void TypeAsToolbar(const QWidget& tool) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // (The offscreen platform has the interface, but no connection.)
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || tool.internalWinId() == 0) {
        return;
    }
    const std::array<xcb_atom_t, 3> types = {Atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                             Atom(connection, "_NET_WM_WINDOW_TYPE_UTILITY"),
                                             Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    const xcb_atom_t property = Atom(connection, "_NET_WM_WINDOW_TYPE");
    if (property == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(tool.internalWinId()), property, XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(types.size()), types.data());
    xcb_flush(connection);
}

}  // namespace

void TieToolWindow(QWidget& tool, QWidget& owner) {
    QWindow* window = tool.windowHandle();
    if (window == nullptr) {
        return;
    }
    if (QWindow* ownerWindow = owner.windowHandle(); ownerWindow != nullptr) {
        window->setTransientParent(ownerWindow);
    }
    TypeAsToolbar(tool);
}

}  // namespace kelvaron::window
