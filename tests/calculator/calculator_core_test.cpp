/*
 * Drives a CalculatorCore through button presses and checks the display, operands and memory it
 * ends up with. Press turns a line of words into clicks sent through RunControl, so the tables
 * below read like what a user types. Sequences judged only by their end state are Case rows, each
 * run by KeySequence on a fresh core; tests that look at the state midway, or at memory, use the
 * CoreTest fixture. The PasteText tests at the end call the engine directly and build their own
 * cores, because they compare two calculators or repeat over many inputs.
 */
#include "calculator/calculator_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>

#include "calculator/commands.h"

namespace kelvaron {
namespace {

// The buttons the key words of Press name.
struct KeyWord {
    // Compared with the whole word, so "C", "CE" and a lone "+" beside "+/-" cannot be confused
    // and the order of the table does not matter.
    const char* word;
    ControlId control;
};
// The second number picks one button of a group that shares a name. For Command6 it is also the
// value that Mode() reports afterwards: 1 for "+", 2 for "-", 3 for "*" and 4 for "/".
constexpr KeyWord kKeyWords[] = {
    {"+/-", {ControlName::Command2}},   {"BS", {ControlName::Command5}},
    {"CE", {ControlName::Command4}},    {"C", {ControlName::Command9}},
    {"+", {ControlName::Command6, 1}},  {"-", {ControlName::Command6, 2}},
    {"*", {ControlName::Command6, 3}},  {"/", {ControlName::Command6, 4}},
    {"=", {ControlName::Command7, 0}},  {"%", {ControlName::Command7, 1}},
    {"M+", {ControlName::Command8, 0}}, {"M-", {ControlName::Command8, 1}},
    {"MR", {ControlName::Command8, 2}}, {"MC", {ControlName::Command8, 3}},
};

// Presses the calculator's buttons named by a line of words: a run of digits
// types each digit, ":" and "." are the separator button without and with
// Ctrl held, "+/-", "BS" (Back), "CE", "C", "M+", "M-", "MR", "MC", the
// operators, "=", "%", and "F0".."F2" choose a display format.
void Press(CalculatorCore& core, const std::string& keys) {
    // Words are split at white space, so "5 0" and "50" press the same two buttons, and an empty
    // line presses none.
    std::istringstream words(keys);
    std::string w;
    while (words >> w) {
        if (w.find_first_not_of("0123456789") == std::string::npos) {
            for (char c : w) {
                // Each digit is its own click, as on the real buttons: "1000000000000000" is
                // sixteen clicks, and an error can therefore appear partway through a word.
                RunControl(core, {ControlName::Command1, c - '0'});
            }
        } else if (w == ":" || w == ".") {
            // The separator button reads the Ctrl state at the moment of the click, so it has to
            // be set first. Releasing it afterwards keeps it from being held during the words that
            // follow.
            core.SetCtrlDown(w == ".");
            RunControl(core, {ControlName::Command3});
            core.SetCtrlDown(false);
        } else if (w.size() == 2 && w[0] == 'F') {
            // The digit is cast straight to the enumeration, so the word must stay within F0 to
            // F2.
            core.ChooseFormat(static_cast<DisplayFormat>(w[1] - '0'));
        } else if (const auto* key = std::find_if(std::begin(kKeyWords), std::end(kKeyWords),
                                                  [&](const KeyWord& k) { return w == k.word; });
                   key != std::end(kKeyWords)) {
            RunControl(core, key->control);
        } else {
            // FAIL leaves only Press, not the test that called it, so the caller's checks still
            // run on the state reached before the unknown word.
            FAIL() << "unknown key word " << w;
        }
    }
}

// Folds hours and seconds into one figure, so 1:30 typed as text compares as 90. This hides how
// the value is split between the fields; tests that care about the split compare whole Duration
// records instead.
double Seconds(const Duration& d) { return DurationToSeconds(d).ToDouble(); }

// Taken from ErrorDisplay rather than spelled out, so the tests check which error is shown and not
// its wording.
const std::string kOverflow = ErrorDisplay(ArithmeticErrorKind::Overflow);
const std::string kDivByZero = ErrorDisplay(ArithmeticErrorKind::DivisionByZero);

class CoreTest : public ::testing::Test {
protected:
    // Must be declared before core, which is constructed from it and moves its choice when a
    // format key is pressed. Members are built in declaration order and destroyed in reverse.
    StoredFormatChoice formats;
    CalculatorCore core{formats};
};

// A key sequence from the initial state and the state it leaves.
struct Case {
    const char* keys;
    std::string display;
    double acc;
    double operand;
    // 0 while no operator is pending, otherwise the index of the operator button pressed last.
    int mode;
    // True when the next typed digit replaces the display instead of extending it.
    bool newEntry;
    bool evaluated;
};

// GoogleTest finds this overload by the argument's type and uses it to show the keys of a failing
// case in place of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.keys << '"'; }

class KeySequence : public ::testing::TestWithParam<Case> {};

// The checks are EXPECT, not ASSERT, so one run of a broken case reports all the values that
// differ.
TEST_P(KeySequence, LeavesDisplayAndState) {
    const Case& c = GetParam();
    StoredFormatChoice formats;
    CalculatorCore core(formats);
    Press(core, c.keys);
    EXPECT_EQ(core.DisplayText(), c.display);
    EXPECT_DOUBLE_EQ(Seconds(core.Accumulator()), c.acc);
    EXPECT_DOUBLE_EQ(Seconds(core.Operand()), c.operand);
    EXPECT_EQ(core.Mode(), c.mode);
    EXPECT_EQ(core.NewEntry(), c.newEntry);
    EXPECT_EQ(core.Evaluated(), c.evaluated);
}

// The rightmost field is seconds, and a new ":" moves the earlier fields up one place: "1:30" is
// 90, while "1:30:" is 1 hour 30 minutes, 5400. Likewise "5.2:" is 5.2 minutes, 312. A third ":"
// and a second "." in the same field are ignored, though "." is accepted again after a ":".
// Changing the sign right after an operator works on the displayed 5 and keeps the new-entry
// state, so the following 3 still replaces it.
INSTANTIATE_TEST_SUITE_P(
    Editing, KeySequence,
    ::testing::Values(
        // keys, display, acc, operand, mode, new, evaluated
        Case{"5", "5", 0, 5, 0, false, false}, Case{"5 0", "50", 0, 50, 0, false, false},
        Case{"0 0", "0", 0, 0, 0, false, false}, Case{"0 : 3", "3", 0, 3, 0, false, false},
        Case{"1 : 3 0", "1:30", 0, 90, 0, false, false},
        Case{"1 : 3 0 :", "1:30:", 0, 5400, 0, false, false},
        Case{"1 : 3 0 : 1 5 :", "1:30:15", 0, 5415, 0, false, false},
        Case{"5 .", "5.", 0, 5, 0, false, false}, Case{"5 . .", "5.", 0, 5, 0, false, false},
        Case{"5 . 2 :", "5.2:", 0, 312, 0, false, false},
        Case{"5 . 2 : .", "5.2:.", 0, 312, 0, false, false},
        Case{". 5", "00:00:00.5", 0, 0.5, 0, false, false},
        Case{"+/-", "00:00:00", 0, 0, 0, false, false}, Case{"5 +/-", "-5", 0, -5, 0, false, false},
        Case{"5 +/- +/-", "5", 0, 5, 0, false, false},
        Case{"5 + +/-", "-00:00:05", 5, -5, 1, true, false},
        Case{"5 + +/- 3", "3", 5, 3, 1, false, false},
        Case{"1 : 3 0 BS", "1:3", 0, 63, 0, false, false},
        Case{"5 BS", "00:00:00", 0, 0, 0, false, false},
        Case{"BS BS", "00:00:", 0, 0, 0, false, false}, Case{"5 + :", ":", 5, 0, 1, false, false},
        Case{"5 + .", ".", 5, 0, 1, false, false},
        Case{"5 + 3 CE", "00:00:00", 5, 0, 1, false, false},
        Case{"5 + 3 C", "00:00:00", 0, 0, 0, false, false}));

// A zero display whose last field holds a "." is extended by a digit: the
// typed fraction 0.0 followed by 5 is 0.05, not 5. A fresh entry after an
// operator or M+ still replaces the text.
INSTANTIATE_TEST_SUITE_P(ZeroFraction, KeySequence,
                         ::testing::Values(Case{"0 . 0 5", "0.05", 0, 0.05, 0, false, false},
                                           Case{". 0 0 5", "00:00:00.005", 0, 0.005, 0, false,
                                                false},
                                           Case{"1 : 0 . 0 5", "1:0.05", 0, 60.05, 0, false, false},
                                           Case{"5 + 0 . 0 5", "0.05", 5, 0.05, 1, false, false},
                                           Case{"0 . 0 : 5", "5", 0, 5, 0, false, false},
                                           Case{"0 . 0 M+ 5", "5", 0, 5, 0, false, false}));

// A repeated "=" applies the last operand again: 5 + 3 gives 8, then 11, then 14. With no second
// figure the displayed value serves as operand, so "5 + =" is 10. After "+", "%" turns the figure
// into a share of the accumulator: 10 % of 3600 is 360, giving 3960, and a further "=" adds the
// same 360 for 4320. After "*" or "/" it is a plain factor, so 50 becomes 0.5. Pressing an
// operator first finishes the pending one and then becomes the mode.
INSTANTIATE_TEST_SUITE_P(
    Evaluation, KeySequence,
    ::testing::Values(Case{"5 + 3 =", "00:00:08", 8, 3, 1, true, true},
                      Case{"5 + 3 = = =", "00:00:14", 14, 3, 1, true, true},
                      Case{"5 + =", "00:00:10", 10, 5, 1, true, true},
                      Case{"5 + *", "00:00:10", 10, 5, 3, true, true},
                      Case{"5 + 3 -", "00:00:08", 8, 3, 2, true, true},
                      Case{"5 + 3 - 2 =", "00:00:06", 6, 2, 2, true, true},
                      Case{"5 + 3 = - 1 =", "00:00:07", 7, 1, 2, true, true},
                      Case{"5 - 8 =", "-00:00:03", -3, 8, 2, true, true},
                      Case{"1 : 0 0 * 3 =", "00:03:00", 180, 3, 3, true, true},
                      Case{"1 : 0 0 / 4 =", "00:00:15", 15, 4, 4, true, true},
                      Case{"1 : 0 0 * 1 : 0 0 =", "01:00:00", 3600, 60, 3, true, true},
                      Case{"1 : 0 0 : 0 0 + 1 0 %", "01:06:00", 3960, 360, 1, true, true},
                      Case{"1 : 0 0 : 0 0 + 1 0 % =", "01:12:00", 4320, 360, 1, true, true},
                      Case{"1 : 0 0 * 5 0 %", "00:00:30", 30, 0.5, 3, true, true},
                      Case{"1 : 0 0 / 5 0 %", "00:02:00", 120, 0.5, 4, true, true},
                      Case{"5 %", "00:00:05", 5, 5, 0, true, false},
                      Case{"9 + 1 BS =", "00:00:09", 9, 0, 1, true, true}));

// Failures end in the error display; Mode, NewEntry and Evaluated keep their
// values and the failing evaluation zeroes Accumulator and Operand.
INSTANTIATE_TEST_SUITE_P(
    Failures, KeySequence,
    ::testing::Values(Case{"5 / 0 =", kDivByZero, 0, 0, 4, false, false},
                      Case{"5 / 0 = =", kDivByZero, 0, 0, 4, false, false},
                      Case{"6 / 2 = 0 =", kDivByZero, 0, 0, 4, false, false},
                      Case{"6 / 2 = =", "00:00:01.5", 1.5, 2, 4, true, true},
                      Case{"6 / 2 = CE =", kDivByZero, 0, 0, 4, false, false},
                      Case{"5 / 0 +", kDivByZero, 0, 0, 1, true, false},
                      Case{"5 / 0 + 3 =", "00:00:00", 0, 0, 1, true, true},
                      Case{"1000000000000000", kOverflow, 0, 0, 0, false, false},
                      Case{"1000000000000000 7 . : +/-", kOverflow, 0, 0, 0, false, false},
                      Case{"1000000000000000 BS", "00:00:00", 0, 0, 0, false, false},
                      Case{"1000000000000000 CE", "00:00:00", 0, 0, 0, false, false},
                      Case{"4 + 1000000000000000 =", "00:00:04", 4, 0, 1, true, true},
                      // 200000000000 hours times 2 leaves the range of the seconds.
                      Case{"2 * 200000000000 : 0 : 0 =", kOverflow, 0, 0, 3, false, false},
                      Case{"1 = 200000000000 : 0 : 0 * 2 =", kOverflow, 0, 0, 3, false, false},
                      // An hours field this large has no value in seconds at all.
                      Case{"1 + 300000000000 : 0 : 0 =", kOverflow, 0, 0, 1, false, false}));

// The zeros extend "-1" to a sixteen-digit figure, which overflows. The number is dropped but the
// minus flag stays, and only a comparison of the whole record shows that, since a negative zero
// equals zero once converted to seconds.
TEST_F(CoreTest, FailedTypedDigitKeepsTheSignReadSoFar) {
    Press(core, "1 +/- 000000000000000");
    EXPECT_EQ(core.DisplayText(), kOverflow);
    EXPECT_EQ(core.Operand(), (Duration{true, Fixed4{}, Fixed4{}}));
}

// The sign is a flag beside positive fields, not a negative number. Hours have their own field,
// while minutes and seconds share one: 1.5:30:15 holds 1.5 hours, raw 15000 in ten-thousandths,
// and 30 * 60 + 15 = 1815 seconds.
TEST_F(CoreTest, TypedRecordsKeepTheirFields) {
    Press(core, "5 +/-");
    EXPECT_EQ(core.Operand(), (Duration{true, Fixed4{}, Fixed4::FromInt16(5)}));
    Press(core, "C 1 . 5 : 3 0 : 1 5");
    EXPECT_EQ(core.Operand(), (Duration{false, Fixed4::FromRaw(15000), Fixed4::FromInt16(1815)}));
}

// M+ starts a new entry, so the 3 replaces the 9 instead of making 93, and memory is 9 + 3 = 12.
// The indicator tells that memory is in use, not that it differs from zero: it stays on after 12 -
// 12 and goes out only with MC, which leaves the display alone.
TEST_F(CoreTest, MemoryAddsSubtractsAndClears) {
    Press(core, "9 M+ 3 M+");
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), 12);
    EXPECT_EQ(core.MemoryIndicator(), "M");
    EXPECT_TRUE(core.NewEntry());
    Press(core, "1 2 M-");
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), 0);
    EXPECT_EQ(core.MemoryIndicator(), "M");
    Press(core, "MC");
    EXPECT_EQ(core.MemoryIndicator(), "");
    EXPECT_EQ(core.DisplayText(), "12");
}

TEST_F(CoreTest, RecallDoesNotStartAFreshEntry) {
    Press(core, "9 M+ 3 M+ C");
    // C must have ended the new entry that M+ began, otherwise the digit typed after MR would
    // replace the text and the test would prove nothing about MR.
    ASSERT_FALSE(core.NewEntry());
    Press(core, "MR");
    EXPECT_EQ(core.DisplayText(), "00:00:12");
    EXPECT_DOUBLE_EQ(Seconds(core.Operand()), 12);
    // The digit is appended to the recalled text, and the last field is then read as 127 seconds
    // with no carry into minutes.
    Press(core, "7");
    EXPECT_EQ(core.DisplayText(), "00:00:127");
    EXPECT_DOUBLE_EQ(Seconds(core.Operand()), 127);
}

// Digits, separators and the sign key leave an error display standing; MR overwrites it and loads
// the operand as usual.
TEST_F(CoreTest, RecallReplacesAnErrorDisplay) {
    Press(core, "8 M+ 5 / 0 = MR");
    EXPECT_EQ(core.DisplayText(), "00:00:08");
    EXPECT_DOUBLE_EQ(Seconds(core.Operand()), 8);
}

TEST_F(CoreTest, ClearAllKeepsMemory) {
    Press(core, "9 M+ 4 + 2 C");
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), 9);
    EXPECT_EQ(core.MemoryIndicator(), "M");
    EXPECT_EQ(core.Mode(), 0);
    EXPECT_DOUBLE_EQ(Seconds(core.Accumulator()), 0);
}

// The error display counts as zero, so memory stays 0, yet the key still switches the indicator on
// and leaves the error showing.
TEST_F(CoreTest, MemoryPlusOnAnErrorDisplayAddsZero) {
    Press(core, "1000000000000000 M+");
    EXPECT_EQ(core.DisplayText(), kOverflow);
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), 0);
    EXPECT_EQ(core.MemoryIndicator(), "M");
}

TEST_F(CoreTest, MemoryOverflowClearsMemoryAndShowsTheError) {
    // The first sum puts 10 in the accumulator so that a change to it would show. One figure of
    // 200000000000 hours is 7.2e14 seconds and still fits in memory; adding it a second time gives
    // 1.44e15, which does not.
    Press(core, "7 + 3 = 200000000000 : 0 : 0 M+ 200000000000 : 0 : 0");
    ASSERT_EQ(core.MemoryIndicator(), "M");
    // The second figure has been typed, so the flag is false here. A successful M+ would set it,
    // which is how the later check tells that the failed one did not.
    ASSERT_FALSE(core.NewEntry());
    const Duration operand = core.Operand();
    Press(core, "M+");
    EXPECT_EQ(core.DisplayText(), kOverflow);
    EXPECT_EQ(core.Memory(), ZeroDuration());
    EXPECT_EQ(core.MemoryIndicator(), "");
    EXPECT_FALSE(core.NewEntry());
    EXPECT_DOUBLE_EQ(Seconds(core.Accumulator()), 10);
    EXPECT_EQ(core.Operand(), operand);
}

// 300000000000 hours are 1.08e15 seconds, so the figure already fails on conversion, with nothing
// in memory to add it to.
TEST_F(CoreTest, MemoryOfAnHoursFieldWithoutSecondsValueOverflows) {
    Press(core, "300000000000 : 0 : 0 M-");
    EXPECT_EQ(core.DisplayText(), kOverflow);
    EXPECT_EQ(core.MemoryIndicator(), "");
}

TEST_F(CoreTest, UnknownKeysChangeNothing) {
    Press(core, "9 M+ 4");
    // These calls go to the core directly because Press has no words for them. Memory keys run
    // from 0 to 3 and digits from 0 to 9, so each value tried lies just outside its range.
    core.MemoryKey(4);
    core.MemoryKey(-1);
    core.EnterDigit(10);
    core.EnterDigit(-1);
    EXPECT_EQ(core.DisplayText(), "4");
    EXPECT_DOUBLE_EQ(Seconds(core.Memory()), 9);
    core.Evaluate(7);  // any key but 1 is "="
    EXPECT_EQ(core.DisplayText(), "00:00:04");
}

TEST_F(CoreTest, FormatChoiceRewritesTheDisplayOnly) {
    Press(core, "3 + 1 : 3 0");
    // The first step picks the format already in use and still rewrites the typed "1:30" in full.
    // The last one returns to it after the others, showing that no precision or operand was lost
    // on the way.
    const struct {
        const char* key;
        DisplayFormat format;
        const char* display;
    } steps[] = {{"F0", DisplayFormat::HoursMinutesSeconds, "00:01:30"},
                 {"F2", DisplayFormat::Seconds, "90"},
                 {"F1", DisplayFormat::MinutesSeconds, "01:30"},
                 {"F0", DisplayFormat::HoursMinutesSeconds, "00:01:30"}};
    for (const auto& step : steps) {
        Press(core, step.key);
        EXPECT_EQ(formats.Current(), step.format);
        EXPECT_EQ(core.DisplayText(), step.display) << step.key;
        EXPECT_DOUBLE_EQ(Seconds(core.Operand()), 90);
        EXPECT_DOUBLE_EQ(Seconds(core.Accumulator()), 3);
        EXPECT_FALSE(core.NewEntry());
    }
}

// 1:75 is 135 seconds, so the rewrite carries to 00:02:15. The rewritten text remains an open
// entry, which is why the next digit is appended.
TEST_F(CoreTest, FormatChoiceNormalisesTypedTextWhichThenExtends) {
    Press(core, "1 : 7 5 F0");
    EXPECT_EQ(core.DisplayText(), "00:02:15");
    Press(core, "5");
    EXPECT_EQ(core.DisplayText(), "00:02:155");
}

// The zero that CE writes follows the chosen format as well: "0" in seconds, "00:00" in minutes
// and seconds.
TEST_F(CoreTest, ResultsUseTheChosenFormat) {
    Press(core, "F2 1 : 0 0 + 3 =");
    EXPECT_EQ(core.DisplayText(), "63");
    Press(core, "CE");
    EXPECT_EQ(core.DisplayText(), "0");
    Press(core, "F1 CE");
    EXPECT_EQ(core.DisplayText(), "00:00");
}

TEST_F(CoreTest, FormatChoiceLeavesAnErrorDisplay) {
    Press(core, "5 / 0 = F2");
    EXPECT_EQ(formats.Current(), DisplayFormat::Seconds);
    EXPECT_EQ(core.DisplayText(), kDivByZero);
}

// The rewrite of a typed hours figure too large for the new format shows the
// error display; the choice has moved and the operands stay as they were.
TEST_F(CoreTest, FormatChoiceThatOverflowsShowsTheError) {
    // In seconds the first figure would be 1.08e15, and in minutes the second would be 1.2e15;
    // both are too large, though the hours fields themselves hold them.
    const struct {
        const char* keys;
        DisplayFormat format;
    } cases[] = {{"300000000000 : 0 : 0 F2", DisplayFormat::Seconds},
                 {"20000000000000 : 0 : 0 F1", DisplayFormat::MinutesSeconds}};
    for (const auto& c : cases) {
        // A calculator of its own for each case, so the error and format left by one cannot reach
        // the next.
        StoredFormatChoice choice;
        CalculatorCore calc(choice);
        Press(calc, c.keys);
        EXPECT_EQ(calc.DisplayText(), kOverflow) << c.keys;
        EXPECT_EQ(choice.Current(), c.format);
        // Hours still above zero show that the failed rewrite did not clear the typed operand.
        EXPECT_EQ(calc.Operand().Hours.CompareWithZero(), 1);
        // Back turns the error into a zero, and its shape confirms that the new format is the one
        // in force.
        Press(calc, "BS");
        EXPECT_EQ(calc.DisplayText(), FormatDuration(ZeroDuration(), c.format));
    }
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

// What Copy puts on the clipboard pastes back to the same value, in every
// display format; anything else changes nothing.
TEST(PasteText, CopiedTextsPasteBackToTheSameValue) {
    // The values cover a fraction, carries (3725 is 1:02:05), a sign, hours beyond two digits and
    // fractional hours, where 1.5:30:15 is 5400 + 1815 = 7215 seconds.
    const char* values[] = {"0",        "90.5", "3725", "1:02:05.5", "-45:30", "123456:59:59.999",
                            "1.5:30:15"};
    for (const char* typed : values) {
        for (const DisplayFormat format : {DisplayFormat::HoursMinutesSeconds,
                                           DisplayFormat::MinutesSeconds, DisplayFormat::Seconds}) {
            StoredFormatChoice formats;
            CalculatorCore source(formats);
            ASSERT_TRUE(source.PasteText(typed)) << typed;
            source.ChooseFormat(format);
            const std::string copied = source.DisplayText();

            StoredFormatChoice otherFormats(format);
            CalculatorCore target(otherFormats);
            // Leaves "7 +" pending, so the paste arrives as a second operand and the sum below can
            // reveal a digit wrongly kept or joined.
            target.EnterDigit(7);
            target.PressOperator(1);
            ASSERT_TRUE(target.PasteText(copied)) << copied;
            EXPECT_EQ(target.DisplayText(), copied);
            // Compared in seconds because the two records may be split differently: typed 3725 is
            // all seconds, while its copy 01:02:05 has an hours field.
            EXPECT_EQ(DurationToSeconds(target.Operand()), DurationToSeconds(source.Operand()))
                << copied;
            target.Evaluate(0);  // the paste was a new entry after "+"
            // 70'000 is 7 in ten-thousandths, the figure typed before "+".
            EXPECT_EQ(DurationToSeconds(target.Accumulator()),
                      DurationToSeconds(source.Operand()) + Fixed4::FromRaw(70'000))
                << copied;
        }
    }
}

TEST(PasteText, AnythingElseLeavesTheCalculatorUnchanged) {
    for (const char* text :
         {"", "-", "abc", "1:2:3:4", "1..5", "--5", "5-", "1 2", "0x10", "１２", "00:00:05\n6",
          "99999999999999999999999:00:00", " 0 で除算しました。"}) {
        StoredFormatChoice formats;
        CalculatorCore core(formats);
        // A typed 4 makes any change visible, which the initial zero might hide.
        core.EnterDigit(4);
        EXPECT_FALSE(core.PasteText(text)) << text;
        EXPECT_EQ(core.DisplayText(), "4") << text;
    }
    // An error display takes no paste, as it takes no typed digit.
    StoredFormatChoice formats;
    CalculatorCore core(formats);
    core.EnterDigit(1);
    // Operator 4 is "/", so the steps compute 1 / 0 to bring up the error display.
    core.PressOperator(4);
    core.EnterDigit(0);
    core.Evaluate(0);
    const std::string error = core.DisplayText();
    EXPECT_FALSE(core.PasteText("00:01:00"));
    EXPECT_EQ(core.DisplayText(), error);
}

}  // namespace
}  // namespace kelvaron
