#include "window/key_router.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>
#include <utility>

namespace kelvaron::window {

KeyRouter::KeyRouter(QWidget& window, KeyHandler onKey)
    : window_(window), onKey_(std::move(onKey)) {}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != &window_) {
        return false;
    }
    QWidget* first = window_.focusWidget() != nullptr ? window_.focusWidget() : &window_;
    if (widget != first) {
        return false;
    }
    const auto& key = *static_cast<QKeyEvent*>(event);
    // The menu bar has the keyboard, with no menu open, after a tap of Alt
    // or a menu closed with Escape; the style shows no mark for it. The
    // tables still get its key presses: one they act on moves the focus to
    // its button, which ends the menu bar's hold, so a typed digit is not
    // lost. The menu bar keeps Escape (it leaves the menu bar, and must not
    // clear the display too), and its releases keep the focus where it is
    // (moving it to "=" would end the navigation by the arrow keys).
    const bool menuBar = qobject_cast<QMenuBar*>(widget) != nullptr;
    if (menuBar && type == QEvent::KeyPress && key.key() == Qt::Key_Escape) {
        return false;
    }
    onKey_(key, menuBar ? FocusOnKeyUp::Keep : FocusOnKeyUp::ToEquals);
    return false;  // never consumed: the focused control gets the key too
}

}  // namespace kelvaron::window
