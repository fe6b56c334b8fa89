// F6 moves the keyboard between the calculator and its history window, as
// KDE and GNOME applications move it between their panes with F6 and
// Shift+F6.
//
// In: F6 or Shift+F6 pressed in either window. Out: the other window raised
// and given the keyboard, its own focused control keeping the focus, when it
// is shown and takes input (a calculator disabled for a drop takes none).
#pragma once

class QWidget;

namespace kelvaron::window {

// Both windows are top-level widgets; the keys stop working with either.
void LinkWindowSwitch(QWidget& first, QWidget& second);

}  // namespace kelvaron::window
