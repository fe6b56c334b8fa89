// The folder walk behind a dropped folder.
//
// In: the path of a folder. Out: every entry beneath it, files and folders
// alike, as full paths in walk order: depth first, each folder before its
// contents, the entries of one folder in natural name order. Links to folders
// are followed; a folder already on the current path is listed but not entered
// again, so every walk ends. Names are kept as the file system gives them
// (raw bytes), valid UTF-8 or not. Failures are skipped: a folder that cannot
// be read is listed with nothing beneath it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace kelvaron {

// Natural name order: ASCII letters compared without case, runs of digits
// compared by their value ("Track 2" before "Track 10"), other bytes by value
// (code point order for UTF-8). Names equal in that order (such as "a" and "A",
// "1" and "01") are ordered by their bytes, so the order is total.
// Negative, 0 or positive as a sorts before, with or after b.
int CompareNatural(std::string_view a, std::string_view b) noexcept;

// Calls visit with the full path of every entry beneath folder, in walk order,
// as each is found: the walk does not wait for its end before reporting. The
// paths are AddBslash(folder) followed by the names below it. Returns the
// number of entries reported; 0 when folder is not a readable folder.
// Not for the user-interface thread on large trees: it blocks for the walk.
std::size_t WalkFolderTree(const std::filesystem::path& folder,
                           const std::function<void(std::filesystem::path)>& visit);

// The walk's result for one dropped path at a time: one instance, owned by its
// user, stands for the found-paths list and its count.
class FolderSearch {
public:
    // Empties the found paths and fills them with the tree under path. True
    // when at least one entry was found; false for a file, a missing path, an
    // empty or unreadable folder.
    bool SearchFolder(const std::filesystem::path& path);

    // Walks folder and everything beneath it, appending to paths and counting
    // every appended entry in FoundCount.
    void SearchFolderTree(const std::filesystem::path& folder,
                          std::vector<std::filesystem::path>& paths);

    // The result of the last SearchFolder, kept until the next call.
    const std::vector<std::filesystem::path>& FoundPaths() const noexcept { return foundPaths_; }
    std::size_t FoundCount() const noexcept { return foundCount_; }

private:
    std::vector<std::filesystem::path> foundPaths_;
    std::size_t foundCount_ = 0;
};

}  // namespace kelvaron
