// Input paths expanded as a drop on the calculator expands them.
//
// In: one path as the user gave it. Out: the paths it stands for, handed to a
// sink as they are found: the walk's paths for a folder with entries, the path
// itself for anything else (a file, an empty folder, a missing path).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "probe/path_sink.h"
#include "walk/folder_walk.h"

namespace kelvaron {

// What the expansion keeps from one input path to the next of a run, on the
// thread that expands them: the threads that read folders ahead of the walks,
// and the folder of the last path, so that a selection of files in one
// folder is looked at name by name within it rather than each along its
// whole path (a run of 10,000 single paths spent most of its time on one
// thread in those look-ups, while the workers waited for paths).
class InputExpansion {
public:
    InputExpansion() = default;
    InputExpansion(const InputExpansion&) = delete;
    InputExpansion& operator=(const InputExpansion&) = delete;
    ~InputExpansion();

    // Hands sink the paths that path stands for, framed by BeginInput and
    // EndInput. The first skip of them are left out (and skip counted down).
    // Blocks for the whole walk of a folder.
    void Expand(const std::string& path, PathSink& sink, std::size_t& skip);

private:
    // stat(path), through the folder of the last path where it is the same.
    bool Look(const std::string& path, struct stat& info);

    FolderReadAhead readAhead_;
    std::string folder_;  // of folderFd_
    int folderFd_ = -1;   // opened with O_PATH
};

// An input path that no system call accepts (longer than PATH_MAX) and is too
// long to be kept: framed by BeginInput and EndInput with no path between.
void ExpandOverlongInput(PathSink& sink);

}  // namespace kelvaron
