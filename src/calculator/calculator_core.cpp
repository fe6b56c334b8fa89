/*
 * Typing edits the display text, and Label2Op2 parses that text back into the operand. An operator
 * key evaluates what is pending into the accumulator and stores its number in mode_ for the next
 * evaluation. newEntry_ makes the next digit replace the shown text, and evaluated_ keeps an
 * operator pressed right after "=" from applying the same operation again. Arithmetic runs on
 * Fixed4 seconds and is converted back to a Duration to be shown.
 */
#include "calculator/calculator_core.h"

#include <algorithm>

namespace kelvaron {
namespace {

const Fixed4 kHundred = Fixed4::FromInt16(100);

}  // namespace

CalculatorCore::CalculatorCore(FormatChoice& formats) : formats_(formats) {}

bool CalculatorCore::DisplayIsZero() const {
    std::string digits = display_;
    std::erase(digits, ':');
    return LeadingNumber(digits) == 0.0;
}

bool CalculatorCore::LastFieldHoldsPoint() const {
    // Only the last field is searched: "1.5:20" gives false, because "20" has no point.
    const std::size_t colon = display_.rfind(':');
    const std::size_t start = colon == std::string::npos ? 0 : colon + 1;
    return display_.find('.', start) != std::string::npos;
}

void CalculatorCore::ShowError(const ArithmeticError& error) {
    display_ = ErrorDisplay(error.Kind());
}

namespace {

// The shape of a display text that typing can make.
bool LooksLikeADuration(std::string_view text) {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    int fields = 1;
    int points = 0;
    bool digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.') {
            if (++points > 1) {
                return false;
            }
        } else if (c == ':') {
            if (++fields > 3) {
                return false;
            }
            // Points are counted per field, so "1.5:2.5" passes and "1.5.2" does not.
            points = 0;
        } else {
            return false;
        }
    }
    // Without this, "", "-" and ":" would pass.
    return digit;
}

}  // namespace

bool CalculatorCore::PasteText(std::string_view text) {
    if (IsErrorDisplay(display_) || !LooksLikeADuration(text) || ParseDisplayText(text).failure) {
        return false;
    }
    // Digits typed after the paste extend a non-zero text instead of replacing it.
    newEntry_ = false;
    display_ = std::string(text);
    Label2Op2();
    return true;
}

void CalculatorCore::ShowFailure(ArithmeticErrorKind kind) { display_ = ErrorDisplay(kind); }

Duration CalculatorCore::ParseDisplay() {
    const ParsedDisplay parsed = ParseDisplayText(display_);
    if (parsed.failure) {
        display_ = ErrorDisplay(*parsed.failure);
    }
    return parsed.value;
}

void CalculatorCore::ShowDuration(const Duration& d) {
    display_ = FormatDuration(d, formats_.Current());
}

void CalculatorCore::ChooseFormat(DisplayFormat format) {
    formats_.Choose(format);
    // The value comes from the display, not from operand_, since the two differ after an
    // evaluation: 5 + 3 = shows 8 while the operand is still 3.
    const Duration d = ParseDisplay();
    if (IsErrorDisplay(display_)) {
        return;
    }
    try {
        ShowDuration(d);
    } catch (const ArithmeticError& error) {
        // A typed hours figure too large for the new format.
        ShowError(error);
    }
}

// Makes the shown value the operand. Clearing evaluated_ marks it as not yet applied, so the next
// operator key evaluates it first.
void CalculatorCore::Label2Op2() {
    operand_ = ParseDisplay();
    if (!IsErrorDisplay(display_)) {
        evaluated_ = false;
    }
}

void CalculatorCore::EnterDigit(int digit) {
    if (digit < 0 || digit > 9 || IsErrorDisplay(display_)) {
        return;
    }
    const bool fresh = newEntry_;
    if (fresh || DisplayIsZero()) {
        newEntry_ = false;
        // A display ending in "." keeps its text; so does a zero whose last
        // field already holds a "." while it is being typed (0.0 then 5 is
        // 0.05). A fresh entry replaces any other text.
        const bool extend = display_.ends_with('.') || (!fresh && LastFieldHoldsPoint());
        // From "00:00:00", typing 5 clears the text and gives "5"; typing 3 then only appends and
        // gives "53".
        if (!extend) {
            display_.clear();
        }
    }
    display_.push_back(static_cast<char>('0' + digit));
    Label2Op2();
}

// The sign is edited as text, "5" to "-5" and back. An error display counts as zero and so is left
// alone here.
void CalculatorCore::ToggleSign() {
    if (DisplayIsZero()) {
        return;
    }
    if (display_.starts_with('-')) {
        display_.erase(0, 1);
    } else {
        display_.insert(0, 1, '-');
    }
    Label2Op2();
}

void CalculatorCore::EnterSeparator() {
    if (IsErrorDisplay(display_)) {
        return;
    }
    if (newEntry_) {
        newEntry_ = false;
        operand_ = ZeroDuration();
        display_.clear();
    }
    if (ctrlDown_) {
        if (LastFieldHoldsPoint()) {
            return;
        }
        display_.push_back('.');
    } else {
        // Two colons already make the three fields a duration can have.
        if (std::ranges::count(display_, ':') >= 2) {
            return;
        }
        display_.push_back(':');
    }
    Label2Op2();
}

// The accumulator and the pending operator stay, so 5 + 7, CE, 3 = gives 8.
void CalculatorCore::ClearEntry() {
    newEntry_ = false;
    evaluated_ = false;
    operand_ = ZeroDuration();
    // The zero duration formats in every display format without failing.
    ShowDuration(ZeroDuration());
}

void CalculatorCore::DeleteLast() {
    if (!IsErrorDisplay(display_) && display_.size() > 1) {
        display_.pop_back();
        Label2Op2();
        // A shortened result can be typed on: "00:00:12" becomes "00:00:1", and 5 then makes it
        // "00:00:15".
        newEntry_ = false;
    } else if (!display_.empty()) {
        // A single character or an error display gives way to the zero duration as a whole.
        ShowDuration(ZeroDuration());
        Label2Op2();
    } else {
        display_ = "0";
        Label2Op2();
    }
}

// The memory and its indicator survive this; MemoryKey(3) clears them.
void CalculatorCore::ClearAll() {
    accumulator_ = ZeroDuration();
    mode_ = 0;
    ClearEntry();
}

// Operators chain from left to right without precedence: in 5 + 3 * 2 =, the "*" first evaluates 5
// + 3 to 8, and "=" then gives 16.
void CalculatorCore::PressOperator(int op) {
    if (!evaluated_) {
        Evaluate(0);
    }
    newEntry_ = true;
    mode_ = op;
}

// Combines accumulator and operand into the accumulator. Without "%" the operand is kept, so 5 + 3
// = = shows 8 and then 11.
void CalculatorCore::Evaluate(int key) {
    const bool percent = key == 1;
    try {
        const Fixed4 a = DurationToSeconds(accumulator_);
        Fixed4 b = DurationToSeconds(operand_);
        Fixed4 r;
        switch (mode_) {
            case 0:
                r = b;
                break;
            case 1:
            case 2:
                if (percent) {
                    // For "+" and "-" the percentage is taken of the accumulator: 200 + 10 % makes
                    // b 20 and the result 220.
                    b = Divide(a * b, kHundred);
                }
                r = mode_ == 1 ? a + b : a - b;
                break;
            case 3:
            case 4:
                if (percent) {
                    // For "*" and "/" the operand is just divided by 100: 200 * 10 % gives 200 *
                    // 0.1 = 20.
                    b = Divide(b, kHundred);
                }
                r = mode_ == 3 ? a * b : Divide(a, b);
                break;
            default:
                r = a;
                break;
        }
        accumulator_ = SecondsToDuration(r);
        if (percent) {
            // The computed percentage stays the operand, so "=" repeats it.
            operand_ = SecondsToDuration(b);
        }
        ShowDuration(accumulator_);
    } catch (const ArithmeticError& error) {
        // The failure may come after the accumulator or operand was already assigned, so both are
        // reset.
        accumulator_ = ZeroDuration();
        operand_ = ZeroDuration();
        ShowError(error);
        return;
    }
    newEntry_ = true;
    evaluated_ = mode_ > 0;
}

void CalculatorCore::MemoryKey(int key) {
    switch (key) {
        case 0:
        case 1:
            try {
                const Fixed4 m = DurationToSeconds(memory_);
                Fixed4 v = DurationToSeconds(ParseDisplay());
                if (key == 1) {
                    v = -v;
                }
                memory_ = SecondsToDuration(m + v);
            } catch (const ArithmeticError& error) {
                // A failed sum empties the memory and its indicator. The error is written last so
                // that it stays on the display.
                MemoryKey(3);
                ShowError(error);
                return;
            }
            newEntry_ = true;
            indicator_ = "M";
            break;
        case 2:
            try {
                ShowDuration(memory_);
            } catch (const ArithmeticError& error) {
                // Not reached for a memory built by SecondsToDuration, whose
                // whole hours fit every format; kept so no failure escapes.
                ShowError(error);
                return;
            }
            // Taken from memory_ itself, not parsed back from the formatted text.
            operand_ = memory_;
            break;
        case 3:
            memory_ = ZeroDuration();
            indicator_.clear();
            break;
        default:
            break;
    }
}

}  // namespace kelvaron
