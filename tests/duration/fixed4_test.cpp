#include "duration/fixed4.h"
#include "duration/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace kelvaron {
namespace {

Fixed4 Raw(std::int64_t n) { return Fixed4::FromRaw(n); }

// ADD_FAILURE records the failure without throwing, so it can stand inside the try. Only
// ArithmeticError is caught; an exception of another type leaves this helper and fails the calling
// test.
template <typename F>
void ExpectFailure(ArithmeticErrorKind kind, F&& f) {
    try {
        f();
        ADD_FAILURE() << "no ArithmeticError";
    } catch (const ArithmeticError& e) {
        EXPECT_EQ(e.Kind(), kind);
    }
}

TEST(Fixed4, SumsAndDifferencesAreExactUpToTheRangeEnds) {
    EXPECT_EQ(Raw(1) + Raw(2), Raw(3));
    EXPECT_EQ(Fixed4::Max() - Fixed4::Max(), Fixed4());
    EXPECT_EQ(Fixed4::Min() + Raw(1), Raw(std::numeric_limits<std::int64_t>::min() + 1));
    ExpectFailure(ArithmeticErrorKind::Overflow, [] { (void)(Fixed4::Max() + Raw(1)); });
    ExpectFailure(ArithmeticErrorKind::Overflow, [] { (void)(Fixed4::Min() - Raw(1)); });
}

TEST(Fixed4, ProductsRoundHalfToEven) {
    struct Case {
        std::int64_t a, b, product;
    };
    // The raw product is a × b / 10000, rounded once: 3 × 5000 = 15000 gives 1.5 and goes to 2, 5
    // × 5000 gives 2.5 and also goes to 2, while 7 × 5001 = 35007 gives 3.5007, which is no tie.
    const Case cases[] = {
        {15000, 15000, 22500},  // 1.5 × 1.5 = 2.25
        {1, 5000, 0},           // 0.00005 → 0 (even)
        {3, 5000, 2},           // 0.00015 → 0.0002
        {-3, 5000, -2},         // symmetric for negatives
        {5, 5000, 2},           // 0.00025 → 0.0002
        {7, 5001, 4},           // above the half rounds up
        {600000, 30000, 1800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((Raw(c.a) * Raw(c.b)).Raw(), c.product) << c.a << " × " << c.b;
    }
    ExpectFailure(ArithmeticErrorKind::Overflow,
                  [] { (void)(Fixed4::Max() * Fixed4::FromInt16(2)); });
    // The 128-bit intermediate keeps a product whose rounded result fits.
    EXPECT_EQ(Fixed4::Max() * Fixed4::FromInt16(1), Fixed4::Max());
}

TEST(Fixed4, IntegerProductsNegationAndAbsolute) {
    // The int16_t operand is a plain integer, not a raw count, so nothing is divided by the scale:
    // 3600 × 1.5 = 5400.
    EXPECT_EQ(std::int16_t{3600} * Raw(15000), Fixed4::FromInt16(5400));
    // 3600 × 3e11 is 1.08e15, beyond the largest value of about 9.22e14.
    ExpectFailure(ArithmeticErrorKind::Overflow,
                  [] { (void)(std::int16_t{3600} * Fixed4::FromDouble(3e11)); });
    EXPECT_EQ(-Raw(5), Raw(-5));
    // Negation wraps here where Abs throws, so a caller that needs a true magnitude has to go
    // through Abs.
    EXPECT_EQ(-Fixed4::Min(), Fixed4::Min());  // two's complement
    EXPECT_EQ(Raw(-5).Abs(), Raw(5));
    ExpectFailure(ArithmeticErrorKind::Overflow, [] { (void)Fixed4::Min().Abs(); });
    EXPECT_EQ(Raw(-1).CompareWithZero(), -1);
    EXPECT_EQ(Raw(0).CompareWithZero(), 0);
    EXPECT_EQ(Raw(1).CompareWithZero(), 1);
}

// The exact product x × 10000 is rounded, not a double product: the double
// nearest 0.00025 lies above it (2.50000000000000005 ten-thousandths), and
// past 2^53 ten-thousandths a double product is off by whole ones.
TEST(Fixed4, FromDoubleRoundsTheExactProductHalfToEvenAndFailsOutsideTheRange) {
    const std::pair<double, std::int64_t> cases[] = {
        {1.23456, 12346},
        {0.00025, 3},
        {0.00035, 3},    // 3.4999999999999999644
        {0.03125, 312},  // 312.5 exactly: to the even neighbour
        {0.09375, 938},
        {-0.03125, -312},
        {-1.5, -15000},
        {123456789012345.0, 1234567890123450000},  // a double product gives ...450112
        {900000000000.0001, 9000000000000001},     // a double product gives ...002
        {922337203685477.5, 9223372036854775000},  // the largest double in range
        {-922337203685477.5, -9223372036854775000},
        {5e-324, 0},
        {-0.0, 0},
    };
    for (const auto& [x, raw] : cases) {
        EXPECT_EQ(Fixed4::FromDouble(x).Raw(), raw) << x;
    }
    // -922337203685477.5808 is not a double; the nearest one, ...477.625, is
    // out of range as its exact product is.
    for (const double bad : {1e15, -1e15, 922337203685477.625, -922337203685477.5808, std::nan(""),
                             HUGE_VAL, -HUGE_VAL}) {
        ExpectFailure(ArithmeticErrorKind::Overflow, [bad] { (void)Fixed4::FromDouble(bad); });
    }
}

// Where long double holds the exact product (64 bits of mantissa or more, as
// on x86-64 and arm64), it is an independent reckoning of the same rounding.
TEST(Fixed4, FromDoubleAgreesWithAnExactProductAcrossTheRange) {
    if (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "long double does not hold the exact product here";
    }
    std::mt19937_64 random(25);
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes from 10^-5 to the range's end, and near-halves of small
        // counts, where a rounding is decided by the last bits.
        std::uniform_real_distribution<double> unit(0, 1);
        double x = unit(random) * std::pow(10.0, -5.0 + 20.0 * unit(random));
        if (i % 4 == 0) {
            x = std::nextafter((static_cast<double>(random() % 100000) + 0.5) / 10000,
                               i % 8 == 0 ? 0.0 : 1.0);
        }
        x = i % 2 == 0 ? x : -x;
        const long double exact = std::nearbyintl(static_cast<long double>(x) * 10000.0L);
        if (std::fabs(exact) >= 9223372036854775808.0L) {
            continue;
        }
        ASSERT_EQ(Fixed4::FromDouble(x).Raw(), static_cast<std::int64_t>(exact)) << x;
    }
}

TEST(Fixed4, ToDoubleIsTheNearestDouble) {
    EXPECT_EQ(Raw(12345).ToDouble(), 1.2345);
    EXPECT_EQ(Raw(-1).ToDouble(), -0.0001);
    // Beyond 2^53 the count is not an exact double; the nearest is still found.
    EXPECT_EQ(Fixed4::Max().ToDouble(), 922337203685477.625);
    EXPECT_EQ(Fixed4::Min().ToDouble(), -922337203685477.625);
    EXPECT_EQ(Raw(9007199254740993).ToDouble(), 900719925474.0993);
}

TEST(Fixed4, QuotientsGoThroughDouble) {
    EXPECT_EQ(Divide(Fixed4::FromInt16(60), Fixed4::FromInt16(4)), Fixed4::FromInt16(15));
    EXPECT_EQ(Divide(Fixed4::FromInt16(1), Fixed4::FromInt16(3)), Raw(3333));
    // 7199 / 3600 is about 1.9997 and must not round up to 2: this is how whole hours are counted.
    EXPECT_EQ(FloorQuotient(Fixed4::FromInt16(7199), Fixed4::FromInt16(3600)),
              Fixed4::FromInt16(1));
    // The floor goes towards minus infinity, so even the smallest negative value gives -1 and not
    // 0.
    EXPECT_EQ(FloorQuotient(Raw(-1), Fixed4::FromInt16(3600)), Fixed4::FromInt16(-1));
    ExpectFailure(ArithmeticErrorKind::DivisionByZero,
                  [] { (void)Divide(Fixed4::FromInt16(5), Fixed4()); });
    // Zero by zero counts as a division by zero, not as the Overflow that a NaN gives in
    // FromDouble.
    ExpectFailure(ArithmeticErrorKind::DivisionByZero, [] { (void)Divide(Fixed4(), Fixed4()); });
    ExpectFailure(ArithmeticErrorKind::Overflow, [] { (void)Divide(Fixed4::Max(), Raw(1)); });
}

TEST(Fixed4, FailureTextsAndFixedText) {
    EXPECT_STREQ(ArithmeticError(ArithmeticErrorKind::Overflow).what(), "オーバーフローしました。");
    EXPECT_STREQ(ArithmeticError(ArithmeticErrorKind::DivisionByZero).what(), "0 で除算しました。");
    EXPECT_EQ(ToFixedText(Raw(-37255000)), "-3725.5000");
    EXPECT_EQ(ToFixedText(Raw(0)), "0.0000");
    EXPECT_EQ(ToFixedText(Raw(1)), "0.0001");
    // The magnitude of Min, 2^63, does not fit in int64_t, so the digits cannot come from simply
    // negating the count.
    EXPECT_EQ(ToFixedText(Fixed4::Min()), "-922337203685477.5808");
    EXPECT_EQ(ToFixedText(Fixed4::Max()), "922337203685477.5807");
}

Duration D(bool negative, double hours, double seconds) {
    return Duration{negative, Fixed4::FromDouble(hours), Fixed4::FromDouble(seconds)};
}

TEST(Durations, ConvertToAndFromSeconds) {
    struct Case {
        double seconds;
        Duration duration;
    };
    // The sign is held apart and the seconds part includes the minutes: -3725.5 is negative, 1
    // hour and 125.5 seconds.
    const Case cases[] = {
        {0, D(false, 0, 0)},    {-3725.5, D(true, 1, 125.5)},  {3599.9999, D(false, 0, 3599.9999)},
        {7200, D(false, 2, 0)}, {0.0001, D(false, 0, 0.0001)},
    };
    for (const Case& c : cases) {
        const Fixed4 t = Fixed4::FromDouble(c.seconds);
        EXPECT_EQ(SecondsToDuration(t), c.duration) << c.seconds;
        EXPECT_EQ(DurationToSeconds(c.duration), t) << c.seconds;
    }
    // A fractional typed hours figure counts exactly.
    EXPECT_EQ(DurationToSeconds(D(false, 1.5, 1815)), Fixed4::FromInt16(7215));
    EXPECT_EQ(ZeroDuration(), D(false, 0, 0));
}

TEST(Durations, OverflowsAtTheEnds) {
    ExpectFailure(ArithmeticErrorKind::Overflow,
                  [] { (void)DurationToSeconds(D(false, 300000000000, 0)); });
    // With the sign held apart, Min would need a magnitude one unit larger than Fixed4 can hold.
    ExpectFailure(ArithmeticErrorKind::Overflow, [] { (void)SecondsToDuration(Fixed4::Min()); });
    // The largest magnitudes round-trip exactly, even where the double hours
    // quotient lands on the next whole hour.
    for (const std::int64_t raw :
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() + 1,
          std::int64_t{3600} * 10000 * 250000000000 - 1}) {
        const Duration d = SecondsToDuration(Raw(raw));
        EXPECT_EQ(DurationToSeconds(d), Raw(raw)) << raw;
        EXPECT_LT(d.Seconds, Fixed4::FromInt16(3600));
        // Seconds may be one unit below zero. For the last value, 9e18 - 1 units, the hours
        // quotient in double rounds up to 250000000000, one unit too much, and -0.0001 seconds
        // makes up for it so that the sum stays exact.
        EXPECT_GE(d.Seconds, Raw(-1));
    }
}

}  // namespace
}  // namespace kelvaron
