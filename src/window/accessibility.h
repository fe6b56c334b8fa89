// What assistive technology is told about a window that Qt describes
// otherwise.
#pragma once

#include <QMetaObject>

namespace kelvaron::window {

// Widgets of the class (a top-level QWidget subclass with Q_OBJECT) are
// windows to assistive technology: Qt gives a plain QWidget the role of a
// client area, which screen readers present as a filler inside no window.
// Registering a class again changes nothing.
void AccessibleAsWindow(const QMetaObject& widgetClass);

}  // namespace kelvaron::window
