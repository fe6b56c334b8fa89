// The command line of `kelvaron`: --help and --version answer on the
// terminal; no option of its own besides them; Qt's own options (-platform,
// -style, ...) are Qt's; every other argument (all of them after "--") is a
// file, a folder or a file: URL to measure as a drop of it would be. Without
// any display to show the window on, one line says so.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron::app {

inline constexpr int kUsageError = 2;
inline constexpr int kNoDisplay = 1;

// Before any Qt application object exists: --help and --version (answered on
// standard output, exit 0), and the check for a display when the user chose
// no platform. An exit status to end with, or nullopt to go on.
std::optional<int> HandleEarlyCommandLine(int argc, char** argv);

// The files of the command line as a drop brings them: a text/uri-list, one
// file URL a line in the order given. A path is taken with its bytes, a
// relative one against workingFolder; an argument that is no existing path
// but starts with a URL scheme is a URL, and only a local file: URL counts.
// What names no local file is refused, each with a line that says why.
struct CommandLineFiles {
    QByteArray uriList;
    QStringList refused;
};
CommandLineFiles FilesOfArguments(const std::vector<std::string>& args,
                                  const std::filesystem::path& workingFolder);

// With the QApplication made (Qt's options taken out of argc and argv) and
// the translation loaded: an unknown option is an error, with the usage,
// exit status 2; else the files given (refused ones told on stderr).
struct RemainingArguments {
    std::optional<int> exitStatus;
    QByteArray uriList;  // empty: a plain start, or every file refused
    QStringList refused;
    bool everyFileRefused = false;  // files were given and none can be measured
};
RemainingArguments CheckRemainingArguments(int argc, char** argv);

}  // namespace kelvaron::app
