#include "duration/duration_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace kelvaron {
namespace {

constexpr std::int64_t kRawPerMs = Fixed4::kScale / 1000;
constexpr std::int64_t kMsPerMinute = 60'000;
constexpr std::int64_t kMsPerHour = 3'600'000;

// Floor division for a positive divisor.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The magnitude of a count as unsigned, defined for the most negative one too.
std::uint64_t Magnitude(std::int64_t raw) {
    return raw < 0 ? 0u - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
}

std::string PadLeft(std::uint64_t whole, std::size_t minDigits) {
    std::string digits = std::to_string(whole);
    if (digits.size() < minDigits) {
        digits.insert(0, minDigits - digits.size(), '0');
    }
    return digits;
}

// Seconds rounded to whole milliseconds, halves away from zero, as the
// display's three decimals show them.
std::int64_t RoundToMs(Fixed4 seconds) {
    const std::uint64_t magnitude = Magnitude(seconds.Raw());
    const auto ms = static_cast<std::int64_t>(magnitude / 10 + (magnitude % 10 >= 5 ? 1 : 0));
    return seconds.Raw() < 0 ? -ms : ms;
}

// count whole units (hours, minutes) as a Fixed4; throws Overflow.
Fixed4 Units(std::int64_t count) {
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(count, Fixed4::kScale, &raw)) {
        throw ArithmeticError(ArithmeticErrorKind::Overflow);
    }
    return Fixed4::FromRaw(raw);
}

// The whole hours of an hours figure, rounded down.
Fixed4 WholeHours(Fixed4 hours) { return Units(FloorDiv(hours.Raw(), Fixed4::kScale)); }

// The seconds of d that lie below its whole hours: the fraction of a typed
// hours field moved into the seconds, rounded to the shown milliseconds. The
// fields are split after this rounding, so no field ever shows 60.
std::int64_t MsBelowWholeHours(const Duration& d, Fixed4 wholeHours) {
    return RoundToMs(std::int16_t{3600} * (d.Hours - wholeHours) + d.Seconds);
}

}  // namespace

double LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string whole;
    std::string fraction;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            (point ? fraction : whole).push_back(c);
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (whole.empty() && fraction.empty()) {
        return 0.0;
    }
    // from_chars reads the decimal digits with correct rounding and no locale.
    const std::string number =
        (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Too large for a double, or too small to be anything but zero.
        value = whole.find_first_not_of('0') == std::string::npos ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

Fixed4 LeadingMagnitude(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i != std::string_view::npos && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    const auto digit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    // Wide enough for any count of ten-thousandths in range, and one digit
    // more before the range is checked.
    __extension__ typedef unsigned __int128 Count;
    constexpr Count kBeyondRange = Count{1} << 64;
    Count count = 0;
    for (; digit(i); ++i) {
        count = std::min(count * 10 + static_cast<Count>(text[i] - '0'), kBeyondRange);
    }
    bool roundUp = false;
    int places = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; digit(i) && places < 4; ++i, ++places) {
            count = std::min(count * 10 + static_cast<Count>(text[i] - '0'), kBeyondRange);
        }
        // What lies past the fourth place: above a half rounds up, exactly a
        // half rounds to the even neighbour.
        if (digit(i)) {
            const char first = text[i];
            bool moreThanHalf = false;
            for (++i; digit(i); ++i) {
                moreThanHalf = moreThanHalf || text[i] != '0';
            }
            roundUp = first > '5' || (first == '5' && (moreThanHalf || count % 2 != 0));
        }
    }
    for (; places < 4; ++places) {
        count = std::min(count * 10, kBeyondRange);
    }
    count += roundUp ? 1 : 0;
    if (count > static_cast<Count>(std::numeric_limits<std::int64_t>::max())) {
        throw ArithmeticError(ArithmeticErrorKind::Overflow);
    }
    return Fixed4::FromRaw(static_cast<std::int64_t>(count));
}

std::string FormatByPattern(Fixed4 value, std::string_view pattern) {
    const std::uint64_t magnitude = Magnitude(value.Raw());
    const std::string sign = value.Raw() < 0 ? "-" : "";
    const auto scale = static_cast<std::uint64_t>(Fixed4::kScale);
    if (pattern == "00") {
        return sign + PadLeft(magnitude / scale + (magnitude % scale >= scale / 2 ? 1 : 0), 2);
    }
    std::size_t minDigits = 0;
    if (pattern == "00.###") {
        minDigits = 2;
    } else if (pattern == "0.###") {
        minDigits = 1;
    } else {
        return {};
    }
    const std::uint64_t thousandths = magnitude / 10 + (magnitude % 10 >= 5 ? 1 : 0);
    std::string text = sign + PadLeft(thousandths / 1000, minDigits) + ".";
    if (const std::uint64_t fraction = thousandths % 1000; fraction != 0) {
        std::string digits = PadLeft(fraction, 3);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += digits;
    }
    return text;
}

ParsedDisplay ParseDisplayText(std::string_view text) {
    ParsedDisplay result;
    Duration& d = result.value;

    // "::" in front makes at least three fields; the last three count.
    const std::string padded = "::" + std::string(text);
    std::vector<std::string_view> fields;
    std::string_view rest = padded;
    for (std::size_t colon = rest.find(':'); colon != std::string_view::npos;
         colon = rest.find(':')) {
        fields.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    fields.push_back(rest);
    const std::size_t n = fields.size();

    d.Negative = !text.empty() && text.front() == '-';
    try {
        const auto field = [&](std::size_t fromRight) {
            return LeadingMagnitude(fields[n - 1 - fromRight]);
        };
        Fixed4 a0 = field(0);
        Fixed4 a1 = field(1);
        const Fixed4 a2 = field(2);
        const Fixed4 hour = Fixed4::FromInt16(3600);
        const Fixed4 minute = Fixed4::FromInt16(60);

        d.Hours = FloorQuotient(a0, hour);
        a0 = a0 - std::int16_t{3600} * d.Hours;
        const Fixed4 q = FloorQuotient(a0, minute);
        a1 = a1 + q;
        d.Seconds = a0 - std::int16_t{60} * q;
        const Fixed4 r = FloorQuotient(a1, minute);
        d.Hours = d.Hours + r;
        d.Seconds = d.Seconds + std::int16_t{60} * (a1 - std::int16_t{60} * r);
        d.Hours = d.Hours + a2;
    } catch (const ArithmeticError& error) {
        result.failure = error.Kind();
    }
    return result;
}

std::string FormatDuration(const Duration& d, DisplayFormat format) {
    std::string text = d.Negative ? "-" : "";
    switch (format) {
        case DisplayFormat::HoursMinutesSeconds: {
            const Fixed4 whole = WholeHours(d.Hours);
            const std::int64_t ms = MsBelowWholeHours(d, whole);
            const std::int64_t carry = FloorDiv(ms, kMsPerHour);
            const std::int64_t inHour = ms - carry * kMsPerHour;
            text += FormatByPattern(whole + Units(carry), "00") + ":" +
                    FormatByPattern(Units(inHour / kMsPerMinute), "00") + ":" +
                    FormatByPattern(Fixed4::FromRaw(inHour % kMsPerMinute * kRawPerMs), "00.###");
            break;
        }
        case DisplayFormat::MinutesSeconds: {
            (void)(std::int16_t{60} * d.Hours);  // the minutes figure must fit
            const Fixed4 whole = WholeHours(d.Hours);
            const std::int64_t ms = MsBelowWholeHours(d, whole);
            const std::int64_t carry = FloorDiv(ms, kMsPerMinute);
            const std::int64_t inMinute = ms - carry * kMsPerMinute;
            text += FormatByPattern(std::int16_t{60} * whole + Units(carry), "00") + ":" +
                    FormatByPattern(Fixed4::FromRaw(inMinute * kRawPerMs), "00.###");
            break;
        }
        case DisplayFormat::Seconds:
            text += FormatByPattern(std::int16_t{3600} * d.Hours + d.Seconds, "0.###");
            break;
        default:
            break;
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

std::string ErrorDisplay(ArithmeticErrorKind kind) {
    return " " + std::string(DescriptionOf(kind));
}

}  // namespace kelvaron
