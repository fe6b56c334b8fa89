#include "history/selection.h"

#include <algorithm>

namespace kelvaron {

std::vector<RowRange> NormalizeRanges(std::vector<RowRange> ranges, std::int32_t lastRow) {
    std::erase_if(ranges, [lastRow](const RowRange& r) {
        return r.first > r.last || r.last < 0 || r.first > lastRow;
    });
    for (RowRange& r : ranges) {
        r.first = std::max(r.first, 0);
        r.last = std::min(r.last, lastRow);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
    std::vector<RowRange> merged;
    for (const RowRange& r : ranges) {
        // r.first - 1 cannot overflow: r.first >= 0.
        if (!merged.empty() && r.first - 1 <= merged.back().last) {
            merged.back().last = std::max(merged.back().last, r.last);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

std::int32_t NextSelectedRow(const std::vector<RowRange>& ranges, std::int32_t row) {
    // The first range that ends after row.
    const auto it =
        std::upper_bound(ranges.begin(), ranges.end(), row,
                         [](std::int32_t r, const RowRange& range) { return r < range.last; });
    if (it == ranges.end()) {
        return -1;
    }
    return std::max(it->first, row + 1);
}

SelectionSummary SummarizeSelection(const std::vector<RowRange>& ranges, const CCollection& list) {
    SelectionSummary summary;
    for (const RowRange& range : ranges) {
        const std::int32_t last = std::min(range.last, list.Count());
        for (std::int32_t row = range.first; row <= last; ++row) {
            ++summary.count;
            if (summary.failure) {
                continue;  // the count goes on; the total is lost
            }
            try {
                summary.total = summary.total + DurationToSeconds(list.Item(row)->PlayTime());
            } catch (const ArithmeticError& error) {
                summary.failure = error.Kind();
            }
        }
    }
    return summary;
}

std::string StatusLineText(const SelectionSummary& summary, DisplayFormat format) {
    std::string length;
    if (summary.failure) {
        length = ErrorDisplay(*summary.failure);
    } else {
        try {
            length = FormatDuration(SecondsToDuration(summary.total), format);
        } catch (const ArithmeticError& error) {
            length = ErrorDisplay(error.Kind());
        }
    }
    return "選択 " + std::to_string(summary.count) + " 個 (" + length + ")";
}

}  // namespace kelvaron
