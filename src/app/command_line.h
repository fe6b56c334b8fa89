// The command line of `kelvaron`: --help and --version answer on the
// terminal; no option of its own besides them; Qt's own options (-platform,
// -style, ...) are Qt's. Without any display to show the window on, one line
// says so.
#pragma once

#include <optional>

namespace kelvaron::app {

inline constexpr int kUsageError = 2;
inline constexpr int kNoDisplay = 1;

// Before any Qt application object exists: --help and --version (answered on
// standard output, exit 0), and the check for a display when the user chose
// no platform. An exit status to end with, or nullopt to go on.
std::optional<int> HandleEarlyCommandLine(int argc, char** argv);

// With the QApplication made (Qt's options taken out): an unknown option or
// an argument is an error, with the usage, exit status 2.
std::optional<int> CheckRemainingArguments();

}  // namespace kelvaron::app
