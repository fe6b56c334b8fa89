#include "duration/fixed4.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kelvaron {
namespace {

// Products of two counts need 128 bits before they are rounded back.
__extension__ typedef __int128 Wide;

constexpr Wide kRawMin = std::numeric_limits<std::int64_t>::min();
constexpr Wide kRawMax = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void Fail(ArithmeticErrorKind kind) { throw ArithmeticError(kind); }

Fixed4 FromWide(Wide n) {
    if (n < kRawMin || n > kRawMax) {
        Fail(ArithmeticErrorKind::Overflow);
    }
    return Fixed4::FromRaw(static_cast<std::int64_t>(n));
}

// Every int64 up to 2^53 is an exact double, so one division rounds once.
constexpr std::int64_t kExactDoubleLimit = std::int64_t{1} << 53;

}  // namespace

std::string_view DescriptionOf(ArithmeticErrorKind kind) noexcept {
    switch (kind) {
        case ArithmeticErrorKind::Overflow:
            return "オーバーフローしました。";
        case ArithmeticErrorKind::DivisionByZero:
            return "0 で除算しました。";
    }
    return "";
}

ArithmeticError::ArithmeticError(ArithmeticErrorKind kind)
    : std::runtime_error(std::string(DescriptionOf(kind))), kind_(kind) {}

Fixed4 Fixed4::FromDouble(double x) {
    // The exact product x × 10000 is p + e: p the product rounded to double,
    // e its rounding error, itself a double (fma takes the product exactly).
    // A double product alone is off by up to half its last place, which past
    // 2^53 ten-thousandths (about 9 × 10^11) is a whole ten-thousandth or more.
    const double scale = static_cast<double>(kScale);
    const double p = x * scale;
    // -2^63 and 2^63 are exact doubles; NaN and the infinities fail here.
    if (!(p >= -9223372036854775808.0 && p <= 9223372036854775808.0)) {
        Fail(ArithmeticErrorKind::Overflow);
    }
    const double e = std::fma(x, scale, -p);
    // p rounded to an integer, halves to even; below 2^52 p - n is exact and
    // a multiple of p's last place, as is 0.5, so only a tie (|p - n| = 0.5)
    // can be decided the other way by e. From 2^52 on p is a whole number and
    // e (at most half of p's last place, 1024 at most) is rounded on its own.
    const double n = std::nearbyint(p);
    Wide result = static_cast<Wide>(n);
    if (const double d = p - n; d == 0.5 || d == -0.5) {
        result += (d > 0 && e > 0) ? 1 : (d < 0 && e < 0) ? -1 : 0;
    } else if (std::fabs(p) >= 0x1p52) {
        // x is a multiple of 2^-14 here and 10000 of 16, so e is one of
        // 2^-10: these are exact.
        const double whole = std::floor(e);
        const double fraction = e - whole;
        Wide low = static_cast<Wide>(n) + static_cast<Wide>(whole);
        if (fraction > 0.5 || (fraction == 0.5 && low % 2 != 0)) {
            ++low;
        }
        result = low;
    }
    return FromWide(result);
}

double Fixed4::ToDouble() const noexcept {
    if (raw_ > -kExactDoubleLimit && raw_ < kExactDoubleLimit) {
        return static_cast<double>(raw_) / static_cast<double>(kScale);
    }
    // Beyond 2^53 the count itself is not an exact double; the decimal text
    // read back by from_chars gives the correctly rounded nearest double.
    const std::string text = ToFixedText(*this);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Fixed4 Fixed4::operator+(Fixed4 other) const {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(raw_, other.raw_, &sum)) {
        Fail(ArithmeticErrorKind::Overflow);
    }
    return FromRaw(sum);
}

Fixed4 Fixed4::operator-(Fixed4 other) const {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(raw_, other.raw_, &difference)) {
        Fail(ArithmeticErrorKind::Overflow);
    }
    return FromRaw(difference);
}

Fixed4 Fixed4::operator*(Fixed4 other) const {
    const Wide product = Wide{raw_} * Wide{other.raw_};
    Wide quotient = product / kScale;
    const Wide remainder = product % kScale;  // same sign as product
    const Wide twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice > kScale || (twice == kScale && quotient % 2 != 0)) {
        quotient += product < 0 ? -1 : 1;
    }
    return FromWide(quotient);
}

Fixed4 Fixed4::operator-() const noexcept {
    return FromRaw(static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(raw_)));
}

Fixed4 Fixed4::Abs() const {
    if (raw_ == std::numeric_limits<std::int64_t>::min()) {
        Fail(ArithmeticErrorKind::Overflow);
    }
    return FromRaw(raw_ < 0 ? -raw_ : raw_);
}

Fixed4 operator*(std::int16_t factor, Fixed4 value) {
    return FromWide(Wide{factor} * Wide{value.Raw()});
}

Fixed4 FloorQuotient(Fixed4 a, Fixed4 b) {
    if (b.CompareWithZero() == 0) {
        throw ArithmeticError(ArithmeticErrorKind::DivisionByZero);
    }
    return Fixed4::FromDouble(std::floor(a.ToDouble() / b.ToDouble()));
}

Fixed4 Divide(Fixed4 a, Fixed4 b) {
    if (b.CompareWithZero() == 0) {
        throw ArithmeticError(ArithmeticErrorKind::DivisionByZero);
    }
    return Fixed4::FromDouble(a.ToDouble() / b.ToDouble());
}

std::string ToFixedText(Fixed4 value) {
    const std::int64_t raw = value.Raw();
    // The magnitude as unsigned, so that the most negative count has one.
    const std::uint64_t magnitude =
        raw < 0 ? 0u - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    const std::uint64_t scale = static_cast<std::uint64_t>(Fixed4::kScale);
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, 4 - fraction.size(), '0');
    return (raw < 0 ? "-" : "") + std::to_string(magnitude / scale) + "." + fraction;
}

}  // namespace kelvaron
