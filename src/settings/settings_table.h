// The settings kept between runs, as one table: the calculator's place, the
// stored display format, the drop option and whether the history window was
// shown. Each row names its section and key in the file, the kind of value
// (which gives its default) and the field of the record it stands for; the
// reader, the merge of copies that save at once and the writer all walk the
// table, so a setting is added by adding its field (with its default) to the
// record and its row to the table.
//
// In: the settings file's bytes (any bytes: it may be hand-edited or broken)
// and the figures of the screen and the window. Out: the record, with the
// defaults for whatever is missing or unreadable; the file's exact text
// (CR LF lines of ASCII, each section's rows under its name, an empty line
// between sections).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/options.h"

namespace kelvaron {

// What the file holds: the calculator's outer left and top edges in pixels,
// and the options.
struct StoredSettings {
    int posX = 0;
    int posY = 0;
    Options options;

    friend bool operator==(const StoredSettings&, const StoredSettings&) = default;
};

// A rectangle in pixels of the desktop.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// What the default place needs from the platform: the window centred on the
// primary screen.
struct ScreenFigures {
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    PixelRect primary;    // the primary screen
    int windowWidth = 0;  // the window's outer size, frame included
    int windowHeight = 0;
};

// How a row's value is read and written, and its default: what a missing
// or unreadable value gives.
enum class SettingKind {
    PlaceX,        // a signed integer; default: the centring value across
    PlaceY,        // the same, down
    StoredFormat,  // 0, 1, 2 (the format, stored) or -1 (not stored); default -1
    // "True" or "False" ("True", "False" or a number when read); default: the
    // field's own in Options, so that a record is made and read alike.
    Flag,
};

struct Setting {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
    int StoredSettings::*place = nullptr;  // PlaceX, PlaceY
    bool Options::*flag = nullptr;         // Flag
};

// Every setting, in the file's order.
std::span<const Setting> SettingsTable();

// The record of a file's bytes (nullopt: no file).
StoredSettings ReadSettings(const std::optional<std::string>& bytes, const ScreenFigures& figures);

// What a copy writes at its end, when other copies may have saved since it
// read the file: read is what it read at its start, now what it holds at its
// end, onDisk the file as it is now (nullopt: none). A value this copy has
// not changed since it read the file (as the file would store it; the place
// across and down counts as one value) is taken from onDisk; only what it
// changed is its own. Without a file now, everything is its own.
StoredSettings MergeWithFileNow(const StoredSettings& read, const StoredSettings& now,
                                const std::optional<StoredSettings>& onDisk);

// The file's exact text for the record.
std::string SettingsText(const StoredSettings& settings);

// The pixel figure written for an edge at twips: R(twips) \ R(twips per
// pixel), truncated toward zero.
int PixelsForTwips(double twips, double twipsPerPixel);

}  // namespace kelvaron
