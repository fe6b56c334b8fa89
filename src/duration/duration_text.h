// The display text of durations: reading it (ParseDisplayText) and writing it
// (FormatDuration) in the three display formats.
//
// The calculator's display text is at once its entry buffer and its output.
// Its shape: an optional "-", up to three ":"-separated fields (hours, minutes,
// seconds, read from the right), each digits with at most one "."; or an error
// display, one space followed by a failure's description text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "duration/duration.h"

namespace kelvaron {

enum class DisplayFormat : int {
    HoursMinutesSeconds = 0,  // 01:02:05.5
    MinutesSeconds = 1,       // 62:05.5
    Seconds = 2,              // 3725.5
};

// The number at the start of text: spaces skipped, an optional sign, digits
// with at most one "."; 0 when no digit is read.
double LeadingNumber(std::string_view text);

// The size of the number at the start of text, read as LeadingNumber reads
// it but exactly: the decimal digits rounded to four places, halves to even,
// never through a double. Throws Overflow beyond the range.
Fixed4 LeadingMagnitude(std::string_view text);

// value (never negative) written by one of the patterns "00", "00.###" and
// "0.###": at least two or one integer digits, at most three decimals rounded
// half away from zero, trailing zeros dropped, the "." kept when none remain.
std::string FormatByPattern(Fixed4 value, std::string_view pattern);

// What ParseDisplayText read: the record as far as it was built, and the
// failure that stopped it, if any.
struct ParsedDisplay {
    Duration value;
    std::optional<ArithmeticErrorKind> failure;
};

// Reads a display text into a Duration. Seconds and minutes of 60 and more
// carry upwards, a fraction of a minute becomes seconds, the hours field is
// added as it stands. An error display reads as the zero duration.
ParsedDisplay ParseDisplayText(std::string_view text);

// Writes d in the given format. Throws Overflow when 60 × Hours (format 1) or
// 3600 × Hours (format 2) leaves the range. Any other format value gives the
// sign alone.
std::string FormatDuration(const Duration& d, DisplayFormat format);

// " " followed by the description text of the failure.
std::string ErrorDisplay(ArithmeticErrorKind kind);

// A display text whose first character is a space holds an error.
inline bool IsErrorDisplay(std::string_view text) noexcept {
    return !text.empty() && text.front() == ' ';
}

}  // namespace kelvaron
