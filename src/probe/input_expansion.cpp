#include "probe/input_expansion.h"

#include <sys/stat.h>

#include <string_view>

#include "walk/folder_walk.h"

namespace kelvaron {

void ExpandInput(const std::string& path, PathSink& sink, std::size_t& skip,
                 FolderReadAhead& readAhead) {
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
    const bool looked = !path.empty() && ::stat(path.c_str(), &info) == 0;
    std::size_t found = 0;
    if (looked && S_ISDIR(info.st_mode)) {
        found = WalkFolderTree(path, add, &readAhead);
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
