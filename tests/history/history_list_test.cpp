/*
 * Checks the ordered history list, whose entries are shared objects, and the function that takes
 * the file name from a path. Count gives the highest valid position, not the number of entries, so
 * an empty list reports -1. The removal tests name each entry after its original position and read
 * the names back, which shows exactly which entries survived and in what order. Removal of many
 * ranges at once is held against plain removal one by one.
 */
#include "history/history_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Whole seconds are scaled as integers, so no rounding from double is involved.
Duration Seconds(std::int64_t s) { return SecondsToDuration(Fixed4::FromRaw(s * Fixed4::kScale)); }

// A list of count entries whose paths are "0", "1", ...
CCollection Numbered(int count) {
    CCollection list;
    for (int i = 0; i < count; ++i) {
        list.Add()->SetPath(std::to_string(i));
    }
    return list;
}

std::vector<std::string> Paths(const CCollection& list) {
    std::vector<std::string> paths;
    for (const ListDataRef& entry : list) {
        paths.push_back(entry->Path());
    }
    return paths;
}

TEST(CCollection, CountIsTheHighestPosition) {
    CCollection list;
    EXPECT_EQ(list.Count(), -1);
    EXPECT_EQ(list.begin(), list.end());
    list = Numbered(3);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(0)->Path(), "0");
    // The entries behind the removed one move down a position, so "1" is now at position 0.
    list.Remove(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"1", "2"}));
    list.Clear();
    EXPECT_EQ(list.Count(), -1);
    list.Add();
    EXPECT_EQ(list.Count(), 0);
}

TEST(CCollection, EntriesAreSharedAndTheLengthIsACopy) {
    CCollection list;
    const ListDataRef added = list.Add();
    EXPECT_EQ(added->oprtr(), 0);
    EXPECT_EQ(added->PlayTime(), ZeroDuration());
    EXPECT_EQ(added->Path(), "");
    added->SetPath("/music/a.mp3");
    added->SetPlayTime(Seconds(180));
    EXPECT_EQ(list.Item(list.Count())->Path(), "/music/a.mp3");
    // The same object, not an equal one: what is set through the pointer from Add shows in the
    // list.
    EXPECT_EQ(list.Item(list.Count()).get(), added.get());

    Duration copy = list.Item(0)->PlayTime();
    // Changing the local copy must leave the entry alone; its length is set through SetPlayTime.
    copy.Seconds = Fixed4::FromRaw(1);
    EXPECT_EQ(list.Item(0)->PlayTime(), Seconds(180));
}

TEST(CCollection, PositionsOutsideTheListFailAndChangeNothing) {
    CCollection list = Numbered(2);
    const auto replacement = std::make_shared<ListData>();
    // With two entries, positions 0 and 1 are valid and 2 is the first beyond. The extreme values
    // would expose index arithmetic that overflows.
    for (const std::int32_t index : {-1, 2, INT32_MIN, INT32_MAX}) {
        EXPECT_THROW(list.Item(index), IndexOutOfRange) << index;
        EXPECT_THROW(list.SetItem(index, replacement), IndexOutOfRange) << index;
        EXPECT_THROW(list.Remove(index), IndexOutOfRange) << index;
    }
    // The range starts inside the list and ends outside it. The whole request is refused: row 1
    // must still be there at the end of the test.
    EXPECT_THROW(list.RemoveRanges({{1, 2}}), IndexOutOfRange);
    // Both ranges are valid by themselves, but they are not in ascending order, which is a
    // different error from a bad position.
    EXPECT_THROW(list.RemoveRanges({{1, 1}, {0, 0}}), std::invalid_argument);
    EXPECT_THROW(Numbered(0).Item(0), IndexOutOfRange);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"0", "1"}));
}

TEST(CCollection, SetItemReplacesTheEntryAtItsPosition) {
    CCollection list = Numbered(3);
    auto replacement = std::make_shared<ListData>();
    replacement->SetPath("new");
    list.SetItem(1, replacement);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"0", "new", "2"}));
    EXPECT_EQ(list.Item(1).get(), replacement.get());
}

// Removing ranges at once leaves what removing the first selected position
// again and again leaves, for many random selections.
TEST(CCollection, RemoveRangesMatchesRemovingOneByOne) {
    // The fixed seed gives the same selections on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // The count runs from 0 to 39, so empty lists can come up as well.
        const int count = static_cast<int>(random() % 40);
        std::vector<bool> selected(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < selected.size(); ++i) {
            selected[i] = random() % 3 == 0;
        }
        std::vector<RowRange> ranges;
        for (int i = 0; i < count; ++i) {
            if (!selected[static_cast<std::size_t>(i)]) {
                continue;
            }
            // A row directly behind the last range extends it, so the ranges come out ascending
            // and with gaps between them: rows 1, 2 and 5 give {1, 2} and {5, 5}.
            if (!ranges.empty() && ranges.back().last == i - 1) {
                ranges.back().last = i;
            } else {
                ranges.push_back({i, i});
            }
        }
        CCollection fast = Numbered(count);
        CCollection slow = Numbered(count);
        fast.RemoveRanges(ranges);
        for (;;) {
            const auto first = std::find(selected.begin(), selected.end(), true);
            if (first == selected.end()) {
                break;
            }
            const auto row = static_cast<std::int32_t>(first - selected.begin());
            slow.Remove(row);
            // The flags must shrink along with the list. With rows 1 and 3 selected, removing row
            // 1 moves the other to row 2, and the next search has to find it there.
            selected.erase(first);
        }
        ASSERT_EQ(Paths(fast), Paths(slow)) << "round " << round;
    }
}

TEST(FileNameOf, IsThePartAfterTheLastSeparator) {
    const struct {
        std::string_view path;
        std::string_view name;
    } cases[] = {
        {"/music/a.mp3", "a.mp3"},
        {"a.mp3", "a.mp3"},
        {"/music/", ""},
        {"", ""},
        {"/", ""},
        {"/music/live\\set.mp3", "live\\set.mp3"},  // a backslash is part of a Linux name
        {"/music/\xE9t\xE9.wav", "\xE9t\xE9.wav"},  // bytes that are not UTF-8 stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    }
}

TEST(ListData, KeepsPathBytesThatAreNotUtf8) {
    CCollection list;
    // The byte 0xFF never occurs in UTF-8, so a path that passed through a text conversion would
    // not come back equal.
    const std::string raw = "/tmp/\xE9t\xE9\xFF.wav";
    list.Add()->SetPath(raw);
    EXPECT_EQ(list.Item(0)->Path(), raw);
}

}  // namespace
}  // namespace kelvaron
