/*
 * Gives each of two windows shortcuts that bring the other to the front, its state checked at each
 * key press.
 */
#include "window/window_switch.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace kelvaron::window {
namespace {

void SwitchTo(QWidget& window) {
    // Qt counts a minimised window as visible, so it passes here and is restored below.
    if (!window.isVisible() || !window.isEnabled()) {
        return;
    }
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.raise();
    window.activateWindow();
}

// The keys in from, each moving the keyboard to to; gone with either window.
void SwitchKeys(QWidget& from, QWidget& to) {
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)}) {
        auto* shortcut = new QShortcut(key, &from);
        shortcut->setContext(Qt::WindowShortcut);
        // With to as the context object, its destruction drops the connection and the captured
        // reference is not used afterwards.
        QObject::connect(shortcut, &QShortcut::activated, &to, [&to] { SwitchTo(to); });
    }
}

}  // namespace

void LinkWindowSwitch(QWidget& first, QWidget& second) {
    SwitchKeys(first, second);
    SwitchKeys(second, first);
}

}  // namespace kelvaron::window
