#include "duration/duration.h"

namespace kelvaron {

Duration ZeroDuration() noexcept { return Duration{}; }

Fixed4 DurationToSeconds(const Duration& d) {
    const Fixed4 total = std::int16_t{3600} * d.Hours + d.Seconds;
    const std::int16_t sign = d.Negative ? -1 : 1;
    return sign * total;
}

Duration SecondsToDuration(Fixed4 seconds) {
    Duration d;
    d.Negative = seconds.CompareWithZero() < 0;
    const Fixed4 magnitude = seconds.Abs();
    // The hours come from a double quotient. Far above 9e11 seconds it can
    // land on the next whole hour, leaving Seconds at -0.0001: the value
    // itself stays exact because Seconds is the exact remainder.
    d.Hours = FloorQuotient(magnitude, Fixed4::FromInt16(3600));
    d.Seconds = magnitude - std::int16_t{3600} * d.Hours;
    return d;
}

}  // namespace kelvaron
