/*
 * Makes one top-level window transient for another through Qt, then replaces its X11 window type.
 * The typing step needs an X connection and an existing native window and is skipped without them,
 * so on other platforms only the tie remains.
 */
#include "window/tool_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kelvaron::window {
namespace {

// The atoms of the names, asked for in one go; XCB_ATOM_NONE where the
// server gave none.
template <std::size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t* connection,
                                const std::array<const char*, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    // All N requests go out before the first reply is awaited, so the names cost about one round
    // trip, not N.
    for (std::size_t i = 0; i < N; ++i) {
        cookies[i] = xcb_intern_atom(connection, 0,
                                     static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        // The reply is allocated by xcb and belongs to the caller; a failed request gives null,
        // which free accepts.
        std::free(reply);
    }
    return atoms;
}

void TypeAsToolbar(const QWidget& tool) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // (The offscreen platform has the interface, but no connection.)
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    // internalWinId() reports 0 for a missing native window, where winId() would create one.
    if (connection == nullptr || tool.internalWinId() == 0) {
        return;
    }
    const auto atoms =
        Atoms<4>(connection, {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                              "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NORMAL"});
    // It is all four atoms or no change: a partial set leaves the property as it was.
    if (std::find(atoms.begin(), atoms.end(), XCB_ATOM_NONE) != atoms.end()) {
        return;
    }
    // The types in the order of preference: window managers take the first
    // they know.
    const std::array<xcb_atom_t, 3> types = {atoms[1], atoms[2], atoms[3]};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(tool.internalWinId()), atoms[0], XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(types.size()), types.data());
    // xcb only queues the request; the flush sends it now.
    xcb_flush(connection);
}

}  // namespace

void TieToolWindow(QWidget& tool, QWidget& owner) {
    QWindow* window = tool.windowHandle();
    if (window == nullptr) {
        return;
    }
    // An owner without a native window costs only the tie; the tool window is still typed.
    if (QWindow* ownerWindow = owner.windowHandle(); ownerWindow != nullptr) {
        window->setTransientParent(ownerWindow);
    }
    TypeAsToolbar(tool);
}

}  // namespace kelvaron::window
