/*
 * Joins and tests folder paths, keeping no state between calls.
 */
#include "walk/path_helpers.h"

#include <system_error>

namespace kelvaron {

std::string AddBslash(std::string_view text) {
    std::string result(text);
    if (result.empty() || result.back() != kPathSeparator) {
        result.push_back(kPathSeparator);
    }
    return result;
}

bool FolderExists(const std::filesystem::path& path) noexcept {
    if (path.empty()) {
        return false;
    }
    // With the error_code overload a failed stat gives false; a throw out of this noexcept
    // function would end the program.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace kelvaron
