/*
 * Feeds measured paths one by one through DropAccounting and checks what reaches its two shared
 * targets, the calculator core and the history. The order is Start, then Account for each path,
 * then Finish; the display is read after every Account because it shows the running total so far.
 * A table runs the normal cases, and a separate test takes the total out of range.
 */
#include "drops/drop_accounting.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvaron {
namespace {

Fixed4 Seconds(double s) { return Fixed4::FromDouble(s); }

struct Dropped {
    const char* path;
    double seconds;
};

// A drop from a display: the display texts after every path, and the entries.
struct DropCase {
    // Also becomes the test's name suffix, so it has to be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<const char*> typed;  // display before the drop, typed as digits and ":"
    // When set, the total starts from the value on the display; when not, from zero.
    bool addToDisplay;
    DisplayFormat format;
    std::vector<Dropped> paths;
    std::vector<std::string> displays;
    std::vector<std::string> entries;
    double operand;
};

class DropAccountingTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropAccountingTest, ShowsTheRunningTotalAndRecordsLengthsAboveZero) {
    const DropCase& c = GetParam();
    StoredFormatChoice formats(c.format);
    CalculatorCore core(formats);
    // Only the first character of each entry counts. Besides digits and the colon, "/" and "=" are
    // understood, which the error display case needs.
    for (const char* key : c.typed) {
        if (key[0] == ':') {
            core.EnterSeparator();
        } else if (key[0] == '/') {
            core.PressOperator(4);
        } else if (key[0] == '=') {
            core.Evaluate(0);
        } else {
            core.EnterDigit(key[0] - '0');
        }
    }
    CCollection history;
    DropAccounting drop(core, history);
    ASSERT_TRUE(drop.Start(c.addToDisplay));
    std::vector<std::string> displays;
    for (const Dropped& d : c.paths) {
        ASSERT_TRUE(drop.Account(d.path, Seconds(d.seconds)).ok);
        displays.push_back(core.DisplayText());
    }
    drop.Finish();
    EXPECT_EQ(displays, c.displays);
    std::vector<std::string> entries;
    for (const ListDataRef& e : history) {
        // Written in seconds whatever the row's display format, so the expected entries do not
        // change with it.
        entries.push_back(e->Path() + " " + FormatDuration(e->PlayTime(), DisplayFormat::Seconds));
        EXPECT_EQ(e->oprtr(), 0);
    }
    EXPECT_EQ(entries, c.entries);
    // The operand keeps the whole total: 3600 + 90 + 30.5 = 3720.5 for the row that adds to one
    // hour.
    EXPECT_EQ(DurationToSeconds(core.Operand()), Seconds(c.operand));
}

const std::vector<const char*> kOneHour = {"1", ":", "0", "0", ":", "0", "0"};
const std::vector<const char*> kDivideByZero = {"1", "/", "0", "="};

// A length of 0 still gives a step and a display but no entry, as /m/Sub in the folder walk shows
// with its repeated 10. An error display adds nothing, so that row ends at 90.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropAccountingTest,
    ::testing::Values(DropCase{"FromZero",
                               kOneHour,
                               false,
                               DisplayFormat::HoursMinutesSeconds,
                               {{"/m/a.wav", 90}, {"/m/b.wav", 30.5}},
                               {"00:01:30", "00:02:00.5"},
                               {"/m/a.wav 90", "/m/b.wav 30.5"},
                               120.5},
                      DropCase{"AddedToTheDisplay",
                               kOneHour,
                               true,
                               DisplayFormat::HoursMinutesSeconds,
                               {{"/m/a.wav", 90}, {"/m/b.wav", 30.5}},
                               {"01:01:30", "01:02:00.5"},
                               {"/m/a.wav 90", "/m/b.wav 30.5"},
                               3720.5},
                      DropCase{"InSeconds",
                               kOneHour,
                               false,
                               DisplayFormat::Seconds,
                               {{"/m/a.wav", 90}, {"/m/b.wav", 30.5}},
                               {"90", "120.5"},
                               {"/m/a.wav 90", "/m/b.wav 30.5"},
                               120.5},
                      DropCase{"AddedToAnErrorDisplayStartsFromZero",
                               kDivideByZero,
                               true,
                               DisplayFormat::HoursMinutesSeconds,
                               {{"/m/a.wav", 90}},
                               {"00:01:30"},
                               {"/m/a.wav 90"},
                               90},
                      DropCase{"AFolderWalk",
                               {},
                               false,
                               DisplayFormat::Seconds,
                               {{"/m/a.wav", 10}, {"/m/Sub", 0}, {"/m/Sub/b.wav", 5}},
                               {"10", "10", "15"},
                               {"/m/a.wav 10", "/m/Sub/b.wav 5"},
                               15},
                      DropCase{"NothingMeasured",
                               kOneHour,
                               true,
                               DisplayFormat::HoursMinutesSeconds,
                               {{"/m/empty", 0}, {"/m/notes.txt", 0}},
                               {"01:00:00", "01:00:00"},
                               {},
                               3600}),
    [](const auto& row) { return std::string(row.param.name); });

// A total that leaves the range ends the drop with the error display; what
// was recorded stays.
TEST(DropAccounting, AnOverflowOfTheTotalShowsTheErrorAndKeepsTheEntries) {
    StoredFormatChoice formats(DisplayFormat::Seconds);
    CalculatorCore core(formats);
    CCollection history;
    DropAccounting drop(core, history);
    ASSERT_TRUE(drop.Start(false));
    EXPECT_TRUE(drop.Account("/m/a.wav", Seconds(5)).ok);
    // Adding the largest Fixed4 to the 5 already counted cannot be represented, which forces the
    // overflow.
    const DropAccounting::Step step = drop.Account("/m/forged.wma", Fixed4::Max());
    EXPECT_FALSE(step.ok);
    // A failed step has a null entry, so a caller must not dereference it without a check.
    EXPECT_EQ(step.entry, nullptr);
    EXPECT_EQ(core.DisplayText(), ErrorDisplay(ArithmeticErrorKind::Overflow));
    // With one entry stored, Count() is 0 and that entry is Item(0): the value matches the last
    // index, not the number of entries.
    ASSERT_EQ(history.Count(), 0);
    EXPECT_EQ(history.Item(0)->Path(), "/m/a.wav");
}

}  // namespace
}  // namespace kelvaron
