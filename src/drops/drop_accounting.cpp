/*
 * Start sets the total, Account adds one length at a time and shows the sum, and Finish makes the
 * operand from the displayed text. The sum itself is kept in dropTotal_, so it is never read back
 * from the display between paths.
 */
#include "drops/drop_accounting.h"

namespace kelvaron {

DropAccounting::DropAccounting(CalculatorCore& core, CCollection& historyList)
    : core_(core), historyList_(historyList) {}

bool DropAccounting::Start(bool addToDisplay) {
    dropTotal_ = Fixed4();
    if (!addToDisplay) {
        return true;
    }
    const Duration shown = core_.ParseDisplay();
    try {
        dropTotal_ = DurationToSeconds(shown);
    } catch (const ArithmeticError& error) {
        core_.ShowFailure(error.Kind());
        return false;
    }
    // An error display is accepted only if it parsed to zero; a partly built non-zero value ends
    // the drop before it begins.
    return !IsErrorDisplay(core_.DisplayText()) || shown == ZeroDuration();
}

DropAccounting::Step DropAccounting::Account(std::string path, Fixed4 length) {
    Step step;
    try {
        dropTotal_ = dropTotal_ + length;
        core_.ShowDuration(SecondsToDuration(dropTotal_));
    } catch (const ArithmeticError& error) {
        core_.ShowFailure(error.Kind());
        step.ok = false;
        return step;
    }
    if (length.CompareWithZero() > 0) {
        step.entry = historyList_.Add();
        step.entry->set_oprtr(0);
        step.entry->SetPath(std::move(path));
        step.entry->SetPlayTime(SecondsToDuration(length));
    }
    return step;
}

void DropAccounting::Finish() { core_.Label2Op2(); }

}  // namespace kelvaron
