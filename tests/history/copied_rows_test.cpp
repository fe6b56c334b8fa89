#include "history/copied_rows.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvaron {
namespace {

constexpr std::string_view kNote = " (bad)";  // the window gives it translated

CCollection Entries(std::initializer_list<std::pair<const char*, double>> entries) {
    CCollection list;
    for (const auto& [path, seconds] : entries) {
        // Add puts an empty entry in the list and hands back a shared pointer to it, so filling it
        // afterwards changes the listed entry.
        const ListDataRef entry = list.Add();
        entry->SetPath(path);
        entry->SetPlayTime(SecondsToDuration(Fixed4::FromDouble(seconds)));
    }
    return list;
}

TEST(CopiedRowsText, OneLinePerSelectedRowInListOrderInTheDisplayFormat) {
    const CCollection list = Entries({{"/m/a.mp3", 180},
                                      {"/m/b.wav", 90.5},
                                      {"c.ogg", 3725.25},
                                      {"/m/d/", 1},
                                      {"/m/e.flac", 0.0001}});
    const std::vector<RowRange> ranges = {{0, 0}, {2, 4}};
    EXPECT_EQ(CopiedRowsText(ranges, list, DisplayFormat::HoursMinutesSeconds, kNote),
              "a.mp3\t00:03:00\nc.ogg\t01:02:05.25\n\t00:00:01\ne.flac\t00:00:00");
    EXPECT_EQ(CopiedRowsText(ranges, list, DisplayFormat::MinutesSeconds, kNote),
              "a.mp3\t03:00\nc.ogg\t62:05.25\n\t00:01\ne.flac\t00:00");
    EXPECT_EQ(CopiedRowsText({{1, 1}}, list, DisplayFormat::Seconds, kNote), "b.wav\t90.5");
    EXPECT_EQ(CopiedRowsText({}, list, DisplayFormat::Seconds, kNote), "");
    // Rows the list no longer holds are left out.
    EXPECT_EQ(CopiedRowsText({{4, 9}}, list, DisplayFormat::Seconds, kNote), "e.flac\t0");
    EXPECT_EQ(CopiedRowsText({{0, 3}}, CCollection(), DisplayFormat::Seconds, kNote), "");
}

// Each row stays one line of two fields whatever its name holds; UTF-8 is
// kept as it is, and a name that is not UTF-8 is written as it is shown.
TEST(CopiedRowsText, ControlCharactersInANameBecomeSpaces) {
    const CCollection list = Entries({{"/m/tab\there.mp3", 1},
                                      {"/m/two\nlines\r\n.mp3", 2},
                                      {"/m/bell\a\x1f\x7f.mp3", 3},
                                      {"/m/\xe6\x99\x82 \xe9t\xe9.wav", 4}});
    EXPECT_EQ(CopiedRowsText({{0, 3}}, list, DisplayFormat::Seconds, kNote),
              "tab here.mp3\t1\ntwo lines  .mp3\t2\nbell   .mp3\t3\n"
              "\xe6\x99\x82 \xef\xbf\xbdt\xef\xbf\xbd.wav (bad)\t4");
}

// A length no real file has: hours whose minutes leave the Fixed4 range.
TEST(CopiedRowsText, ALengthTheFormatCannotHoldIsTheErrorDisplay) {
    CCollection list;
    list.Add()->SetPath("/m/huge.mp3");
    list.Item(0)->SetPlayTime(
        {false, Fixed4::FromRaw(std::numeric_limits<std::int64_t>::max()), Fixed4::FromRaw(0)});
    list.Add()->SetPath("/m/b.mp3");
    EXPECT_EQ(CopiedRowsText({{0, 1}}, list, DisplayFormat::MinutesSeconds, kNote),
              "huge.mp3\t" + ErrorDisplay(ArithmeticErrorKind::Overflow) + "\nb.mp3\t00:00");
}

}  // namespace
}  // namespace kelvaron
