#include "app/history_links.h"

#include "window/form1.h"
#include "window/form2.h"

namespace kelvaron::app {

HistoryLinks::HistoryLinks(window::Form1& calculator, window::Form2& history,
                           const CCollection& historyList)
    : calculator_(calculator), history_(history), historyList_(historyList) {
    connect(&calculator_, &window::Form1::HistoryToggled, this,
            [this](bool shown) { history_.SetShown(shown); });
    connect(&calculator_, &window::Form1::FormatChosen, this,
            [this](DisplayFormat) { RewriteLengths(); });
    connect(&history_, &window::Form2::Unloaded, this,
            [this] { calculator_.SetHistoryShown(false); });
}

void HistoryLinks::RewriteLengths() {
    // Unloaded, the window lists its rows in the format of the moment when it
    // loads.
    if (history_.HistoryLoaded()) {
        history_.ListView_LengthsChanged();
    }
}

}  // namespace kelvaron::app
