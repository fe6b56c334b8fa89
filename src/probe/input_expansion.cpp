#include "probe/input_expansion.h"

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

// A path seen in the same folder as the last one is looked up from that
// folder as it was opened then (its descriptor stays on this thread); the
// measuring looks the whole path up again when it opens the file, and refuses
// it there should it be no regular file by then.
bool InputExpansion::Look(const std::string& path, struct stat& info) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return ::stat(path.c_str(), &info) == 0;
    }
    const std::string_view folder =
        slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    if (folderFd_ < 0 || folder != folder_) {
        if (folderFd_ >= 0) {
            ::close(folderFd_);
        }
        folder_.assign(folder);
        folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) {
        return ::stat(path.c_str(), &info) == 0;
    }
    return ::fstatat(folderFd_, path.c_str() + slash + 1, &info, 0) == 0;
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
    struct stat info {};
    const bool looked = !path.empty() && Look(path, info);
    std::size_t found = 0;
    if (looked && S_ISDIR(info.st_mode)) {
        found = WalkFolderTree(path, add, &readAhead_, [&] { sink.Flush(); });
    }
    if (found == 0) {
        add(path,
            looked && S_ISREG(info.st_mode) ? ListedKind::kRegularFile : ListedKind::kUnknown);
    }
    sink.EndInput();
}

void ExpandOverlongInput(PathSink& sink) {
    sink.BeginInput();
    sink.EndInput();
}

}  // namespace kelvaron
