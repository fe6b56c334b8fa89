#include "app/docking.h"

#include <QAction>
#include <QEvent>

#include "window/form1.h"
#include "window/form2.h"

namespace kelvaron::app {

Docking::Docking(window::Form1& calculator, window::Form2& history)
    : calculator_(calculator), history_(history) {}

void Docking::Install() {
    if (!installed_) {
        calculator_.installEventFilter(this);
        installed_ = true;
    }
}

void Docking::Remove() {
    if (installed_) {
        calculator_.removeEventFilter(this);
        installed_ = false;
    }
}

void Docking::Shown() {
    shown_ = true;
    if (installed_) {
        Follow();
    }
}

void Docking::Follow() {
    if (shown_) {
        history_.Dock();
    }
}

bool Docking::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &calculator_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // The frame's place is read in the handler: a move event carries
            // the client's position for a drag and the frame's for a move
            // from code.
            Follow();
            break;
        case QEvent::WindowStateChange:
            if (calculator_.isMinimized()) {
                hiddenWithCalculator_ = history_.isVisible();
                if (hiddenWithCalculator_) {
                    history_.hide();
                }
            } else if (hiddenWithCalculator_) {
                hiddenWithCalculator_ = false;
                if (calculator_.Menu_History(1)->isChecked()) {
                    history_.SetShown(true);
                }
                Follow();
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace kelvaron::app
