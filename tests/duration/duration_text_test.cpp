/*
 * Checks the conversion between typed or displayed text and durations, in both directions. The
 * tests start with reading a single number, go on to whole colon-separated texts and pattern
 * formatting, and end with a round trip that runs random values through writer and reader. Figures
 * are held in ten-thousandths in a signed 64-bit integer, so the largest is 922337203685477.5807,
 * and several cases sit right at that edge. Expected values are mostly tables of literals, and the
 * tests share no state.
 */
#include "duration/duration_text.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kelvaron {
namespace {

constexpr auto kHms = DisplayFormat::HoursMinutesSeconds;
constexpr auto kMs = DisplayFormat::MinutesSeconds;
constexpr auto kS = DisplayFormat::Seconds;

// The sign is separate from the two figures, so D(true, 0, 0) is a negative zero that the tables
// can tell from plain zero. Seconds may go past 59 because a duration has no minutes figure:
// 1:02:05 is D(false, 1, 125).
Duration D(bool negative, double hours, double seconds) {
    return Duration{negative, Fixed4::FromDouble(hours), Fixed4::FromDouble(seconds)};
}

TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
    // Text without a leading number gives 0, and reading stops at the first character that cannot
    // continue the number. The 16-digit case is below 2^53, so a double holds it exactly.
    const std::pair<const char*, double> cases[] = {
        {"", 0},      {"05", 5},        {"-01", -1},   {".5", 0.5},
        {"00.", 0},   {"1.52.5", 1.52}, {"0.0.5", 0},  {" オーバーフローしました。", 0},
        {"  +7x", 7}, {"-", 0},         {"12:30", 12}, {"1234567890123456", 1234567890123456.0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(LeadingNumber(text), expected) << '"' << text << '"';
    }
    // Beyond a double's range the result is infinity, not an error; a figure too small for a
    // double becomes 0.
    EXPECT_EQ(LeadingNumber(std::string(400, '9')), HUGE_VAL);
    EXPECT_EQ(LeadingNumber("0." + std::string(400, '0') + "1"), 0.0);
}

// Typed digits become ten-thousandths exactly, to the range's end; what lies
// past the fourth place rounds half to even as a decimal.
TEST(LeadingMagnitude, ReadsTheDigitsExactly) {
    // The sign is dropped: " -1.5x" gives 15000. 0.00025 is 2.5 ten-thousandths and goes to the
    // even 2, 0.00035 is 3.5 and goes to 4, while 0.000250001 lies past the tie and gives 3.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0},
        {"-", 0},
        {".", 0},
        {" -1.5x", 15000},
        {"123456789012345", 1234567890123450000},
        {"922337203685477.5807", 9223372036854775807},
        {"00000000000000000000922337203685477.58074999", 9223372036854775807},
        {"0.00025", 2},
        {"0.00035", 4},
        {"0.000250001", 3},
        {"0.00004999", 0},
        {"1.52.5", 15200},
        {"12:30", 120000},
    };
    for (const auto& [text, raw] : cases) {
        EXPECT_EQ(LeadingMagnitude(text).Raw(), raw) << '"' << text << '"';
    }
    // The first value is one ten-thousandth past the largest. The second is a tie, 5807.5, whose
    // even neighbour 5808 is already out of range, so rounding alone causes the overflow.
    for (const std::string& bad :
         std::vector<std::string>{"922337203685477.5808", "922337203685477.58075",
                                  "9223372036854775808", std::string(400, '9')}) {
        EXPECT_THROW((void)LeadingMagnitude(bad), ArithmeticError) << bad;
    }
}

TEST(FormatByPattern, WritesTheThreePatterns) {
    struct Case {
        double value;
        const char* pattern;
        const char* text;
    };
    // Ties go up here, unlike in LeadingMagnitude: 4.5 gives "05". A pattern with a point keeps
    // the point even when no decimals follow, hence "05." and "60.".
    const Case cases[] = {
        {5, "00", "05"},
        {123, "00", "123"},
        {4.5, "00", "05"},
        {5, "00.###", "05."},
        {5.5, "00.###", "05.5"},
        {1.2345, "00.###", "01.235"},
        {59.9996, "00.###", "60."},
        {0, "0.###", "0."},
        {3725.25, "0.###", "3725.25"},
        {0.0005, "0.###", "0.001"},
        {0.0004, "0.###", "0."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatByPattern(Fixed4::FromDouble(c.value), c.pattern), c.text)
            << c.value << " " << c.pattern;
    }
}

TEST(ParseDisplayText, CarriesFieldsUpwards) {
    struct Case {
        const char* text;
        Duration expected;
    };
    // Seconds carry into minutes and minutes into hours, then the remaining minutes are folded
    // back into seconds. 3725 is 62 min 5 s, then 1 h 2 min 5 s, stored as 1 and 125. In
    // "59.99:59" the minutes stay below 60, so nothing carries and the seconds reach 3599.4 + 59 =
    // 3658.4.
    const Case cases[] = {
        {"00:00:00", D(false, 0, 0)},
        {"5", D(false, 0, 5)},
        {"90", D(false, 0, 90)},
        {"3725", D(false, 1, 125)},
        {"1:2:3", D(false, 1, 123)},
        {"1:75:00", D(false, 2, 900)},
        {"-1:30", D(true, 0, 90)},
        {"0.5", D(false, 0, 0.5)},
        {"1.5:30:15", D(false, 1.5, 1815)},
        {"59.99:59", D(false, 0, 3658.4)},
        {"", D(false, 0, 0)},
        {":", D(false, 0, 0)},
        {"::", D(false, 0, 0)},
        {"-", D(true, 0, 0)},
        {"9:1:2:3", D(false, 1, 123)},  // fields left of the hours are ignored
        {" オーバーフローしました。", D(false, 0, 0)},
        {" 0 で除算しました。", D(false, 0, 0)},
    };
    for (const Case& c : cases) {
        const ParsedDisplay parsed = ParseDisplayText(c.text);
        EXPECT_EQ(parsed.value, c.expected) << '"' << c.text << '"';
        EXPECT_FALSE(parsed.failure.has_value()) << c.text;
    }
}

TEST(ParseDisplayText, ReportsOverflowWithTheRecordBuiltSoFar) {
    const ParsedDisplay sixteen = ParseDisplayText("1234567890123456");
    EXPECT_EQ(sixteen.failure, ArithmeticErrorKind::Overflow);
    EXPECT_EQ(sixteen.value, ZeroDuration());
    // The sign is read before the fields.
    EXPECT_EQ(ParseDisplayText("-1:1234567890123456:0").value, D(true, 0, 0));
    // An hours field near the end of the range overflows when it is added.
    const ParsedDisplay hours = ParseDisplayText("922337203685477:59:3600");
    // 3600 s carry 60 min, making 119 min, which carry 1 h. Adding the typed hours to that 1
    // passes the range, so the record keeps the carried hour alone.
    EXPECT_EQ(hours.failure, ArithmeticErrorKind::Overflow);
    EXPECT_EQ(hours.value.Hours, Fixed4::FromInt16(1));
}

TEST(FormatDuration, WritesTheThreeFormats) {
    struct Case {
        Duration d;
        const char* hms;
        const char* ms;
        const char* s;
    };
    // The sign is written even for zero, so a negative zero shows as "-00:00:00".
    const Case cases[] = {
        {D(false, 1, 125), "01:02:05", "62:05", "3725"},
        {D(false, 0, 5.5), "00:00:05.5", "00:05.5", "5.5"},
        {D(true, 0, 0.25), "-00:00:00.25", "-00:00.25", "-0.25"},
        {D(false, 0, 0), "00:00:00", "00:00", "0"},
        {D(true, 0, 0), "-00:00:00", "-00:00", "-0"},
        {D(false, 0, 1.2345), "00:00:01.235", "00:01.235", "1.235"},
        {D(false, 0, 3658.4), "01:00:58.4", "60:58.4", "3658.4"},
        {D(false, 100, 0), "100:00:00", "6000:00", "360000"},
        // Seconds are rounded to the shown decimals before the fields are
        // split, so no field reads 60.
        {D(false, 0, 59.9996), "00:01:00", "01:00", "60"},
        {D(false, 0, 3599.9999), "01:00:00", "60:00", "3600"},
        // The fraction of a typed hours figure moves into the seconds.
        {D(false, 1.5, 1815), "02:00:15", "120:15", "7215"},
        {D(false, 1.0001, 0), "01:00:00.36", "60:00.36", "3600.36"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDuration(c.d, kHms), c.hms);
        EXPECT_EQ(FormatDuration(c.d, kMs), c.ms);
        EXPECT_EQ(FormatDuration(c.d, kS), c.s);
    }
    // A format outside the three known values writes the sign and no figures.
    EXPECT_EQ(FormatDuration(D(true, 1, 0), static_cast<DisplayFormat>(7)), "-");
    EXPECT_EQ(FormatDuration(D(false, 1, 0), static_cast<DisplayFormat>(7)), "");
}

TEST(FormatDuration, OverflowsOnlyWhereTheMinutesOrSecondsFigureLeavesTheRange) {
    // As minutes this is 1.2e15, past the limit of about 9.2e14. The hours format still works, so
    // it must not go through a total in minutes or seconds.
    const Duration huge = D(false, 20000000000000, 0);  // 2e13 hours
    EXPECT_EQ(FormatDuration(huge, kHms), "20000000000000:00:00");
    EXPECT_THROW((void)FormatDuration(huge, kMs), ArithmeticError);
    EXPECT_THROW((void)FormatDuration(D(false, 300000000000, 0), kS), ArithmeticError);
    EXPECT_EQ(ErrorDisplay(ArithmeticErrorKind::Overflow), " オーバーフローしました。");
    EXPECT_TRUE(IsErrorDisplay(ErrorDisplay(ArithmeticErrorKind::DivisionByZero)));
    EXPECT_FALSE(IsErrorDisplay("-00:00:01"));
    EXPECT_FALSE(IsErrorDisplay(""));
}

// Any value written in any format reads back to the same value at the three
// decimals shown.
TEST(FormatDuration, ReadsBackToTheSameValueInEveryFormat) {
    // The fixed seed repeats the same values on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(20261220);
    std::uniform_int_distribution<std::int64_t> magnitude(0, std::int64_t{1} << 60);
    std::uniform_int_distribution<int> digits(1, 15);
    for (int i = 0; i < 20000; ++i) {
        // Spread over all scales: from a ten-thousandth to ~1e11 seconds.
        std::int64_t raw = magnitude(random);
        std::int64_t limit = 1;
        for (int k = digits(random); k > 0; --k) {
            limit *= 10;
        }
        // The limit is a power of ten from 10 to 1e15, which gives small values a fair share; a
        // plain draw up to 2^60 would almost always be huge.
        raw %= limit;
        if (i % 2 == 1) {
            raw = -raw;
        }
        const Fixed4 value = Fixed4::FromRaw(raw);
        // Rounds half away from zero to milliseconds: the 5 is added to the magnitude before the
        // sign returns, so -12345 becomes -12350 / 10 = -1235.
        const std::int64_t roundedMs = (raw < 0 ? -1 : 1) * ((raw < 0 ? -raw : raw) + 5) / 10;
        for (const DisplayFormat format : {kHms, kMs, kS}) {
            const std::string text = FormatDuration(SecondsToDuration(value), format);
            const ParsedDisplay parsed = ParseDisplayText(text);
            ASSERT_FALSE(parsed.failure.has_value()) << text;
            const Fixed4 back = DurationToSeconds(parsed.value);
            // "-00:00:00" reads back as negative zero, which is zero.
            ASSERT_EQ(back.Raw(), roundedMs * 10) << ToFixedText(value) << " as " << text
                                                  << " in format " << static_cast<int>(format);
        }
    }
}

}  // namespace
}  // namespace kelvaron
