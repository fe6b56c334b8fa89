#include "history/selection.h"

#include <gtest/gtest.h>

#include "history/history_layout.h"

namespace kelvaron {
namespace {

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
    EXPECT_EQ(NextSelectedRow(oneAndThree, -1), 1);
    EXPECT_EQ(NextSelectedRow(oneAndThree, 1), 3);
    EXPECT_EQ(NextSelectedRow(oneAndThree, 3), -1);
    EXPECT_EQ(NextSelectedRow({}, -1), -1);
    const std::vector<RowRange> run = {{2, 4}, {7, 7}};
    EXPECT_EQ(NextSelectedRow(run, 0), 2);
    EXPECT_EQ(NextSelectedRow(run, 2), 3);
    EXPECT_EQ(NextSelectedRow(run, 4), 7);
    EXPECT_EQ(NextSelectedRow(run, 5), 7);
}

TEST(StatusLine, CountsAndSumsTheSelectedRows) {
    const CCollection list = WithLengths({1'800'000, 905'000, 37'250'000});
    const struct {
        std::vector<RowRange> rows;
        DisplayFormat format;
        const char* text;
    } cases[] = {
        {{}, DisplayFormat::HoursMinutesSeconds, "選択 0 個 (00:00:00)"},
        {{}, DisplayFormat::Seconds, "選択 0 個 (0)"},
        {{{0, 1}}, DisplayFormat::HoursMinutesSeconds, "選択 2 個 (00:04:30.5)"},
        {{{0, 1}}, DisplayFormat::Seconds, "選択 2 個 (270.5)"},
        {{{0, 0}, {2, 2}}, DisplayFormat::MinutesSeconds, "選択 2 個 (65:05)"},
        {{{1, 5}}, DisplayFormat::Seconds, "選択 2 個 (3815.5)"},  // rows beyond the list
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusLineText(SummarizeSelection(c.rows, list), c.format), c.text);
    }
}

// Lengths no real file has (a corrupt header) can overflow the total; the line
// says so and still counts.
TEST(StatusLine, ATotalBeyondTheRangeShowsTheErrorText) {
    const std::int64_t huge = Fixed4::Max().Raw() / 2 + 1;
    const CCollection list = WithLengths({huge, huge, 10'000});
    const SelectionSummary summary = SummarizeSelection({{0, 2}}, list);
    EXPECT_EQ(summary.count, 3);
    EXPECT_EQ(StatusLineText(summary, DisplayFormat::HoursMinutesSeconds),
              "選択 3 個 ( " + std::string(DescriptionOf(ArithmeticErrorKind::Overflow)) + ")");
}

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
