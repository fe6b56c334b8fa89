/*
 * Checks the arithmetic behind a history selection: sets of rows, the count and total length of
 * the selected rows, and the texts and sizes used to show them. Rows are held as ranges that
 * include both ends, and the results are expected normalized: ascending, not empty, neither
 * overlapping nor touching. LengthSums turns ranges and a list into a summary, which
 * SelectedLengthText then puts into words. It keeps totals from call to call, so one test reuses a
 * single object while the list changes, and the others start with a new one.
 */
#include "history/selection.h"

#include <gtest/gtest.h>

#include "history/history_layout.h"

namespace kelvaron {
namespace {

// The argument is a raw count: 905'000 stands for 90.5 seconds.
Duration Length(std::int64_t tenThousandths) {
    return SecondsToDuration(Fixed4::FromRaw(tenThousandths));
}

CCollection WithLengths(std::initializer_list<std::int64_t> tenThousandths) {
    CCollection list;
    for (const std::int64_t t : tenThousandths) {
        list.Add()->SetPlayTime(Length(t));
    }
    return list;
}

// Joining must keep the larger end: {0, 5} and {3, 8} make {0, 8}, and {4, 4}, which lies inside,
// must not pull the end back to 4. Clipping to the valid rows can leave a range empty, and it is
// then dropped.
TEST(NormalizeRanges, SortsJoinsAndClips) {
    const struct {
        std::vector<RowRange> in;
        std::int32_t lastRow;
        std::vector<RowRange> out;
    } cases[] = {
        {{}, 9, {}},
        {{{3, 3}, {1, 1}}, 9, {{1, 1}, {3, 3}}},
        {{{2, 4}, {0, 1}}, 9, {{0, 4}}},          // adjacent
        {{{0, 5}, {3, 8}, {4, 4}}, 9, {{0, 8}}},  // overlapping, as two columns' ranges may
        {{{8, 20}, {-5, 0}}, 9, {{0, 0}, {8, 9}}},
        {{{10, 12}, {3, 2}}, 9, {}},  // beyond the rows; empty
        {{{0, 3}}, -1, {}},           // no rows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeRanges(c.in, c.lastRow), c.out);
    }
}

TEST(NextSelectedRow, WalksTheSelectionInRowOrder) {
    const std::vector<RowRange> oneAndThree = {{1, 1}, {3, 3}};
    // -1 serves both as the start, before the first row, and as the answer when no row is left, so
    // a walk feeds each result back in until -1 returns.
    EXPECT_EQ(NextSelectedRow(oneAndThree, -1), 1);
    EXPECT_EQ(NextSelectedRow(oneAndThree, 1), 3);
    EXPECT_EQ(NextSelectedRow(oneAndThree, 3), -1);
    EXPECT_EQ(NextSelectedRow({}, -1), -1);
    const std::vector<RowRange> run = {{2, 4}, {7, 7}};
    // The given row need not be selected itself: from 0 the walk enters the run at 2, and from 5,
    // in the gap, it goes on to 7.
    EXPECT_EQ(NextSelectedRow(run, 0), 2);
    EXPECT_EQ(NextSelectedRow(run, 2), 3);
    EXPECT_EQ(NextSelectedRow(run, 4), 7);
    EXPECT_EQ(NextSelectedRow(run, 5), 7);
}

TEST(SelectedLength, CountsAndSumsTheSelectedRows) {
    // The lengths are 180, 90.5 and 3725 seconds. Rows 0 and 1 make 270.5, or 4:30.5; rows 0 and 2
    // make 3905, or 65:05; rows 1 and 2 make 3815.5.
    const CCollection list = WithLengths({1'800'000, 905'000, 37'250'000});
    const struct {
        std::vector<RowRange> rows;
        DisplayFormat format;
        std::int64_t count;
        const char* length;
    } cases[] = {
        {{}, DisplayFormat::HoursMinutesSeconds, 0, "00:00:00"},
        {{}, DisplayFormat::Seconds, 0, "0"},
        {{{0, 1}}, DisplayFormat::HoursMinutesSeconds, 2, "00:04:30.5"},
        {{{0, 1}}, DisplayFormat::Seconds, 2, "270.5"},
        {{{0, 0}, {2, 2}}, DisplayFormat::MinutesSeconds, 2, "65:05"},
        {{{1, 5}}, DisplayFormat::Seconds, 2, "3815.5"},  // rows beyond the list
    };
    for (const auto& c : cases) {
        // A new object for each case keeps totals of an earlier case from hiding a mistake.
        LengthSums sums;
        const SelectionSummary summary = sums.Summarize(c.rows, list);
        EXPECT_EQ(summary.count, c.count);
        EXPECT_EQ(SelectedLengthText(summary, c.format), c.length);
    }
}

// Lengths no real file has (a corrupt header) can overflow the total; the
// length says so and the rows are still counted.
TEST(SelectedLength, ATotalBeyondTheRangeShowsTheErrorText) {
    // This is 2^62 units: each length fits by itself, but two of them make 2^63, one more than the
    // largest count.
    const std::int64_t huge = Fixed4::Max().Raw() / 2 + 1;
    // The short third row comes after the overflow and must still be counted.
    const CCollection list = WithLengths({huge, huge, 10'000});
    const SelectionSummary summary = LengthSums().Summarize({{0, 2}}, list);
    EXPECT_EQ(summary.count, 3);
    EXPECT_EQ(SelectedLengthText(summary, DisplayFormat::HoursMinutesSeconds),
              " " + std::string(DescriptionOf(ArithmeticErrorKind::Overflow)));
}

// The selection as a view reports its changes: rows taken away, then rows
// added, each change as ranges.
TEST(SelectionRanges, JoinAndSubtractKeepTheRangesNormalized) {
    const struct {
        std::vector<RowRange> a, b, joined, subtracted;
    } cases[] = {
        {{}, {{1, 2}}, {{1, 2}}, {}},
        {{{0, 10}}, {{2, 3}, {5, 5}}, {{0, 10}}, {{0, 1}, {4, 4}, {6, 10}}},
        {{{0, 2}, {6, 8}}, {{3, 5}}, {{0, 8}}, {{0, 2}, {6, 8}}},  // adjacent: joined
        {{{0, 2}, {6, 8}}, {{1, 7}}, {{0, 8}}, {{0, 0}, {8, 8}}},  // one cut over two
        {{{4, 4}}, {{0, 9}}, {{0, 9}}, {}},
        {{{0, 0}, {2, 2}, {4, 4}}, {{2, 2}}, {{0, 0}, {2, 2}, {4, 4}}, {{0, 0}, {4, 4}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinRanges(c.a, c.b), c.joined);
        EXPECT_EQ(JoinRanges(c.b, c.a), c.joined);
        // Subtraction, unlike joining, depends on the order. Taking {2, 3} and {5, 5} out of {0,
        // 10} splits it into {0, 1}, {4, 4} and {6, 10}.
        EXPECT_EQ(SubtractRanges(c.a, c.b), c.subtracted);
        // Checks the expected ranges themselves against plain set logic, row by row, with one row
        // to spare on each side of the highest and lowest row used.
        for (std::int32_t row = -1; row <= 11; ++row) {
            const bool inA = RangesHold(c.a, row);
            const bool inB = RangesHold(c.b, row);
            EXPECT_EQ(RangesHold(c.joined, row), inA || inB) << row;
            EXPECT_EQ(RangesHold(c.subtracted, row), inA && !inB) << row;
        }
    }
}

// The running totals follow the list: entries added behind are summed on the
// next call, a removal sums the list anew.
TEST(LengthSums, FollowAddsAndRemovals) {
    CCollection list = WithLengths({10'000, 20'000});
    // One object serves the whole test on purpose: the totals it holds from earlier calls have to
    // stay right as the list grows and shrinks.
    LengthSums sums;
    EXPECT_EQ(sums.Summarize({{0, 1}}, list).total, Fixed4::FromRaw(30'000));
    list.Add()->SetPlayTime(Length(40'000));
    EXPECT_EQ(sums.Summarize({{0, 2}}, list).total, Fixed4::FromRaw(70'000));
    EXPECT_EQ(sums.Longest(list), Fixed4::FromRaw(40'000));
    // Removing the later row first leaves the position of the other unchanged. Only the entry of
    // 20'000 units remains, so both the total and the longest length must fall.
    list.Remove(2);
    list.Remove(0);
    const SelectionSummary summary = sums.Summarize({{0, 5}}, list);
    EXPECT_EQ(summary.count, 1);
    EXPECT_EQ(summary.total, Fixed4::FromRaw(20'000));
    EXPECT_EQ(sums.Longest(list), Fixed4::FromRaw(20'000));
    list.Clear();
    EXPECT_EQ(sums.Summarize({{0, 0}}, list).count, 0);
    // With no entries the longest length is zero, not the one remembered from before.
    EXPECT_EQ(sums.Longest(list), Fixed4());
}

TEST(WidestLengthText, HasEveryDigitOfTheLongestLengthAndThreeDecimals) {
    // Digits are all written as 0; only their number depends on the length. 3'600'000'000 units
    // are 360000 seconds, which take six digits as seconds, four as 6000 minutes and three as 100
    // hours. Shorter lengths still get at least the two digits of each field.
    const struct {
        std::int64_t longest;
        DisplayFormat format;
        const char* text;
    } cases[] = {
        {0, DisplayFormat::HoursMinutesSeconds, "00:00:00.000"},
        {612'500, DisplayFormat::HoursMinutesSeconds, "00:00:00.000"},
        {3'600'000'000, DisplayFormat::HoursMinutesSeconds, "000:00:00.000"},  // 100 hours
        {612'500, DisplayFormat::MinutesSeconds, "00:00.000"},
        {3'600'000'000, DisplayFormat::MinutesSeconds, "0000:00.000"},
        {905'000, DisplayFormat::Seconds, "00.000"},
        {3'600'000'000, DisplayFormat::Seconds, "000000.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidestLengthText(Fixed4::FromRaw(c.longest), c.format), c.text) << c.longest;
    }
}

// The bar height is also taken off the width, as room for the grip: 225 - 19 = 206. It is
// subtracted before rounding: 300.5 - 19 = 281.5 goes to 282, whereas rounding 300.5 first would
// give 281.
TEST(HistoryLayout, StatusPartEndsAtTheGripAndTheListFillsTheRest) {
    const struct {
        double width, height;
        int bar;
        HistoryLayout layout;
    } cases[] = {
        {225, 300, 19, {206, 225, 281}},
        {225.5, 300.5, 19, {206, 226, 282}},  // halves to the even neighbour
        {10, 10, 19, {-9, 10, -9}},           // lower than the bar: the owner clips
    };
    for (const auto& c : cases) {
        const HistoryLayout got = LayOutHistory(c.width, c.height, c.bar);
        EXPECT_EQ(got.statusPartRight, c.layout.statusPartRight) << c.width;
        EXPECT_EQ(got.listAreaWidth, c.layout.listAreaWidth) << c.width;
        EXPECT_EQ(got.listAreaHeight, c.layout.listAreaHeight) << c.width;
    }
}

}  // namespace
}  // namespace kelvaron
