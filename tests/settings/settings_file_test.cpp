#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

namespace kelvaron {
namespace {

// A 1024 x 768 primary screen at 96 DPI and the calculator's outer size.
ScreenFigures Figures() {
    ScreenFigures f;
    f.primary = {0, 0, 1024, 768};
    f.screens = {f.primary};
    f.windowWidth = 263;   // 3945 twips
    f.windowHeight = 211;  // 3165 twips
    return f;
}

TEST(SettingsText, IsExactlyEightCrLfLines) {
    EXPECT_EQ(SettingsText(380, 278, {}),
              "[Settings]\r\nPosX=380\r\nPosY=278\r\nFormat=-1\r\nDnDisAdd=False\r\n\r\n"
              "[History]\r\nVisible=False\r\n");
    EXPECT_EQ(SettingsText(-8, 0, {2, true, true}),
              "[Settings]\r\nPosX=-8\r\nPosY=0\r\nFormat=2\r\nDnDisAdd=True\r\n\r\n"
              "[History]\r\nVisible=True\r\n");
}

TEST(PixelsForTwips, TruncatesTowardZero) {
    EXPECT_EQ(PixelsForTwips(-100, 15), -6);
    EXPECT_EQ(PixelsForTwips(5700, 15), 380);
    EXPECT_EQ(PixelsForTwips(-120, 15), -8);
    EXPECT_EQ(PixelsForTwips(22.5, 15), 1);  // R(22.5) is 22
}

TEST(ReadSettings, NoFileCentresAndGivesTheDefaults) {
    const LoadedSettings loaded = ReadSettings(std::nullopt, Figures());
    EXPECT_EQ(loaded.posX, 380);
    EXPECT_EQ(loaded.posY, 278);
    EXPECT_EQ(loaded.values, SavedValues{});
}

TEST(ReadSettings, EverythingTheWriterWritesReadsBack) {
    for (const SavedValues& values : {SavedValues{}, SavedValues{0, true, false},
                                      SavedValues{1, false, true}, SavedValues{2, true, true}}) {
        for (const auto& [x, y] : {std::pair{380, 278}, std::pair{-8, 0}, std::pair{0, 700}}) {
            const LoadedSettings loaded = ReadSettings(SettingsText(x, y, values), Figures());
            EXPECT_EQ(loaded.posX, x);
            EXPECT_EQ(loaded.posY, y);
            EXPECT_EQ(loaded.values, values);
        }
    }
}

// What the platform's ini reader and a hand-edited file give.
TEST(ReadSettings, IsTolerantAsAnIniReader) {
    const struct {
        const char* text;
        int posX;
        SavedValues values;
    } cases[] = {
        {"[Settings]\nFormat=1\n", 380, {1, false, false}},
        {"[Settings]\nFormat=3\n", 380, {-1, false, false}},
        {"[Settings]\nFormat=7\nDnDisAdd=-1\n", 380, {-1, true, false}},
        {"[Settings]\nDnDisAdd=0\n[History]\nVisible=1\n", 380, {-1, false, true}},
        {"\xEF\xBB\xBF[settings]\r\n  posx = 12 \r\n DNDISADD = true\r\n", 12, {-1, true, false}},
        {"; comment\n# comment\n[Other]\nPosX=5\n[Settings]\nPosX=40\nPosX=50\n", 40, {}},
        {"[Settings]\nDnDisAdd=Truest\n", 380, {-1, false, false}},
        {"[Settings]\nDnDisAdd=TRUEx   \n", 380, {-1, false, false}},
        {"[Settings]\nDnDisAdd=12345678\n", 380, {-1, true, false}},  // cut to 7
        {"[Settings]\nPosX=99999999999999999999\nFormat=4294967297\n", 380, {}},
        {"[Settings]\nPosX=4294967296\n", 380, {}},  // beyond every screen
        {"[Settings]\nPosX=12abc\nFormat=1.5\n", 380, {}},
        {"Visible=True\nPosX=3\n", 380, {}},  // keys outside their section
        {"[Settings\nPosX=3\n", 380, {}},     // an unclosed section name opens none
    };
    for (const auto& c : cases) {
        const LoadedSettings loaded = ReadSettings(std::string(c.text), Figures());
        EXPECT_EQ(loaded.posX, c.posX) << c.text;
        EXPECT_EQ(loaded.values, c.values) << c.text;
    }
}

TEST(ReadSettings, APositionWithTheTitleBarOnNoScreenIsCentred) {
    ScreenFigures figures = Figures();
    figures.screens.push_back({-1280, 0, 1280, 1024});  // a monitor left of the primary
    const struct {
        int x, y;
        int expectedX, expectedY;
    } cases[] = {
        {-8, 5, -8, 5},          // a little off the edge: kept
        {-900, 300, -900, 300},  // on the left monitor
        {3000, 300, 380, 278},   // a monitor since unplugged
        {100, -40, 380, 278},    // title bar above every screen
        {100, 760, 100, 760},    // title bar still on the screen
        {100, 1100, 380, 278},
    };
    for (const auto& c : cases) {
        const LoadedSettings loaded = ReadSettings(SettingsText(c.x, c.y, {}), figures);
        EXPECT_EQ(loaded.posX, c.expectedX) << c.x << "," << c.y;
        EXPECT_EQ(loaded.posY, c.expectedY) << c.x << "," << c.y;
    }
}

TEST(ReadSettings, GarbageNeverCrashesAndGivesDefaults) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 200, '\0');
        for (char& c : bytes) {
            c = random() % 4 == 0 ? "[]=\n\r;#"[random() % 7] : static_cast<char>(random() % 256);
        }
        const LoadedSettings loaded = ReadSettings(bytes, Figures());
        EXPECT_GE(loaded.values.SavedFormat, -1);
        EXPECT_LE(loaded.values.SavedFormat, 2);
    }
}

TEST(SettingsFile, SavesAtomicallyAndAFailedSaveKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config/kelvaron/Kelvaron.ini"));
    const std::string first = SettingsText(1, 2, {});
    ASSERT_TRUE(SaveSettingsFile(path, first));  // the folder is made too
    EXPECT_EQ(ReadFileBytes(path), first);
    const std::string second = SettingsText(3, 4, {2, true, true});
    ASSERT_TRUE(SaveSettingsFile(path, second));
    EXPECT_EQ(ReadFileBytes(path), second);

    // A folder that cannot be written (unless root, who can write anywhere).
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::ExeOwner);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isWritable()) {
        EXPECT_FALSE(SaveSettingsFile(path, first));
        EXPECT_EQ(ReadFileBytes(path), second);
    }
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A path whose folder is a file: no save, nothing lost.
    EXPECT_FALSE(SaveSettingsFile(path + QStringLiteral("/x.ini"), first));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("Kelvaron.ini")});
}

TEST(IniPath, PrefersAWritableFileBesideTheProgram) {
    QTemporaryDir program;
    QTemporaryDir config;
    EXPECT_EQ(IniPath(program.path(), config.path()),
              config.filePath(QStringLiteral("Kelvaron.ini")));
    QFile beside(program.filePath(QStringLiteral("Kelvaron.ini")));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    EXPECT_EQ(IniPath(program.path(), config.path()),
              program.filePath(QStringLiteral("Kelvaron.ini")));
}

}  // namespace
}  // namespace kelvaron
