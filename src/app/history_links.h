// The links between the calculator and the history window.
//
// In: the calculator's history switch and its format choices; the history
// window's unloading. Out: the history window shown, hidden or loaded as the
// switch says; its length column written again in a newly chosen format; the
// switch's check mark cleared when the window is closed.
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

    // While the history window is loaded, row k's length, for every entry k
    // in order, in format; nothing while it is not loaded (it lists the rows in
    // the format of the moment when it loads).
    void RewriteLengths(DisplayFormat format);

private:
    window::Form1& calculator_;
    window::Form2& history_;
    const CCollection& historyList_;
};

}  // namespace kelvaron::app
