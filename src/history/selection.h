// The selected history rows: their count and total length, the status line
// that shows them, and the rows a deletion takes.
//
// In: the selection as ranges of rows, in any order, possibly overlapping, as
// an item view reports it; the history list; the display format. Out: sorted
// disjoint ranges, the count and total, the status line text. Everything is
// linear in the rows or n log n in the ranges, so 100,000 rows selected one
// by one cost milliseconds.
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

struct SelectionSummary {
    std::int64_t count = 0;
    Fixed4 total;  // seconds
    // The total left the Fixed4 range (only lengths no real file has do that).
    std::optional<ArithmeticErrorKind> failure;
};

// Count and total length of the entries at the rows of normalized ranges,
// rows beyond the list left out.
SelectionSummary SummarizeSelection(const std::vector<RowRange>& ranges, const CCollection& list);

// "選択 N 個 (length)": the length in the given format, or the error display
// (a space and the failure's text) when the total cannot be held.
std::string StatusLineText(const SelectionSummary& summary, DisplayFormat format);

}  // namespace kelvaron
