// Small path helpers of the folder walk and the probe.
//
// In: texts (UTF-8 or raw path bytes) and paths. Out: texts and a yes/no
// answer; nothing here throws or touches the file system beyond one stat.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvaron {

// The platform's path separator.
inline constexpr char kPathSeparator = '/';

// The text with the path separator appended, unless it ends with one already;
// an empty text gives the separator alone.
std::string AddBslash(std::string_view text);

// True when path names an existing folder (links followed); false for any
// failure, an empty path included. Never throws.
bool FolderExists(const std::filesystem::path& path) noexcept;

}  // namespace kelvaron
