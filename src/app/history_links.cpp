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
            [this](DisplayFormat format) { RewriteLengths(format); });
    connect(&history_, &window::Form2::Unloaded, this,
            [this] { calculator_.SetHistoryShown(false); });
}

void HistoryLinks::RewriteLengths(DisplayFormat format) {
    if (!history_.HistoryLoaded() || history_.List() == nullptr) {
        return;
    }
    {
        // One change for the view, however many rows.
        const window::ListView::BatchedTexts batch(*history_.List());
        for (std::int32_t k = 0; k <= historyList_.Count(); ++k) {
            std::string text;
            try {
                text = FormatDuration(historyList_.Item(k)->PlayTime(), format);
            } catch (const ArithmeticError& error) {
                text = ErrorDisplay(error.Kind());
            }
            history_.ListView_ItemText(k, 1, QString::fromStdString(text));
        }
    }
    history_.List()->RequestNotify();  // the status line's length too
}

}  // namespace kelvaron::app
