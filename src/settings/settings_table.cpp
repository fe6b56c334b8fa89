/*
 * Turns the bytes of an ini file into a StoredSettings record and such a record back into text,
 * both driven by one table of rows. IniReader splits the bytes into entries, ReadSettings looks up
 * each row's entry, and ReadValue converts it by the row's kind or falls back to a default.
 * SettingsText goes the other way through ValueText. MergeWithFileNow uses both directions to
 * combine two records row by row, so ValueText and ReadValue must stay inverses of each other for
 * each kind.
 */
#include "settings/settings_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "settings/settings_file.h"

namespace kelvaron {
namespace {

using enum SettingKind;

// The settings, in the file's order. A new setting: its field in Options
// (or StoredSettings), and its row here.
constexpr Setting kSettings[] = {
    {"Settings", "PosX", PlaceX, &StoredSettings::posX},
    {"Settings", "PosY", PlaceY, &StoredSettings::posY},
    {"Settings", "Format", StoredFormat},
    {"Settings", "DnDisAdd", Flag, nullptr, &Options::dropAdds},
    {"History", "Visible", Flag, nullptr, &Options::historyShown},
};

constexpr std::size_t kTextValueLength = 7;  // the reader's buffer holds 7 characters

// The result is a view into the caller's characters, so it lives no longer than they do.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Folds only A to Z; other bytes must match exactly. The sizes are compared first, which keeps
// std::equal from running past the end of b.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// A whole signed decimal integer, nothing else; nullopt for anything else and
// for numbers beyond 64 bits.
std::optional<std::int64_t> Integer(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus sign, so "+5" needs the plus taken off.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "12px" gives 12 without an error;
    // the check of end is what rejects it.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// "True", "False" (any letter case) or a number (0 false, any other true),
// read from at most 7 characters; anything else gives the default.
bool Boolean(const std::optional<std::string>& value, bool byDefault) {
    if (!value) {
        return byDefault;
    }
    // Cut first, trimmed second: "Falsehood" becomes "Falseho" and gives the default, while "True"
    // followed by three blanks and more text still reads as true.
    const std::string_view text = Trim(std::string_view(*value).substr(0, kTextValueLength));
    if (SameNoCase(text, "True") || SameNoCase(text, "False")) {
        return SameNoCase(text, "True");
    }
    if (const std::optional<std::int64_t> number = Integer(text)) {
        return *number != 0;
    }
    return byDefault;
}

// R(x): nearest whole number, halves to even.
double RoundHalfEven(double x) { return std::nearbyint(x); }

int ClampToInt(double value) {
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    // Clamped before the cast, since converting an out-of-range double to int is undefined. NaN is
    // caught first because clamping would let it through.
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, kMin, kMax));
}

// R(a) \ R(b), truncated toward zero.
int TwipsQuotient(double a, double b) {
    // Both operands are rounded before the division: 7.5 and 2.5 become 8 and 2, giving 4, not 3.
    // A divisor that rounds to 0, such as 0.5, gives 0.
    const double divisor = RoundHalfEven(b);
    return divisor == 0 ? 0 : ClampToInt(std::trunc(RoundHalfEven(a) / divisor));
}

// The value as the file stores it.
std::string ValueText(const Setting& row, const StoredSettings& settings) {
    switch (row.kind) {
        case PlaceX:
        case PlaceY:
            return std::to_string(settings.*row.place);
        case StoredFormat:
            // -1 lies outside the 0 to 2 that ReadValue accepts, so it reads back as the default
            // format with saveFormat off.
            return std::to_string(
                settings.options.saveFormat ? static_cast<int>(settings.options.format) : -1);
        case Flag:
            return settings.options.*row.flag ? "True" : "False";
    }
    return {};
}

// Sets the row's field from the file's text (nullopt: missing), or to its
// default when the text is missing or unreadable.
void ReadValue(const Setting& row, const std::optional<std::string>& text,
               const ScreenFigures& figures, StoredSettings& settings) {
    const std::optional<std::int64_t> number = text ? Integer(*text) : std::nullopt;
    switch (row.kind) {
        case PlaceX:
            settings.*row.place =
                number ? ClampToInt(static_cast<double>(*number))
                       : figures.primary.x +
                             TwipsQuotient((figures.primary.width - figures.windowWidth) *
                                               figures.twipsPerPixelX,
                                           2 * figures.twipsPerPixelX);
            return;
        case PlaceY:
            settings.*row.place =
                number ? ClampToInt(static_cast<double>(*number))
                       : figures.primary.y +
                             TwipsQuotient((figures.primary.height - figures.windowHeight) *
                                               figures.twipsPerPixelY,
                                           2 * figures.twipsPerPixelY);
            return;
        case StoredFormat: {
            // A valid number is itself the sign that the format was saved; a missing, unreadable
            // or out-of-range one leaves saveFormat off.
            const bool stored = number && *number >= 0 && *number <= 2;
            settings.options.format =
                stored ? static_cast<DisplayFormat>(*number) : Options{}.format;
            settings.options.saveFormat = stored;
            return;
        }
        case Flag:
            settings.options.*row.flag = Boolean(text, Options{}.*row.flag);
            return;
    }
}

// The place across and down is one value: moved across only, the window
// still stands where this copy put it.
bool OneValue(const Setting& a, const Setting& b) {
    const auto place = [](const Setting& row) { return row.kind == PlaceX || row.kind == PlaceY; };
    // Rows are told apart by address, so both arguments must be elements of kSettings, not copies.
    return &a == &b || (place(a) && place(b));
}

}  // namespace

IniReader::IniReader(std::string_view bytes) {
    // Left in place, the mark would hide a '[' at the start of the first line, and that section's
    // header would be missed.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);  // a UTF-8 byte-order mark
    }
    std::string section;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = Trim(bytes.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop for
        // ever.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without its closing bracket is skipped, and the section before it stays in
            // force.
            if (close != std::string_view::npos) {
                section = std::string(Trim(line.substr(1, close - 1)));
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Split at the first '=', so "a=b=c" has the value "b=c". The entries own copies, so the
        // reader may outlive bytes.
        entries_.push_back({section, std::string(Trim(line.substr(0, equals))),
                            std::string(Trim(line.substr(equals + 1)))});
    }
}

std::optional<std::string> IniReader::Value(std::string_view section, std::string_view key) const {
    for (const Entry& entry : entries_) {
        if (SameNoCase(entry.section, section) && SameNoCase(entry.key, key)) {
            return entry.value;  // the first of duplicates
        }
    }
    return std::nullopt;
}

std::span<const Setting> SettingsTable() { return kSettings; }

StoredSettings ReadSettings(const std::optional<std::string>& bytes, const ScreenFigures& figures) {
    const IniReader ini(bytes ? std::string_view(*bytes) : std::string_view());
    StoredSettings settings;
    for (const Setting& row : kSettings) {
        ReadValue(row, ini.Value(row.section, row.key), figures, settings);
    }
    return settings;
}

StoredSettings MergeWithFileNow(const StoredSettings& read, const StoredSettings& now,
                                const std::optional<StoredSettings>& onDisk) {
    if (!onDisk) {
        return now;
    }
    StoredSettings merged = now;
    const ScreenFigures none;  // every value below is there: no default is used
    for (const Setting& row : kSettings) {
        // Compared as file text, so a format switched while saveFormat is off is -1 on both sides
        // and counts as unchanged. As the place is one value, changing PosX from 100 to 200 also
        // keeps this copy's PosY, whatever the disk holds.
        const bool changedHere = std::ranges::any_of(kSettings, [&](const Setting& other) {
            return OneValue(row, other) && ValueText(other, now) != ValueText(other, read);
        });
        if (!changedHere) {
            ReadValue(row, ValueText(row, *onDisk), none, merged);
        }
    }
    return merged;
}

std::string SettingsText(const StoredSettings& settings) {
    std::string text;
    std::string_view section;
    for (const Setting& row : kSettings) {
        // A header is written whenever the section changes, so rows of one section must stand
        // together in the table.
        if (row.section != section) {
            text += text.empty() ? "" : "\r\n";
            text += "[" + std::string(row.section) + "]\r\n";
            section = row.section;
        }
        text += std::string(row.key) + "=" + ValueText(row, settings) + "\r\n";
    }
    return text;
}

int PixelsForTwips(double twips, double twipsPerPixel) {
    return TwipsQuotient(twips, twipsPerPixel);
}

}  // namespace kelvaron
