#include "walk/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "walk/descriptor_table.h"
#include "walk/path_helpers.h"
#include "walk/thread_policy.h"

#ifdef __linux__
#include <linux/magic.h>
#endif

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

// The longest key of a name of n bytes: a run of digits grows by its marker
// and length bytes (two, or ten for a run of 255 digits and more), and every
// run but the last is followed by at least one other byte.
constexpr std::size_t MaxKeySize(std::size_t n) noexcept { return 2 * n + 10; }

// The key of a name: a byte string whose plain byte order is the natural
// order of names. Letters are folded to lower case; a run of digits becomes
// '0' (so that it sorts against other bytes as a digit does), its length
// without leading zeros (one byte below 255, else 255 and eight bytes, most
// significant first) and those digits. Sorting by keys made once costs one
// memcmp a comparison instead of a byte-wise scan.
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

// The folder itself and its parent. Every other name is an entry, "..." and
// other names of dots alone included: they are legal names of real files.
bool IsSelfOrParent(const char* name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

using FolderId = std::pair<dev_t, ino_t>;

// One entry of a folder: its name at [offset, offset + length) of the
// level's names. For an entry that had to be looked up (a link, or a file
// system that gives no type) and is a folder, the folder it leads to.
struct Entry {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool isFolder = false;
    bool isRegular = false;  // typed as a regular file by the listing
    bool targetKnown = false;
    FolderId target{};
};

// One folder's entries, sorted, read by whichever thread gets to it first.
struct FolderRead {
    enum State { kQueued, kReading, kDone };

    std::string base;            // the folder's path with a trailing separator
    std::string names;           // the entries' names end to end
    std::vector<Entry> entries;  // in natural order
    FolderId id{};
    dev_t parentDevice = 0;  // of the folder it was found in; 0 for the walk's top
    bool readable = false;
    std::atomic<int> state{kQueued};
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
void SortEntries(FolderRead& level, Scratch& scratch) {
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

// The kernel's views of itself (/proc, /sys and what is mounted below /sys)
// hold no files to measure, and their links to folders (each process's cwd
// and root, the devices under every class and bus) make their trees endless
// in practice: a walk of /sys listed over five million paths in four minutes
// and went on. They are not entered, as if unreadable.
bool IsKernelFileSystem(int fd) noexcept {
#ifdef __linux__
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
            return true;
        default:
            return false;
    }
#else
    (void)fd;
    return false;
#endif
}

// Opens level.base as a folder and reads its entries, sorted. A folder that
// cannot be opened, or that belongs to a kernel file system, stays
// unreadable; a read error midway keeps what was read.
void ReadFolder(FolderRead& level, Scratch& scratch) {
    const int fd = ::open(level.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    // The file system is asked only where the walk crosses into another one.
    if (::fstat(fd, &info) != 0 || (info.st_dev != level.parentDevice && IsKernelFileSystem(fd))) {
        ::close(fd);
        return;
    }
    level.id = {info.st_dev, info.st_ino};
    level.readable = true;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    scratch.unsorted.clear();
    while (const dirent* item = ::readdir(dir)) {
        if (IsSelfOrParent(item->d_name)) {
            continue;
        }
        Entry entry;
        entry.isFolder = item->d_type == DT_DIR;
        entry.isRegular = item->d_type == DT_REG;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            struct stat target {};
            entry.isFolder =
                ::fstatat(fd, item->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
            entry.targetKnown = entry.isFolder;
            entry.target = {target.st_dev, target.st_ino};
        }
        const std::string_view name(item->d_name);
        entry.offset = level.names.size();
        entry.length = name.size();
        scratch.unsorted.push_back(entry);
        level.names.append(name);
    }
    ::closedir(dir);
    SortEntries(level, scratch);
}

// Reads the sub-folders of the folders being walked ahead of the walk, on a
// few threads: reading folders is mostly waiting for the kernel, and the
// walk's order needs each folder only when it gets there. Folders queued last
// (the sub-folders of the folder just entered) are read first, since the walk
// needs them next. A folder no thread has begun yet is read by the walk itself,
// so the walk never waits on a queue, and works with no threads at all.
}  // namespace

struct FolderReadAhead::Pool {
public:
    explicit Pool(unsigned maxThreads) : maxThreads_(maxThreads) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        queued_.notify_all();
        for (auto& thread : threads_) {
            thread.join();
        }
    }

    // Queues the folders (in walk order) ahead of everything queued before.
    void Submit(const std::vector<std::shared_ptr<FolderRead>>& folders) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
                queue_.push_front(*it);
            }
        }
        StartThreads(folders.size());
        queued_.notify_all();
    }

    // Returns once folder is read: reads it here when no thread has begun it;
    // while a thread reads it, reads the folders queued next (only the walk
    // queues) rather than sleep: the thread, woken for a first sub-folder,
    // often waited for a core behind busy workers, and the walk with it.
    void Await(FolderRead& folder, Scratch& scratch) {
        if (Claim(folder)) {
            ReadFolder(folder, scratch);
            folder.state.store(FolderRead::kDone);
            return;
        }
        std::unique_lock lock(mutex_);
        while (folder.state.load() != FolderRead::kDone) {
            if (queue_.empty()) {
                read_.wait(lock, [&] { return folder.state.load() == FolderRead::kDone; });
                return;
            }
            const std::shared_ptr<FolderRead> next = std::move(queue_.front());
            queue_.pop_front();
            if (Claim(*next)) {
                lock.unlock();
                ReadFolder(*next, scratch);
                next->state.store(FolderRead::kDone);
                lock.lock();
            }
        }
    }

private:
    // Takes folder to read, unless another thread has begun it.
    static bool Claim(FolderRead& folder) {
        int queued = FolderRead::kQueued;
        return folder.state.compare_exchange_strong(queued, FolderRead::kReading);
    }

    void StartThreads(std::size_t wanted) {
        while (threads_.size() < maxThreads_ && threads_.size() < wanted) {
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                maxThreads_ = static_cast<unsigned>(threads_.size());  // the walk reads alone
            }
        }
    }

    void Run() {
        // A folder's descriptor lives within its read on this thread.
        UsePrivateDescriptorTable();
        // Reading ahead never preempts the walk it reads for.
        UseBatchScheduling();
        Scratch scratch;
        std::unique_lock lock(mutex_);
        while (true) {
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            const std::shared_ptr<FolderRead> folder = std::move(queue_.front());
            queue_.pop_front();
            if (!Claim(*folder)) {
                continue;  // the walk got there first
            }
            lock.unlock();
            ReadFolder(*folder, scratch);
            lock.lock();
            folder->state.store(FolderRead::kDone);
            read_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable read_;
    std::deque<std::shared_ptr<FolderRead>> queue_;
    std::vector<std::thread> threads_;
    unsigned maxThreads_;
    bool stopping_ = false;
};

FolderReadAhead::FolderReadAhead(unsigned threads) : pool_(std::make_unique<Pool>(threads)) {}

FolderReadAhead::~FolderReadAhead() = default;

namespace {

using FolderPrefetch = FolderReadAhead::Pool;

// A folder on the walk's current path and how far the walk is in it.
struct Frame {
    std::shared_ptr<FolderRead> folder;
    // One for each sub-folder entry, in the order of the entries; none for a
    // link to a folder the walk had entered already, which is not read.
    std::vector<std::shared_ptr<FolderRead>> subFolders;
    std::size_t next = 0;
    std::size_t nextSubFolder = 0;
};

// Whether the folder an entry leads to is known to have been entered.
bool LeadsToEntered(const Entry& entry, const std::set<FolderId>& entered) {
    return entry.targetKnown && entered.count(entry.target) != 0;
}

// Starts a frame for folder (read, and now entered): queues the reading of
// its sub-folders. A link to a folder already entered, or to the same folder
// as an earlier entry of this one, is not read: the walk will not enter it.
Frame Enter(std::shared_ptr<FolderRead> folder, const std::set<FolderId>& entered,
            FolderPrefetch& prefetch) {
    Frame frame;
    frame.folder = std::move(folder);
    const FolderRead& read = *frame.folder;
    std::set<FolderId> linkedHere;
    std::vector<std::shared_ptr<FolderRead>> toRead;
    for (const Entry& entry : read.entries) {
        if (!entry.isFolder) {
            continue;
        }
        if (LeadsToEntered(entry, entered) ||
            (entry.targetKnown && !linkedHere.insert(entry.target).second)) {
            frame.subFolders.emplace_back();
            continue;
        }
        auto sub = std::make_shared<FolderRead>();
        sub->base.reserve(read.base.size() + entry.length + 1);
        sub->base.assign(read.base).append(read.names, entry.offset, entry.length);
        sub->base.push_back(kPathSeparator);
        sub->parentDevice = read.id.first;
        frame.subFolders.push_back(sub);
        toRead.push_back(std::move(sub));
    }
    if (!toRead.empty()) {
        prefetch.Submit(toRead);
    }
    return frame;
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
                           const std::function<void(std::string_view, ListedKind)>& visit,
                           FolderReadAhead* readAhead, const std::function<void()>& beforeWait) {
    Scratch scratch;
    auto root = std::make_shared<FolderRead>();
    root->base = AddBslash(folder.native());
    ReadFolder(*root, scratch);
    root->state.store(FolderRead::kDone);
    if (!root->readable) {
        return 0;
    }
    // Sub-folders are read ahead on up to four threads: fewer were slower and
    // more gave no gain on a local disk.
    std::optional<FolderReadAhead> own;
    if (readAhead == nullptr) {
        readAhead = &own.emplace(4);
    }
    FolderPrefetch& prefetch = readAhead->ThePool();
    // Every folder entered so far, by device and inode. Each is entered once
    // however many links lead to it: a fan-out of links (folders each holding
    // two links to the next) would otherwise walk the last folder 2^depth
    // times, and a link back up the tree would never end.
    std::set<FolderId> entered = {root->id};
    std::vector<Frame> stack;
    stack.push_back(Enter(std::move(root), entered, prefetch));
    std::size_t count = 0;
    std::string path;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const FolderRead& read = *top.folder;
        if (top.next == read.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& entry = read.entries[top.next++];
        path.assign(read.base).append(read.names, entry.offset, entry.length);
        // The entry is reported before anything beneath it.
        visit(path, entry.isRegular ? ListedKind::kRegularFile : ListedKind::kUnknown);
        ++count;
        if (!entry.isFolder) {
            continue;
        }
        std::shared_ptr<FolderRead> sub = std::move(top.subFolders[top.nextSubFolder++]);
        if (sub == nullptr) {
            continue;
        }
        if (LeadsToEntered(entry, entered)) {
            // Entered since this folder was: not read either, unless a thread has begun it.
            int queued = FolderRead::kQueued;
            sub->state.compare_exchange_strong(queued, FolderRead::kDone);
            continue;
        }
        if (beforeWait && sub->state.load() != FolderRead::kDone) {
            beforeWait();
        }
        prefetch.Await(*sub, scratch);
        // Not entered when unreadable, or when the folder was entered before
        // (through another link, or a link back up the tree).
        if (sub->readable && entered.insert(sub->id).second) {
            Frame child = Enter(std::move(sub), entered, prefetch);
            stack.push_back(std::move(child));  // top is not used after this
        }
    }
    return count;
}

}  // namespace kelvaron
