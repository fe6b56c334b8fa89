// The calculator without a window.
//
// In: editing, operator and memory commands (from buttons, keys or a driver),
// and the display format chosen at the time of each call (asked of a
// FormatChoice). Out: the display text, the memory indicator and the state
// fields, read after every command. No command lets a failure out: each one
// ends in an error display (one space and the failure's text).
#pragma once

#include <string>
#include <string_view>

#include "duration/duration.h"
#include "duration/duration_text.h"

namespace kelvaron {

// Where the chosen display format lives: the window's check marks, or a plain
// value in the driver and the tests.
class FormatChoice {
public:
    virtual ~FormatChoice() = default;
    virtual DisplayFormat Current() const = 0;
    virtual void Choose(DisplayFormat format) = 0;
};

class StoredFormatChoice final : public FormatChoice {
public:
    explicit StoredFormatChoice(DisplayFormat initial = DisplayFormat::HoursMinutesSeconds)
        : format_(initial) {}
    DisplayFormat Current() const override { return format_; }
    void Choose(DisplayFormat format) override { format_ = format; }

private:
    DisplayFormat format_;
};

class CalculatorCore {
public:
    // formats must outlive the core.
    explicit CalculatorCore(FormatChoice& formats);

    const std::string& DisplayText() const noexcept { return display_; }
    const std::string& MemoryIndicator() const noexcept { return indicator_; }
    const Duration& Accumulator() const noexcept { return accumulator_; }
    const Duration& Operand() const noexcept { return operand_; }
    const Duration& Memory() const noexcept { return memory_; }
    int Mode() const noexcept { return mode_; }
    bool NewEntry() const noexcept { return newEntry_; }
    bool Evaluated() const noexcept { return evaluated_; }
    bool CtrlDown() const noexcept { return ctrlDown_; }
    void SetCtrlDown(bool down) noexcept { ctrlDown_ = down; }

    // Editing.
    void EnterDigit(int digit);
    void ToggleSign();
    void EnterSeparator();
    void ClearEntry();
    void DeleteLast();
    void ClearAll();
    void Label2Op2();

    // Evaluation and memory.
    void PressOperator(int op);  // 1 "+", 2 "-", 3 "*", 4 "/"
    void Evaluate(int key);      // 0 "=", 1 "%"
    void MemoryKey(int key);     // 0 "M+", 1 "M-", 2 "MR", 3 "MC"

    // Reads the display; on a failure writes the error display and returns
    // the record as far as it was built.
    Duration ParseDisplay();
    // Writes d in the current format. Throws ArithmeticError (display unchanged).
    void ShowDuration(const Duration& d);
    // The format choice: moves the choice to format, re-reads the display and
    // rewrites it in the new format unless it holds an error; an overflow of
    // the rewrite shows the error display.
    void ChooseFormat(DisplayFormat format);
    // A pasted text becomes the display as if it had been typed, starting a
    // new entry, when it reads as a duration in one of the display formats
    // (an optional "-", up to three ":"-separated fields of digits, each with
    // at most one "."). False, with nothing changed, for anything else, and
    // on an error display, where typing does nothing either.
    bool PasteText(std::string_view text);
    // Writes the error display of a failure met outside these commands (the
    // running total of a drop).
    void ShowFailure(ArithmeticErrorKind kind);

private:
    // The zero test: the display read as a number with every ":" removed is
    // 0. An error display counts as zero.
    bool DisplayIsZero() const;
    // The part after the last ":" (all of it without one) holds a ".".
    bool LastFieldHoldsPoint() const;
    void ShowError(const ArithmeticError& error);

    FormatChoice& formats_;
    std::string display_ = "00:00:00";
    std::string indicator_;
    Duration accumulator_;
    Duration operand_;
    Duration memory_;
    int mode_ = 0;
    bool newEntry_ = false;
    bool evaluated_ = false;
    bool ctrlDown_ = false;
};

}  // namespace kelvaron
