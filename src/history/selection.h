// The selected history rows: their count and total length, the length text
// the status line shows, and the rows a deletion takes.
//
// In: the selection as ranges of rows, in any order, possibly overlapping, as
// an item view reports it, and its changes (ranges added and taken away); the
// history list; the display format. Out: sorted disjoint ranges, whether a
// row is among them, the count and total, the length the status line shows.
// A change costs time linear in the ranges (n log n for the ranges it
// brings), a row's test log n, and the count and total of a selection one
// step per range once the running totals of the list are up to date, so
// 100,000 rows selected one by one cost milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "duration/duration_text.h"
#include "history/history_list.h"

namespace kelvaron {

// The rows of ranges within 0..lastRow, as sorted disjoint ranges with no two
// adjacent (adjacent and overlapping ranges are joined).
std::vector<RowRange> NormalizeRanges(std::vector<RowRange> ranges, std::int32_t lastRow);

// The next row after row among normalized ranges, -1 when there is none;
// row -1 searches from the first row.
std::int32_t NextSelectedRow(const std::vector<RowRange>& ranges, std::int32_t row);

// Normalized ranges joined, and normalized ranges less the rows of others:
// normalized again, in time linear in both.
std::vector<RowRange> JoinRanges(const std::vector<RowRange>& a, const std::vector<RowRange>& b);
std::vector<RowRange> SubtractRanges(const std::vector<RowRange>& from,
                                     const std::vector<RowRange>& taken);

// Whether row lies in normalized ranges (a binary search).
bool RangesHold(const std::vector<RowRange>& ranges, std::int32_t row);

struct SelectionSummary {
    std::int64_t count = 0;
    Fixed4 total;  // seconds
    // The total left the Fixed4 range (only lengths no real file has do that).
    std::optional<ArithmeticErrorKind> failure;
};

// Running totals of a list's lengths, so that any range of entries sums in
// one step. They follow the list by its generation: entries added behind
// those summed are summed on the next call, any other change sums the list
// anew. Lengths are not changed on entries once they are listed.
class LengthSums {
public:
    // Count and total length of the entries at the rows of normalized
    // ranges, rows beyond the list left out.
    SelectionSummary Summarize(const std::vector<RowRange>& ranges, const CCollection& list);
    // The longest length in the list (seconds, by magnitude); 0 for none.
    Fixed4 Longest(const CCollection& list);

private:
    void Update(const CCollection& list);

    std::uint64_t generation_ = 0;
    // sums_[i]: the total of entries 0..i-1, wide enough never to overflow.
    __extension__ std::vector<__int128> sums_{0};
    // unsummable_[i]: how many of entries 0..i-1 have no length in seconds.
    std::vector<std::int32_t> unsummable_{0};
    Fixed4 longest_;
};

// The widest text the length column shows for lengths up to longest
// (seconds) in format: every digit written as "0" (to be measured with the
// font's widest digit) and all three decimals; the error display where the
// format cannot hold such a length.
std::string WidestLengthText(Fixed4 longest, DisplayFormat format);

// The total length a status line shows for the selection: in the given
// format, or the error display (a space and the failure's text) when the
// total cannot be held. The window puts the count and it into its words.
std::string SelectedLengthText(const SelectionSummary& summary, DisplayFormat format);

}  // namespace kelvaron
