// The list of measured files.
//
// In: one entry appended for every dropped file that measured a length above
// 0; removals at the positions of the history rows the user deletes. Out: the
// entries in order, each shared by reference with whoever obtained it. The
// list does not depend on the history window: it lives as long as the
// program, and the window lists it whenever it loads.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "duration/duration.h"

namespace kelvaron {

// One history entry. Shared by reference: the list and every holder see the
// same object.
class ListData {
public:
    std::int32_t oprtr() const noexcept { return oprtr_; }
    void set_oprtr(std::int32_t value) noexcept { oprtr_ = value; }

    // The full path as the operating system gave it: raw bytes, valid UTF-8 or
    // not, so the file stays findable; only its shown name is converted.
    const std::string& Path() const noexcept { return path_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    // A copy of the measured length; changing the copy leaves the entry as it is.
    Duration PlayTime() const noexcept { return playTime_; }
    void SetPlayTime(const Duration& length) noexcept { playTime_ = length; }

private:
    std::int32_t oprtr_ = 0;  // operator code; always 0, read by nothing
    Duration playTime_;
    std::string path_;
};

using ListDataRef = std::shared_ptr<ListData>;

// A position outside 0..Count().
class IndexOutOfRange : public std::out_of_range {
public:
    explicit IndexOutOfRange(std::int32_t index);
};

// Rows first..last, both included.
struct RowRange {
    std::int32_t first = 0;
    std::int32_t last = -1;

    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// An ordered list of shared entries, positions counted from 0.
class CCollection {
public:
    // Appends a new entry (oprtr 0, zero length, empty path) and returns it:
    // what is set on the result is set on the stored entry.
    ListDataRef Add();
    void Clear() noexcept;
    // The highest position: the number of entries minus one, -1 when empty.
    std::int32_t Count() const noexcept;

    // Throw IndexOutOfRange for a position outside 0..Count(), leaving the
    // list unchanged.
    const ListDataRef& Item(std::int32_t index) const;
    // Replaces the entry at index with newData.
    void SetItem(std::int32_t index, ListDataRef newData);
    // Removes the entry at index; those behind it move down by one.
    void Remove(std::int32_t index);

    // Removes every position of ranges (sorted, disjoint, each inside
    // 0..Count()) in one pass: the result of removing them one by one from the
    // first, each time at its position after the removals before it, without
    // the quadratic cost. Throws IndexOutOfRange, leaving the list unchanged,
    // when a range leaves the list; unsorted or overlapping ranges throw
    // std::invalid_argument.
    void RemoveRanges(const std::vector<RowRange>& ranges);

    // In-order enumeration, first to last.
    auto begin() const noexcept { return entries_.cbegin(); }
    auto end() const noexcept { return entries_.cend(); }

    // Changes with every change but an Add: what was worked out from the
    // first entries (running totals, rows of a view) holds as long as this
    // stays the same, and only entries behind them are new.
    std::uint64_t Generation() const noexcept { return generation_; }

private:
    void Check(std::int32_t index) const;

    std::vector<ListDataRef> entries_;
    std::uint64_t generation_ = 0;
};

// The part of path after its last separator: the whole path when it holds
// none, empty when it ends with one.
std::string_view FileNameOf(std::string_view path) noexcept;

}  // namespace kelvaron
