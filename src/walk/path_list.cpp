// The walk's lists of found paths: PathList and FolderSearch (folder_walk.h).
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "walk/folder_walk.h"
#include "walk/path_helpers.h"

namespace kelvaron {

void PathList::push_back(std::string_view path) {
    constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    // A path never spans two blocks: with 10 bytes free, one of 12 starts a new block and the 10
    // stay unused.
    if (path.size() > blockFree_) {
        // A path longer than 1 MiB gets a block of exactly its own size.
        const std::size_t size = std::max(kBlockSize, path.size());
        // Not make_unique: it would zero the block, touching every page.
        blocks_.emplace_back(new char[size]);
        next_ = blocks_.back().get();
        blockFree_ = size;
    }
    char* start = next_;
    next_ = std::copy(path.begin(), path.end(), next_);
    blockFree_ -= path.size();
    paths_.emplace_back(start, path.size());
}

void PathList::clear() noexcept {
    blocks_.clear();
    next_ = nullptr;
    // Zero free bytes make the next non-empty path allocate a block, so nothing is written into a
    // freed one.
    blockFree_ = 0;
    paths_.clear();
}

bool FolderSearch::SearchFolder(const std::filesystem::path& path) {
    // Emptied before the folder is tested, so a missing folder leaves no results of an earlier
    // search.
    foundPaths_.clear();
    foundCount_ = 0;
    if (FolderExists(path)) {
        SearchFolderTree(path, foundPaths_);
    }
    return foundCount_ != 0;
}

void FolderSearch::SearchFolderTree(const std::filesystem::path& folder, PathList& paths) {
    WalkFolderTree(folder, [&](std::string_view found, ListedKind) {
        paths.push_back(found);
        ++foundCount_;
    });
}

}  // namespace kelvaron
