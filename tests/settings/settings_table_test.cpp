#include "settings/settings_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace kelvaron {
namespace {

constexpr auto kHms = DisplayFormat::HoursMinutesSeconds;
constexpr auto kMs = DisplayFormat::MinutesSeconds;
constexpr auto kS = DisplayFormat::Seconds;

// A 1024 x 768 primary screen at 96 DPI and the calculator's outer size.
ScreenFigures Figures() {
    ScreenFigures f;
    f.primary = {0, 0, 1024, 768};
    f.windowWidth = 263;   // 3945 twips
    f.windowHeight = 211;  // 3165 twips
    return f;
}

// The format is stored only when its save flag is set.
TEST(SettingsText, IsTheTableInOrderAsCrLfLines) {
    const struct {
        StoredSettings settings;
        const char* text;
    } cases[] = {
        {{380, 278, {}},
         "[Settings]\r\nPosX=380\r\nPosY=278\r\nFormat=-1\r\nDnDisAdd=False\r\n\r\n"
         "[History]\r\nVisible=False\r\n"},
        {{-8, 0, {kS, true, true, true}},
         "[Settings]\r\nPosX=-8\r\nPosY=0\r\nFormat=2\r\nDnDisAdd=True\r\n\r\n"
         "[History]\r\nVisible=True\r\n"},
        {{1, 2, {kS, false, true, false}},
         "[Settings]\r\nPosX=1\r\nPosY=2\r\nFormat=-1\r\nDnDisAdd=True\r\n\r\n"
         "[History]\r\nVisible=False\r\n"},
        {{1, 2, {kHms, true, false, true}},
         "[Settings]\r\nPosX=1\r\nPosY=2\r\nFormat=0\r\nDnDisAdd=False\r\n\r\n"
         "[History]\r\nVisible=True\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsText(c.settings), c.text);
    }
}

TEST(PixelsForTwips, TruncatesTowardZero) {
    EXPECT_EQ(PixelsForTwips(-100, 15), -6);
    EXPECT_EQ(PixelsForTwips(5700, 15), 380);
    EXPECT_EQ(PixelsForTwips(-120, 15), -8);
    EXPECT_EQ(PixelsForTwips(22.5, 15), 1);  // R(22.5) is 22
}

TEST(ReadSettings, NoFileCentresAndGivesTheDefaults) {
    EXPECT_EQ(ReadSettings(std::nullopt, Figures()), (StoredSettings{380, 278, {}}));
}

TEST(ReadSettings, EverythingTheWriterWritesReadsBack) {
    for (const Options& options :
         {Options{}, Options{kHms, true, true, false}, Options{kMs, true, false, true},
          Options{kS, true, true, true}, Options{kHms, false, false, true}}) {
        for (const auto& [x, y] : {std::pair{380, 278}, std::pair{-8, 0}, std::pair{0, 700}}) {
            const StoredSettings stored{x, y, options};
            EXPECT_EQ(ReadSettings(SettingsText(stored), Figures()), stored);
        }
    }
}

// What the platform's ini reader and a hand-edited file give.
TEST(ReadSettings, IsTolerantAsAnIniReader) {
    constexpr int kFar = std::numeric_limits<int>::max();
    const struct {
        const char* text;
        int posX;
        Options options;
    } cases[] = {
        {"[Settings]\nFormat=1\n", 380, {kMs, true, false, false}},
        {"[Settings]\nFormat=3\n", 380, {}},
        {"[Settings]\nFormat=7\nDnDisAdd=-1\n", 380, {kHms, false, true, false}},
        {"[Settings]\nDnDisAdd=0\n[History]\nVisible=1\n", 380, {kHms, false, false, true}},
        {"\xEF\xBB\xBF[settings]\r\n  posx = 12 \r\n DNDISADD = true\r\n",
         12,
         {kHms, false, true, false}},
        {"; comment\n# comment\n[Other]\nPosX=5\n[Settings]\nPosX=40\nPosX=50\n", 40, {}},
        {"[Settings]\nDnDisAdd=Truest\n", 380, {}},
        {"[Settings]\nDnDisAdd=TRUEx   \n", 380, {}},
        {"[Settings]\nDnDisAdd=12345678\n", 380, {kHms, false, true, false}},  // cut to 7
        {"[Settings]\nPosX=99999999999999999999\nFormat=4294967297\n", 380, {}},
        // Beyond every screen: the placement brings it back (window/placement.h).
        {"[Settings]\nPosX=4294967296\n", kFar, {}},
        {"[Settings]\nPosX=12abc\nFormat=1.5\n", 380, {}},
        {"Visible=True\nPosX=3\n", 380, {}},  // keys outside their section
        {"[Settings\nPosX=3\n", 380, {}},     // an unclosed section name opens none
    };
    for (const auto& c : cases) {
        const StoredSettings read = ReadSettings(std::string(c.text), Figures());
        EXPECT_EQ(read.posX, c.posX) << c.text;
        EXPECT_EQ(read.options, c.options) << c.text;
    }
}

TEST(ReadSettings, GarbageNeverCrashesAndReadsBackAsItWasRead) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 200, '\0');
        for (char& c : bytes) {
            c = random() % 4 == 0 ? "[]=\n\r;#"[random() % 7] : static_cast<char>(random() % 256);
        }
        const StoredSettings read = ReadSettings(bytes, Figures());
        EXPECT_EQ(ReadSettings(SettingsText(read), Figures()), read);
    }
}

// Copies share the file: at its end a copy writes what it changed since it
// read the file and, for the rest, what the file holds now.
TEST(MergeWithFileNow, KeepsWhatThisCopyChangedAndTakesTheRestFromTheFileNow) {
    const StoredSettings read{40, 30, {}};
    const StoredSettings otherSaved{200, 150, {kS, true, true, true}};
    const struct {
        const char* what;
        StoredSettings now;
        StoredSettings written;
    } cases[] = {
        {"nothing changed here", read, otherSaved},
        {"the drop option", {40, 30, {kHms, false, true, false}}, otherSaved},
        {"the option turned off again here", read, otherSaved},
        {"the format", {40, 30, {kMs, true, false, false}}, {200, 150, {kMs, true, true, true}}},
        // A format chosen but not stored is no change of the file's.
        {"the format, not stored", {40, 30, {kMs, false, false, false}}, otherSaved},
        {"the history shown", {40, 30, {kHms, false, false, true}}, otherSaved},
        {"moved across only", {41, 30, {}}, {41, 30, {kS, true, true, true}}},
        {"moved down only", {40, 29, {}}, {40, 29, {kS, true, true, true}}},
        {"everything", {1, 2, {kHms, true, true, true}}, {1, 2, {kHms, true, true, true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergeWithFileNow(read, c.now, otherSaved), c.written) << c.what;
        // No file now (removed meanwhile): all of this copy's own.
        EXPECT_EQ(MergeWithFileNow(read, c.now, std::nullopt), c.now) << c.what;
    }
    // What this copy turned off is its own too.
    const StoredSettings on{40, 30, {kHms, false, true, true}};
    EXPECT_EQ(MergeWithFileNow(on, read, otherSaved),
              (StoredSettings{200, 150, {kS, true, false, false}}));
}

}  // namespace
}  // namespace kelvaron
