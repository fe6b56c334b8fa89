// Exact signed decimals with four places, and the failures of their arithmetic.
//
// A Fixed4 is an int64 count of ten-thousandths. Sums and integer products are
// exact; the product of two Fixed4 is rounded half to even; quotients go
// through double, as the calculator has always computed them. Every operation
// that leaves the range, or divides by zero, throws ArithmeticError.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvaron {

enum class ArithmeticErrorKind { Overflow, DivisionByZero };

// A failed Fixed4 operation. what() is the text the calculator shows (UTF-8).
class ArithmeticError : public std::runtime_error {
public:
    explicit ArithmeticError(ArithmeticErrorKind kind);
    ArithmeticErrorKind Kind() const noexcept { return kind_; }

private:
    ArithmeticErrorKind kind_;
};

// The description text of a failure kind, as shown after the leading space.
std::string_view DescriptionOf(ArithmeticErrorKind kind) noexcept;

class Fixed4 {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Fixed4() noexcept = default;

    static constexpr Fixed4 FromRaw(std::int64_t tenThousandths) noexcept {
        Fixed4 f;
        f.raw_ = tenThousandths;
        return f;
    }
    static constexpr Fixed4 FromInt16(std::int16_t value) noexcept {
        return FromRaw(std::int64_t{value} * kScale);
    }
    // x × 10000 rounded to the nearest integer, halves to even. NaN, the
    // infinities and anything outside the range throw Overflow.
    static Fixed4 FromDouble(double x);

    static constexpr Fixed4 Min() noexcept {
        return FromRaw(std::numeric_limits<std::int64_t>::min());
    }
    static constexpr Fixed4 Max() noexcept {
        return FromRaw(std::numeric_limits<std::int64_t>::max());
    }

    constexpr std::int64_t Raw() const noexcept { return raw_; }
    // The nearest double to raw / 10000.
    double ToDouble() const noexcept;

    Fixed4 operator+(Fixed4 other) const;
    Fixed4 operator-(Fixed4 other) const;
    // The exact product rounded to four places, halves to even.
    Fixed4 operator*(Fixed4 other) const;
    // Two's complement negation: the most negative value stays as it is.
    Fixed4 operator-() const noexcept;
    // Throws Overflow for the most negative value.
    Fixed4 Abs() const;
    // -1, 0 or 1.
    constexpr int CompareWithZero() const noexcept { return (raw_ > 0) - (raw_ < 0); }

    friend constexpr auto operator<=>(Fixed4, Fixed4) noexcept = default;

private:
    std::int64_t raw_ = 0;
};

// Exact product with a 16-bit integer (3600 × hours); throws Overflow.
Fixed4 operator*(std::int16_t factor, Fixed4 value);

// floor(a / b), both taken to double and divided in double, converted back as
// FromDouble does. A zero divisor throws DivisionByZero.
Fixed4 FloorQuotient(Fixed4 a, Fixed4 b);

// a / b through double, converted back as FromDouble does. A zero divisor
// (zero by zero included) throws DivisionByZero.
Fixed4 Divide(Fixed4 a, Fixed4 b);

// Exactly four decimals and a leading "-" when negative: "-3725.5000", "0.0000".
std::string ToFixedText(Fixed4 value);

}  // namespace kelvaron
