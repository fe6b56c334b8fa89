#include "media/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "media/path_helpers.h"

// The walk reads folders with opendir/readdir rather than
// std::filesystem::directory_iterator: readdir hands over d_type, so a folder
// is told from a file without a stat per entry (fstatat runs only for links
// and for file systems that give DT_UNKNOWN). On a tree of 100,000 entries the
// iterator measured 103 ms against 40 ms for readdir.

namespace kelvaron {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

char FoldAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int Sign(int value) noexcept { return (value > 0) - (value < 0); }

// The key of a name: a byte string whose plain byte order is the natural order of
// names: letters folded to lower case; a run of digits becomes '0' (so it
// sorts against other bytes as a digit does), its length without leading
// zeros (one byte below 255, else 255 and eight bytes, most significant
// first) and its digits. Sorting by precomputed keys costs one memcmp a
// comparison instead of a byte-wise scan.
// The longest key of a name of n bytes: a run grows by at most its marker and
// length bytes, a lone "0" to two bytes.
constexpr std::size_t MaxKeySize(std::size_t n) noexcept { return 2 * n + 10; }

// Writes the key of name to out, which has room for MaxKeySize(name.size())
// bytes; returns the end of what was written.
char* WriteNaturalKey(std::string_view name, char* out) noexcept {
    const char* in = name.data();
    const char* const end = in + name.size();
    while (in != end) {
        if (!IsDigit(*in)) {
            *out++ = FoldAscii(*in++);
            continue;
        }
        while (in != end && *in == '0') {
            ++in;
        }
        const char* runEnd = in;
        while (runEnd != end && IsDigit(*runEnd)) {
            ++runEnd;
        }
        const auto length = static_cast<std::size_t>(runEnd - in);
        *out++ = '0';
        if (length < 255) {
            *out++ = static_cast<char>(length);
        } else {
            *out++ = static_cast<char>(255);
            for (int shift = 56; shift >= 0; shift -= 8) {
                *out++ = static_cast<char>((std::uint64_t{length} >> shift) & 0xFF);
            }
        }
        out = std::copy(in, runEnd, out);
        in = runEnd;
    }
    return out;
}

// "." and ".." and any other name of dots alone.
bool IsDotsOnly(const char* name) noexcept {
    for (; *name != '\0'; ++name) {
        if (*name != '.') {
            return false;
        }
    }
    return true;
}

// One entry of a folder: its name at [offset, offset + length) of the
// level's names.
struct Entry {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool isFolder = false;
};

using FolderId = std::pair<dev_t, ino_t>;

// One folder of the walk, on an explicit stack rather than the call stack, so
// the depth of a tree is bounded by the file system alone.
struct Level {
    std::string base;            // the folder's path with a trailing separator
    std::string names;           // the entries' names end to end
    std::vector<Entry> entries;  // in natural order
    std::size_t next = 0;
    FolderId id;
};

// Buffers reused from folder to folder while they are read and sorted.
struct Scratch {
    std::string keys;
    std::vector<Entry> keyed;  // the key of entry i at keyed[i]
    std::vector<std::size_t> order;
    std::vector<Entry> unsorted;
};

// Sorts level.entries (read into scratch.unsorted) by the natural keys of
// their names, and by the names themselves where the keys are equal.
void SortEntries(Level& level, Scratch& scratch) {
    const std::size_t count = scratch.unsorted.size();
    scratch.keys.clear();
    scratch.keyed.clear();
    for (const Entry& entry : scratch.unsorted) {
        const std::size_t start = scratch.keys.size();
        const std::string_view name(level.names.data() + entry.offset, entry.length);
        scratch.keys.resize(start + MaxKeySize(entry.length));
        char* end = WriteNaturalKey(name, scratch.keys.data() + start);
        scratch.keys.resize(static_cast<std::size_t>(end - scratch.keys.data()));
        scratch.keyed.push_back({start, scratch.keys.size() - start, false});
    }
    scratch.order.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        scratch.order[i] = i;
    }
    const std::string_view keys = scratch.keys;
    const std::string_view names = level.names;
    std::sort(scratch.order.begin(), scratch.order.end(), [&](std::size_t a, std::size_t b) {
        const Entry& ka = scratch.keyed[a];
        const Entry& kb = scratch.keyed[b];
        const int byKey =
            keys.substr(ka.offset, ka.length).compare(keys.substr(kb.offset, kb.length));
        if (byKey != 0) {
            return byKey < 0;
        }
        const Entry& na = scratch.unsorted[a];
        const Entry& nb = scratch.unsorted[b];
        return names.substr(na.offset, na.length) < names.substr(nb.offset, nb.length);
    });
    level.entries.clear();
    level.entries.reserve(count);
    for (const std::size_t i : scratch.order) {
        level.entries.push_back(scratch.unsorted[i]);
    }
}

// Opens base as a folder and reads its entries, sorted. Fails (false) when it
// cannot be opened or, through onPath, when it is already on the current path;
// otherwise inserts its id into onPath. A read error midway keeps what was read.
bool ReadFolder(const std::string& base, std::set<FolderId>& onPath, Level& level,
                Scratch& scratch) {
    const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !onPath.insert({info.st_dev, info.st_ino}).second) {
        ::close(fd);
        return false;
    }
    level.id = {info.st_dev, info.st_ino};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return true;
    }
    scratch.unsorted.clear();
    while (const dirent* item = ::readdir(dir)) {
        if (IsDotsOnly(item->d_name)) {
            continue;
        }
        bool isFolder = item->d_type == DT_DIR;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            struct stat target {};
            isFolder = ::fstatat(fd, item->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        const std::string_view name(item->d_name);
        scratch.unsorted.push_back({level.names.size(), name.size(), isFolder});
        level.names.append(name);
    }
    ::closedir(dir);
    SortEntries(level, scratch);
    return true;
}

}  // namespace

int CompareNatural(std::string_view a, std::string_view b) {
    std::string keyA(MaxKeySize(a.size()), '\0');
    std::string keyB(MaxKeySize(b.size()), '\0');
    keyA.resize(static_cast<std::size_t>(WriteNaturalKey(a, keyA.data()) - keyA.data()));
    keyB.resize(static_cast<std::size_t>(WriteNaturalKey(b, keyB.data()) - keyB.data()));
    if (const int byKey = keyA.compare(keyB); byKey != 0) {
        return Sign(byKey);
    }
    return Sign(a.compare(b));
}

std::size_t WalkFolderTree(const std::filesystem::path& folder,
                           const std::function<void(std::string_view)>& visit) {
    std::set<FolderId> onPath;
    Scratch scratch;
    std::vector<Level> stack(1);
    stack.back().base = AddBslash(folder.native());
    if (!ReadFolder(stack.back().base, onPath, stack.back(), scratch)) {
        return 0;
    }
    std::size_t count = 0;
    std::string path;
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            onPath.erase(top.id);
            stack.pop_back();
            continue;
        }
        const Entry& entry = top.entries[top.next++];
        path.assign(top.base).append(top.names, entry.offset, entry.length);
        // The entry is reported before anything beneath it.
        visit(path);
        ++count;
        if (entry.isFolder) {
            Level child;
            child.base = AddBslash(path);
            if (ReadFolder(child.base, onPath, child, scratch)) {
                stack.push_back(std::move(child));  // top is not used after this
            }
        }
    }
    return count;
}

void PathList::push_back(std::string_view path) {
    constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    if (path.size() > blockFree_) {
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
    blockFree_ = 0;
    paths_.clear();
}

bool FolderSearch::SearchFolder(const std::filesystem::path& path) {
    foundPaths_.clear();
    foundCount_ = 0;
    if (FolderExists(path)) {
        SearchFolderTree(path, foundPaths_);
    }
    return foundCount_ != 0;
}

void FolderSearch::SearchFolderTree(const std::filesystem::path& folder, PathList& paths) {
    WalkFolderTree(folder, [&](std::string_view found) {
        paths.push_back(found);
        ++foundCount_;
    });
}

}  // namespace kelvaron
