#include "app/docking.h"

#include <QAction>
#include <QEvent>

#include "window/form1.h"
#include "window/form2.h"
#include "window/frame_extents.h"

namespace kelvaron::app {
namespace {

constexpr int kSettleIntervalMs = 50;
constexpr int kSettleTicks = 200;  // 10 s: a loaded machine's window manager may be slow

}  // namespace

Docking::Docking(window::Form1& calculator, window::Form2& history)
    : calculator_(calculator), history_(history) {
    connect(&settle_, &QTimer::timeout, this, [this] { SettleTick(); });
}

void Docking::Install() {
    if (!installed_) {
        calculator_.installEventFilter(this);
        history_.installEventFilter(this);
        installed_ = true;
    }
}

void Docking::Remove() {
    if (installed_) {
        calculator_.removeEventFilter(this);
        history_.removeEventFilter(this);
        settle_.stop();
        installed_ = false;
    }
}

void Docking::Shown() {
    shown_ = true;
    if (installed_) {
        Follow();
        Settle();
    }
}

void Docking::Settle() {
    // The frames of the calculator and of a newly shown history window come
    // from the window manager a while after mapping, often with no move
    // event; until both are known the docking is done again and again (a
    // move to where a window is already does nothing).
    settleTicks_ = 0;
    if (!settle_.isActive()) {
        settle_.start(kSettleIntervalMs);
    }
}

void Docking::SettleTick() {
    Follow();
    const bool calculatorFramed = window::OuterFrame(calculator_) != calculator_.geometry();
    const bool historyFramed =
        !history_.isVisible() || window::OuterFrame(history_) != history_.geometry();
    if (historyFramed && history_.isVisible()) {
        history_.FitHeightOnce();
    }
    if ((calculatorFramed && historyFramed) || ++settleTicks_ >= kSettleTicks) {
        settle_.stop();
    }
}

void Docking::Follow() {
    if (shown_) {
        history_.Dock();
    }
}

bool Docking::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &history_) {
        if (event->type() == QEvent::Show && shown_) {
            Settle();
        }
        return false;
    }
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
                if (calculator_.OptionsRecord().historyShown) {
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
