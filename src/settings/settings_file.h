// The settings kept between runs: the calculator's position, the stored
// display format, the drop option and whether the history window was shown.
//
// In: the settings file's bytes (any bytes: it may be hand-edited or broken)
// and the figures of the screen and the window. Out: the values, with the
// defaults for whatever is missing or unreadable; and, at the end of a run,
// the file written anew as exactly eight CR LF lines of ASCII, atomically (a
// failed or interrupted save leaves the old file's bytes and says why). Only
// a regular file is read or written: a FIFO, socket, device or folder in the
// file's place (or at the end of a symbolic link) is never opened.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// The three values start-up and shut-down share.
struct SavedValues {
    std::int16_t SavedFormat = -1;  // 0..2, or -1 for none
    bool SavedDropAdds = false;
    bool SavedHistoryVisible = false;

    friend bool operator==(const SavedValues&, const SavedValues&) = default;
};

// A rectangle in pixels of the desktop.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// What placing the window needs from the platform.
struct ScreenFigures {
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    PixelRect primary;               // the primary screen
    std::vector<PixelRect> screens;  // every screen, the primary one included
    int windowWidth = 0;             // the window's outer size, frame included
    int windowHeight = 0;
    int titleBarHeight = 20;  // how much of its top must be on a screen
};

struct LoadedSettings {
    int posX = 0;  // the window's outer left and top edges, pixels
    int posY = 0;
    SavedValues values;

    friend bool operator==(const LoadedSettings&, const LoadedSettings&) = default;
};

// The values of a settings file's bytes: every key found, the first of
// duplicates, sections and keys without regard to letter case.
class IniReader {
public:
    explicit IniReader(std::string_view bytes);
    // The value of key in section, if present (blanks around it removed).
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

private:
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries_;
};

// Reads the settings from a file's bytes (nullopt: no file). A stored
// position whose title bar would be on no screen is replaced by the centring
// value.
LoadedSettings ReadSettings(const std::optional<std::string>& bytes, const ScreenFigures& figures);

// What a copy writes at its end, when other copies may have saved since it
// read the file: read is what it read at its start, now what it holds at its
// end, onDisk the file as it is now (nullopt: none). A value this copy has
// not changed since it read the file (the position counts as one value) is
// taken from onDisk; only what it changed is its own. Without a file now,
// everything is its own.
LoadedSettings MergeWithFileNow(const LoadedSettings& read, const LoadedSettings& now,
                                const std::optional<LoadedSettings>& onDisk);

// The file's exact text for a window at posX, posY (pixels) and the values.
std::string SettingsText(int posX, int posY, const SavedValues& values);

// The pixel figure written for an edge at twips: R(twips) \ R(twips per
// pixel), truncated toward zero.
int PixelsForTwips(double twips, double twipsPerPixel);

// The file's location: Kelvaron.ini beside the program when that file exists
// and is writable (a portable install), else in configFolder.
QString IniPath(const QString& programFolder, const QString& configFolder);

// Reads the file at path (its first MiB); nullopt when there is none, when it
// cannot be read, and when it is not a regular file (after symbolic links):
// such a thing is never opened, so a FIFO cannot hold the caller up.
std::optional<std::string> ReadFileBytes(const QString& path);

// The outcome of a save: done, or why not.
struct SaveOutcome {
    bool saved = false;
    QString reason;  // empty when saved; else a phrase such as "File too large"

    explicit operator bool() const { return saved; }
};

// Writes text to path atomically, creating its folder. A symbolic link to a
// regular file is followed (the file it leads to is replaced, the link
// stays); a link that leads nowhere, or to anything but a regular file, and
// anything but a regular file at path, is left alone and the save refused.
// Every write, the flush to disk and the rename are checked: when any fails,
// the old file keeps its bytes (or no file is made) and the outcome says why.
SaveOutcome SaveSettingsFile(const QString& path, const std::string& text);

}  // namespace kelvaron
