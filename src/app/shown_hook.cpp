/*
 * An event filter waits for an expose event that finds the window really exposed, then removes
 * itself and queues the callback; the window owns the hook as its QObject parent.
 */
#include "app/shown_hook.h"

#include <QEvent>
#include <QMetaObject>
#include <QWindow>
#include <utility>

namespace kelvaron::app {

ShownHook::ShownHook(QWindow* window, std::function<void()> onShown)
    : QObject(window), window_(window), onShown_(std::move(onShown)) {
    window_->installEventFilter(this);
}

bool ShownHook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed() && onShown_) {
        window_->removeEventFilter(this);
        // Queued: the expose is painted first.
        QMetaObject::invokeMethod(this, std::exchange(onShown_, nullptr), Qt::QueuedConnection);
    }
    // The window still handles the expose itself.
    return false;
}

}  // namespace kelvaron::app
