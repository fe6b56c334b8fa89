// Input paths expanded as a drop on the calculator expands them.
//
// In: one path as the user gave it. Out: the paths it stands for, handed to a
// sink as they are found: the walk's paths for a folder with entries, the path
// itself for anything else (a file, an empty folder, a missing path).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "probe/folder_types.h"
#include "probe/path_sink.h"
#include "walk/folder_walk.h"

namespace kelvaron {

// What the expansion keeps from one input path to the next of a run, on the
// thread that expands them: the threads that read folders ahead of the walks,
// and the folder of the last path, so that a selection of files in one
// folder is looked at name by name within it rather than each along its
// whole path, and once many names of it have come, in its listing (a run of
// 10,000 single paths spent most of its time on one thread in those looks,
// while the workers waited for paths).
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
    enum class Looked { kMissing, kFolder, kRegularFile, kOther };
    // What path is (stat's answer), through the folder of the last path
    // where it is the same. The sink is told before the file system is asked.
    Looked Look(const std::string& path, PathSink& sink);
    // What the folder's listing says of name, once it is worth reading;
    // nullopt where the file system must be asked (a link, a file system
    // that types no entries, a name not listed).
    std::optional<Looked> Listed(std::string_view name, PathSink& sink);

    FolderReadAhead readAhead_;
    std::string folder_;           // of folderFd_
    int folderFd_ = -1;            // opened with O_PATH
    std::size_t namesLooked_ = 0;  // in folder_, in a row
    bool listingTried_ = false;
    bool listed_ = false;  // types_ holds folder_'s listing
    FolderTypes types_;
};

// An input path that no system call accepts (longer than PATH_MAX) and is too
// long to be kept: framed by BeginInput and EndInput with no path between.
void ExpandOverlongInput(PathSink& sink);

}  // namespace kelvaron
