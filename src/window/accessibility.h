// What assistive technology is told about a window that Qt describes
// otherwise.
#pragma once

#include <QAccessible>
#include <QMetaObject>

class QWidget;

namespace kelvaron::window {

// Widgets of the class (a top-level QWidget subclass with Q_OBJECT) are
// windows to assistive technology: Qt gives a plain QWidget the role of a
// client area, which screen readers present as a filler inside no window.
// Registering a class again changes nothing.
void AccessibleAsWindow(const QMetaObject& widgetClass);

// The widget is told to assistive technology with this role (a line drawn
// between groups of buttons, a plain QWidget to Qt, as a separator rather
// than an unnamed filler), and without the children left out below. Called
// before anything asks about the widget: the description is made once.
void DescribeAs(QWidget& widget, QAccessible::Role role);

// The child, something only drawn for the mouse (a size grip, which screen
// readers present as an unknown object), is not among the children its
// parent lists; the parent is described by DescribeAs.
void LeaveOut(QWidget& child);

}  // namespace kelvaron::window
