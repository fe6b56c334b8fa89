/*
 * Merges two event streams into FrameChanged: Qt's widget events arrive in eventFilter, raw xcb
 * events in nativeEventFilter, and both are matched against watched_. A widget event signals at
 * once, while an xcb event goes through Later, which queues the signal and marks the entry until
 * it is sent. The native filter goes in with the first Watch that finds an X11 connection and
 * stays until destruction, whatever is unwatched. Neither filter consumes an event.
 */
#include "window/frame_watcher.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelvaron::window {
namespace {

// Null without an application or on a platform other than X11; Watch then relies on widget events
// alone.
xcb_connection_t* X11Connection() {
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    // Waits for the server's answer. The 0 has the atom created if it does not exist yet; the
    // reply is ours to free.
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

}  // namespace

FrameWatcher::FrameWatcher(QObject* parent) : QObject(parent) {}

FrameWatcher::~FrameWatcher() {
    if (nativeFilterInstalled_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void FrameWatcher::Watch(QWidget& window) {
    if (std::any_of(watched_.begin(), watched_.end(),
                    [&](const Watched& w) { return w.window == &window; })) {
        return;
    }
    watched_.push_back({&window});
    window.installEventFilter(this);
    if (!nativeFilterInstalled_) {
        if (xcb_connection_t* connection = X11Connection(); connection != nullptr) {
            frameExtentsAtom_ = Atom(connection, "_NET_FRAME_EXTENTS");
            QCoreApplication::instance()->installNativeEventFilter(this);
            nativeFilterInstalled_ = true;
        }
    }
}

// A signal still queued for the window finds no pending entry and is dropped.
void FrameWatcher::Unwatch(QWidget& window) {
    window.removeEventFilter(this);
    std::erase_if(watched_, [&](const Watched& w) { return w.window == &window; });
}

FrameWatcher::Watched* FrameWatcher::Find(std::uintptr_t nativeId) {
    // Events of no interest arrive here as 0, which is also the internalWinId of a widget with no
    // native window yet; without this check they would match it.
    if (nativeId == 0) {
        return nullptr;
    }
    for (Watched& w : watched_) {
        if (const QWidget* window = w.window.data();
            window != nullptr && window->internalWinId() == nativeId) {
            return &w;
        }
    }
    return nullptr;
}

void FrameWatcher::Later(Watched& watched) {
    if (watched.signalPending) {
        return;
    }
    watched.signalPending = true;
    // Queued: Qt handles the event itself after the filter (it reads the
    // frame extents again, takes in the new geometry); the signal comes
    // once it has.
    QMetaObject::invokeMethod(
        this,
        [this, window = watched.window] {
            // Looked up again, since watched_ may have moved or lost its entries while the call
            // was queued.
            for (Watched& w : watched_) {
                if (w.window == window && w.signalPending) {
                    // Cleared before the signal, so that an event arriving during a slot queues
                    // another.
                    w.signalPending = false;
                    Q_EMIT FrameChanged(window);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

bool FrameWatcher::nativeEventFilter(const QByteArray& eventType, void* message,
                                     qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = XCB_WINDOW_NONE;
    // The top bit marks an event sent by another client, as window managers do with configure
    // events: 150 & 0x7f gives 22, XCB_CONFIGURE_NOTIFY.
    switch (event->response_type & 0x7f) {
        case XCB_REPARENT_NOTIFY:
            window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
            break;
        case XCB_CONFIGURE_NOTIFY:
            window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
            window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (property->atom == frameExtentsAtom_) {
                window = property->window;
            }
            break;
        }
        default:
            break;
    }
    if (Watched* watched = Find(window); watched != nullptr) {
        Later(*watched);
    }
    return false;  // Qt handles every event as ever
}

bool FrameWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            for (const Watched& w : watched_) {
                if (w.window == watched) {
                    Q_EMIT FrameChanged(w.window);
                    // Leaves the loop at once: a slot may have called Watch or Unwatch, which
                    // invalidates the iteration.
                    break;
                }
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace kelvaron::window
