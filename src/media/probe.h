// The playing length of one media file.
#pragma once

#include <filesystem>

#include "duration/fixed4.h"

namespace kelvaron {

// The playing length of the file at path, in whole milliseconds / 1000; 0 for
// anything that cannot be opened as media. Only regular local files are read.
// Blocks for as long as the file takes to read (bounded by a time limit), so
// call it off the user-interface thread. Safe to call from several threads.
Fixed4 ProbeMediaLength(const std::filesystem::path& path);

}  // namespace kelvaron
