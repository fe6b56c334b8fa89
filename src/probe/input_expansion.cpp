#include "probe/input_expansion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "walk/folder_walk.h"

namespace kelvaron {

InputExpansion::~InputExpansion() {
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

namespace {

// A folder's listing is read once this many names of it have come in a row,
// so that a few files from a large folder never cost its listing; and is
// given up past this many entries for each name looked up so far.
constexpr std::size_t kListAfter = 8;
constexpr std::size_t kEntriesPerName = 64;

}  // namespace

// A path seen in the same folder as the last one is looked up from that
// folder as it was opened then (its descriptor stays on this thread), or
// found in its listing; the measuring looks the whole path up again when it
// opens the file, and refuses it there should it be no regular file by then,
// as it does for the paths a folder's walk finds by their listed types.
InputExpansion::Looked InputExpansion::Look(const std::string& path, PathSink& sink) {
    const auto stated = [&](int at, const char* name) {
        struct stat info {};
        sink.BeforeLook();
        if (::fstatat(at, name, &info, 0) != 0) {
            return Looked::kMissing;
        }
        return S_ISDIR(info.st_mode)   ? Looked::kFolder
               : S_ISREG(info.st_mode) ? Looked::kRegularFile
                                       : Looked::kOther;
    };
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return stated(AT_FDCWD, path.c_str());
    }
    const std::string_view folder =
        slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    if (folderFd_ < 0 || folder != folder_) {
        if (folderFd_ >= 0) {
            ::close(folderFd_);
        }
        folder_.assign(folder);
        namesLooked_ = 0;
        listingTried_ = listed_ = false;
        types_.Clear();
        sink.BeforeLook();
        folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) {
        return stated(AT_FDCWD, path.c_str());
    }
    const char* name = path.c_str() + slash + 1;
    if (const std::optional<Looked> listed = Listed(name, sink)) {
        return *listed;
    }
    return stated(folderFd_, name);
}

std::optional<InputExpansion::Looked> InputExpansion::Listed(std::string_view name,
                                                             PathSink& sink) {
    if (++namesLooked_ >= kListAfter && !listingTried_) {
        listingTried_ = true;
        sink.BeforeLook();
        listed_ = types_.Read(folderFd_, namesLooked_ * kEntriesPerName);
    }
    if (!listed_) {
        return std::nullopt;
    }
    switch (types_.TypeOf(name)) {
        case DT_REG:
            return Looked::kRegularFile;
        case DT_DIR:
            return Looked::kFolder;
        case DT_FIFO:
        case DT_CHR:
        case DT_BLK:
        case DT_SOCK:
            return Looked::kOther;
        default:
            return std::nullopt;  // a link, an untyped entry, or not listed
    }
}

void InputExpansion::Expand(const std::string& path, PathSink& sink, std::size_t& skip) {
    sink.BeginInput();
    const auto add = [&](std::string_view found, ListedKind listed) {
        const KnownKind kind =
            listed == ListedKind::kRegularFile ? KnownKind::kRegularFile : KnownKind::kUnknown;
        if (skip > 0) {
            --skip;
        } else {
            sink.Add(found, kind);
        }
    };
    // One look at the path: a folder is walked; a regular file is opened
    // as one its folder's listing typed (the measuring refuses it, once open,
    // should it have changed since), so that a selection of files given one
    // by one costs no more looks than their folder.
    const Looked looked = path.empty() ? Looked::kMissing : Look(path, sink);
    std::size_t found = 0;
    if (looked == Looked::kFolder) {
        found = WalkFolderTree(path, add, &readAhead_, [&] { sink.Flush(); });
    }
    if (found == 0) {
        add(path, looked == Looked::kRegularFile ? ListedKind::kRegularFile : ListedKind::kUnknown);
    }
    sink.EndInput();
}

void ExpandOverlongInput(PathSink& sink) {
    sink.BeginInput();
    sink.EndInput();
}

}  // namespace kelvaron
