#include "probe/input_expansion.h"

#include <string_view>

#include "walk/folder_walk.h"
#include "walk/path_helpers.h"

namespace kelvaron {

void ExpandInput(const std::string& path, PathSink& sink, std::size_t& skip) {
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
    std::size_t found = 0;
    if (FolderExists(path)) {
        found = WalkFolderTree(path, add);
    }
    if (found == 0) {
        add(path, ListedKind::kUnknown);
    }
    sink.EndInput();
}

void ExpandOverlongInput(PathSink& sink) {
    sink.BeginInput();
    sink.EndInput();
}

}  // namespace kelvaron
