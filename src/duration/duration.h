// Signed durations: a sign, hours and the seconds beyond the hours.
//
// Arithmetic is never done on the record itself: DurationToSeconds turns it
// into signed Fixed4 seconds and SecondsToDuration turns a result back.
#pragma once

#include "duration/fixed4.h"

namespace kelvaron {

struct Duration {
    bool Negative = false;
    Fixed4 Hours;    // never negative; may hold a fraction when typed
    Fixed4 Seconds;  // seconds beyond the whole hours, with fraction

    friend bool operator==(const Duration&, const Duration&) = default;
};

Duration ZeroDuration() noexcept;

// ±(3600 × Hours + Seconds). Throws Overflow.
Fixed4 DurationToSeconds(const Duration& d);

// Whole hours and 0 <= Seconds < 3600 (the hours through a double quotient).
// Throws Overflow only for the most negative Fixed4.
Duration SecondsToDuration(Fixed4 seconds);

}  // namespace kelvaron
