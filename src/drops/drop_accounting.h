// The running total of a drop and the history entries it records.
//
// In: the start of a drop (adding to the display's value or starting from 0),
// then every accounted path with its measured length, in walk order. Out: the
// display showing the running total after every path, an entry in the history
// list for every length above 0, and at the end the total as the calculator's
// operand. A total that leaves the Fixed4 range ends the drop with the error
// display; what was recorded before stays.
#pragma once

#include <string>

#include "calculator/calculator_core.h"
#include "history/history_list.h"

namespace kelvaron {

class DropAccounting {
public:
    // Both outlive the accounting.
    DropAccounting(CalculatorCore& core, CCollection& historyList);

    // DropTotal from the display's value (an error display reads as 0), or 0.
    // False, with the error display shown, when that value cannot be held.
    bool Start(bool addToDisplay);

    struct Step {
        bool ok = true;     // false: the total left the range; the drop ends
        ListDataRef entry;  // the recorded entry; null for a length of 0
    };
    // One accounted path: the total grows by length and the display shows it;
    // a length above 0 is recorded.
    Step Account(std::string path, Fixed4 length);

    // The end of a drop: the shown total becomes the operand.
    void Finish();

    Fixed4 DropTotal() const { return dropTotal_; }

private:
    CalculatorCore& core_;
    CCollection& historyList_;
    Fixed4 dropTotal_;
};

}  // namespace kelvaron
