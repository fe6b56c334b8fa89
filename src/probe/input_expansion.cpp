/*
 * Turns one input path into a framed run of Add calls on the sink, taking the skip count off
 * before the sink sees a path.
 */
#include "probe/input_expansion.h"

#include <string_view>

#include "media/folder_walk.h"
#include "media/path_helpers.h"

namespace kelvaron {

void ExpandInput(const std::string& path, PathSink& sink, std::size_t& skip) {
    sink.BeginInput();
    const auto add = [&](std::string_view found, KnownKind kind) {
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
    // add returns nothing, so the walk cannot tell skipped paths from added ones: skipping a
    // folder's paths does not make the folder itself count.
    if (found == 0) {
        add(path, KnownKind::kUnknown);
    }
    sink.EndInput();
}

void ExpandOverlongInput(PathSink& sink) {
    sink.BeginInput();
    sink.EndInput();
}

}  // namespace kelvaron
