/*
 * Turns a reported selection into sorted, disjoint, non-adjacent ranges, the form on which the
 * searches and merging passes here rely. LengthSums keeps running totals beside the list, so that
 * a range's total is one subtraction; its public methods first bring those totals up to date. The
 * text functions format a total or the longest length and turn an arithmetic failure into its
 * error text.
 */
#include "history/selection.h"

#include <algorithm>
#include <limits>

namespace kelvaron {

std::vector<RowRange> NormalizeRanges(std::vector<RowRange> ranges, std::int32_t lastRow) {
    // Ranges wholly outside go before the clamping, which would turn 5..7 with lastRow 3 into the
    // inverted 5..3.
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
    // With 2..4 and 7..9, row 3 finds the first range and gives 4, while row 4 finds the second
    // and gives 7.
    return std::max(it->first, row + 1);
}

std::vector<RowRange> JoinRanges(const std::vector<RowRange>& a, const std::vector<RowRange>& b) {
    std::vector<RowRange> joined;
    joined.reserve(a.size() + b.size());
    auto left = a.begin();
    auto right = b.begin();
    while (left != a.end() || right != b.end()) {
        // The range that starts lower is taken first, so only the last joined range can touch the
        // next one.
        const bool takeLeft = right == b.end() || (left != a.end() && left->first <= right->first);
        const RowRange& next = takeLeft ? *left++ : *right++;
        if (!joined.empty() && next.first - 1 <= joined.back().last) {
            joined.back().last = std::max(joined.back().last, next.last);
        } else {
            joined.push_back(next);
        }
    }
    return joined;
}

std::vector<RowRange> SubtractRanges(const std::vector<RowRange>& from,
                                     const std::vector<RowRange>& taken) {
    std::vector<RowRange> left;
    left.reserve(from.size() + taken.size());
    auto cut = taken.begin();
    for (RowRange range : from) {
        // The cuts that end before this range touch none of the ranges after.
        while (cut != taken.end() && cut->last < range.first) {
            ++cut;
        }
        // A cut may reach into the next range too, so this walk has its own iterator and leaves
        // cut in place. Taking 2..3 and 6..12 from 0..9 leaves 0..1 and 4..5.
        for (auto c = cut; c != taken.end() && c->first <= range.last; ++c) {
            if (c->first > range.first) {
                left.push_back({range.first, c->first - 1});
            }
            range.first = std::max(range.first, c->last + 1);
            if (range.first > range.last) {
                break;
            }
        }
        if (range.first <= range.last) {
            left.push_back(range);
        }
    }
    return left;
}

bool RangesHold(const std::vector<RowRange>& ranges, std::int32_t row) {
    // Without the test for a negative row, row -1 would match the -1 that means no row was found.
    return row >= 0 && NextSelectedRow(ranges, row - 1) == row;
}

void LengthSums::Update(const CCollection& list) {
    const auto size = static_cast<std::size_t>(list.Count() + 1);
    // sums_ has one element more than the entries summed. A list with fewer entries than that is
    // summed anew even at the same generation.
    if (list.Generation() != generation_ || size + 1 < sums_.size()) {
        generation_ = list.Generation();
        sums_.assign(1, 0);
        unsummable_.assign(1, 0);
        longest_ = Fixed4();
    }
    for (std::size_t i = sums_.size() - 1; i < size; ++i) {
        Fixed4 seconds;
        bool summable = true;
        try {
            seconds = DurationToSeconds(list.Item(static_cast<std::int32_t>(i))->PlayTime());
        } catch (const ArithmeticError&) {
            summable = false;
        }
        // An entry without a length in seconds adds nothing here but still gets its element, which
        // keeps both vectors in step with the list's positions.
        sums_.push_back(sums_.back() + seconds.Raw());
        unsummable_.push_back(unsummable_.back() + (summable ? 0 : 1));
        const auto magnitude = [](Fixed4 f) {
            // Negated as unsigned, the lowest 64-bit value gives its true magnitude, where a
            // signed negation would overflow.
            return f.Raw() < 0 ? 0 - static_cast<std::uint64_t>(f.Raw())
                               : static_cast<std::uint64_t>(f.Raw());
        };
        if (magnitude(seconds) > magnitude(longest_)) {
            longest_ = seconds;
        }
    }
}

SelectionSummary LengthSums::Summarize(const std::vector<RowRange>& ranges,
                                       const CCollection& list) {
    Update(list);
    SelectionSummary summary;
    __extension__ __int128 total = 0;
    std::int64_t unsummable = 0;
    for (const RowRange& range : ranges) {
        const std::int32_t last = std::min(range.last, list.Count());
        if (range.first < 0 || range.first > last) {
            continue;
        }
        const auto first = static_cast<std::size_t>(range.first);
        const auto end = static_cast<std::size_t>(last) + 1;
        summary.count += last - range.first + 1;
        // Rows 2..4 total sums_[5] - sums_[2].
        total += sums_[end] - sums_[first];
        unsummable += unsummable_[end] - unsummable_[first];
    }
    // The limits are tested once, on the final total, so a partial sum may pass them. On failure
    // the count is still valid.
    if (unsummable > 0 || total > std::numeric_limits<std::int64_t>::max() ||
        total < std::numeric_limits<std::int64_t>::min()) {
        summary.failure = ArithmeticErrorKind::Overflow;
    } else {
        summary.total = Fixed4::FromRaw(static_cast<std::int64_t>(total));
    }
    return summary;
}

Fixed4 LengthSums::Longest(const CCollection& list) {
    Update(list);
    return longest_;
}

std::string WidestLengthText(Fixed4 longest, DisplayFormat format) {
    std::string text;
    try {
        text = FormatDuration(SecondsToDuration(longest), format);
    } catch (const ArithmeticError& error) {
        return ErrorDisplay(error.Kind());
    }
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        text += ".000";
    } else {
        // "75.5" has one decimal, gains two zeros and ends as "00.000". The min keeps the unsigned
        // subtraction from wrapping when there are more than three decimals.
        text.append(3 - std::min<std::size_t>(3, text.size() - dot - 1), '0');
    }
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; }, '0');
    return text;
}

std::string SelectedLengthText(const SelectionSummary& summary, DisplayFormat format) {
    // The failure is tested first because total then still has its default value, which would be
    // shown as a real length.
    if (summary.failure) {
        return ErrorDisplay(*summary.failure);
    }
    try {
        return FormatDuration(SecondsToDuration(summary.total), format);
    } catch (const ArithmeticError& error) {
        return ErrorDisplay(error.Kind());
    }
}

}  // namespace kelvaron
