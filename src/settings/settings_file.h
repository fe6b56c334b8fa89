// The settings file on disk: where it is, its bytes read without waiting,
// its entries (section, key, value) as an ini reader sees them, and its text
// (settings/settings_table.h) written anew at the end of a run, atomically:
// a failed or interrupted save leaves the old file's bytes and says why. Only
// a regular file is read or written: a FIFO, socket, device or folder in the
// file's place (or at the end of a symbolic link) is never opened.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_table.h"

namespace kelvaron {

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
