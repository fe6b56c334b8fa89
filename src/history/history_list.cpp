/*
 * Keeps the entries in a vector of shared pointers, so an entry taken out of the list lives on for
 * those who still hold it. Access by position goes through one check that throws before anything
 * is changed. Clearing, replacing and removing raise the generation, while appending does not,
 * which lets a reader keep what it worked out from the earlier entries.
 */
#include "history/history_list.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace kelvaron {

IndexOutOfRange::IndexOutOfRange(std::int32_t index)
    : std::out_of_range("history position " + std::to_string(index) + " out of range") {}

ListDataRef CCollection::Add() {
    // Positions are 32-bit; a list that large would not fit in memory anyway.
    if (entries_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("history list full");
    }
    return entries_.emplace_back(std::make_shared<ListData>());
}

void CCollection::Clear() noexcept {
    // A new, empty sequence: the old one's storage goes too.
    std::vector<ListDataRef>().swap(entries_);
    ++generation_;
}

std::int32_t CCollection::Count() const noexcept {
    // The cast comes before the subtraction, so an empty list gives -1 and not a wrapped unsigned
    // number.
    return static_cast<std::int32_t>(entries_.size()) - 1;
}

void CCollection::Check(std::int32_t index) const {
    if (index < 0 || index > Count()) {
        throw IndexOutOfRange(index);
    }
}

const ListDataRef& CCollection::Item(std::int32_t index) const {
    Check(index);
    return entries_[static_cast<std::size_t>(index)];
}

void CCollection::SetItem(std::int32_t index, ListDataRef newData) {
    Check(index);
    if (newData == nullptr) {
        throw std::invalid_argument("history entry missing");
    }
    entries_[static_cast<std::size_t>(index)] = std::move(newData);
    ++generation_;
}

void CCollection::Remove(std::int32_t index) {
    Check(index);
    entries_.erase(entries_.begin() + index);
    ++generation_;
}

void CCollection::RemoveRanges(const std::vector<RowRange>& ranges) {
    std::int32_t after = -1;  // the last position taken so far
    for (const RowRange& range : ranges) {
        // Adjacent ranges pass: 2..3 may follow 0..1. All ranges are checked before the first
        // entry moves.
        if (range.first > range.last || range.first <= after) {
            throw std::invalid_argument("history ranges unsorted or overlapping");
        }
        Check(range.first);
        Check(range.last);
        after = range.last;
    }
    // One pass of compaction: every kept entry moves once.
    auto out = entries_.begin();
    auto in = entries_.begin();
    for (const RowRange& range : ranges) {
        const auto first = entries_.begin() + range.first;
        // Removing 1..1 and 3..3 from A B C D E moves C to position 1 and E to position 2; the two
        // slots left at the end are then erased.
        out = std::move(in, first, out);
        in = entries_.begin() + range.last + 1;
    }
    out = std::move(in, entries_.end(), out);
    entries_.erase(out, entries_.end());
    ++generation_;
}

std::string_view FileNameOf(std::string_view path) noexcept {
    const std::size_t last = path.rfind(std::filesystem::path::preferred_separator);
    // After a trailing separator, last + 1 equals the size, for which substr gives an empty view.
    // The result points into the caller's path and must not outlive it.
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

}  // namespace kelvaron
