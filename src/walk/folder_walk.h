// The folder walk behind a dropped folder.
//
// In: the path of a folder. Out: every entry beneath it, files and folders
// alike, as full paths in walk order: depth first, each folder before its
// contents, the entries of one folder in natural name order. Every name but
// "." and ".." is an entry. Links to folders are followed, but each real
// folder (device and inode) is entered once in a walk: a later link to it, a
// link back up the tree included, is listed with nothing beneath it, so every
// walk ends and lists each folder's contents once. Names are kept as the file
// system gives them (raw bytes), valid UTF-8 or not. Failures are skipped: a
// folder that cannot be read is listed with nothing beneath
// it. Sub-folders are read ahead on a few threads; the results come in order
// on the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// What a folder's listing told of an entry: a regular file, or nothing (a
// link, a file system that gives no types).
enum class ListedKind : std::uint8_t { kUnknown, kRegularFile };

// Natural name order: ASCII letters compared without case, runs of digits
// compared by their value ("Track 2" before "Track 10"), other bytes by value
// (code point order for UTF-8). Names equal in that order (such as "a" and "A",
// "1" and "01") are ordered by their bytes, so the order is total.
// Negative, 0 or positive as a sorts before, with or after b.
int CompareNatural(std::string_view a, std::string_view b);

// Threads that read sub-folders ahead of walks, started as the first walk
// needs them and ended with this object: one for a run of many walks (a drop
// of 25 folders started and joined 116 threads with a set for each walk).
// Walks that share it run one at a time.
class FolderReadAhead {
public:
    explicit FolderReadAhead(unsigned threads = 4);
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;
    ~FolderReadAhead();

    struct Pool;  // the walk's own
    Pool& ThePool() const noexcept { return *pool_; }

private:
    std::unique_ptr<Pool> pool_;
};

// Calls visit with the full path of every entry beneath folder (its native
// bytes, valid during the call), in walk order, as each is found: the walk
// does not wait for its end before reporting. The paths are AddBslash(folder)
// followed by the names below it. Returns the number of entries reported; 0
// when folder is not a readable folder. Blocks for the whole walk.
// Each path comes with what the folder's listing told of it: kRegularFile for
// an entry the file system typed as one (not a link to one). Sub-folders are
// read ahead on readAhead's threads, or on threads of the walk's own.
// beforeWait, if given, is called whenever the walk is about to wait for the
// file system (to read a sub-folder no thread has read yet, or to wait for the
// thread reading it): a caller that holds found paths back hands them on then.
std::size_t WalkFolderTree(const std::filesystem::path& folder,
                           const std::function<void(std::string_view, ListedKind)>& visit,
                           FolderReadAhead* readAhead = nullptr,
                           const std::function<void()>& beforeWait = {});

// A list of paths in the order they were added, held as their native bytes end
// to end in large blocks. A walk of 100,000 entries spends more time building
// and freeing 100,000 std::filesystem::path objects (each splits itself into
// components on the heap) than reading the folders, so the list makes a path
// object only when one is asked for.
class PathList {
public:
    std::size_t size() const noexcept { return paths_.size(); }
    bool empty() const noexcept { return paths_.empty(); }
    // The bytes of path i (i < size()), valid until the list is cleared.
    std::string_view operator[](std::size_t i) const noexcept { return paths_[i]; }
    // Path i as a path object.
    std::filesystem::path Path(std::size_t i) const { return std::string((*this)[i]); }

    void push_back(std::string_view path);
    void clear() noexcept;

    // The paths in order, as byte views.
    class const_iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const_iterator(const PathList* list, std::size_t index) : list_(list), index_(index) {}
        std::string_view operator*() const noexcept { return (*list_)[index_]; }
        const_iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        const PathList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using value_type = std::string_view;
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }

private:
    // Blocks that never move once made, so a growing list copies no bytes.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;       // where the next path goes in the last block
    std::size_t blockFree_ = 0;  // bytes left after next_
    std::vector<std::string_view> paths_;
};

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
    void SearchFolderTree(const std::filesystem::path& folder, PathList& paths);

    // The result of the last SearchFolder, kept until the next call.
    const PathList& FoundPaths() const noexcept { return foundPaths_; }
    std::size_t FoundCount() const noexcept { return foundCount_; }

private:
    PathList foundPaths_;
    std::size_t foundCount_ = 0;
};

}  // namespace kelvaron
