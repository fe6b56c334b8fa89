// The links between the calculator and the history window.
//
// In: the calculator's history switch and its format choices; the history
// window's unloading. Out: the history window shown, hidden or loaded as the
// switch says; its length column shown in a newly chosen format; the switch's
// check mark cleared when the window is closed.
#pragma once

#include <QObject>

#include "duration/duration_text.h"
#include "history/history_list.h"

namespace kelvaron::window {
class Form1;
class Form2;
}  // namespace kelvaron::window

namespace kelvaron::app {

class HistoryLinks final : public QObject {
public:
    // All three outlive the links.
    HistoryLinks(window::Form1& calculator, window::Form2& history, const CCollection& historyList);

    // While the history window is loaded, its length column and status line
    // in the format chosen now (the window reads the format of the moment);
    // nothing while it is not loaded.
    void RewriteLengths();

private:
    window::Form1& calculator_;
    window::Form2& history_;
    const CCollection& historyList_;
};

}  // namespace kelvaron::app
