// Input paths expanded as a drop on the calculator expands them.
//
// In: one path as the user gave it. Out: the paths it stands for, handed to a
// sink as they are found: the walk's paths for a folder with entries, the path
// itself for anything else (a file, an empty folder, a missing path).
#pragma once

#include <cstddef>
#include <string>

#include "probe/path_sink.h"
#include "walk/folder_walk.h"

namespace kelvaron {

// Hands sink the paths that path stands for, framed by BeginInput and
// EndInput. The first skip of them are left out (and skip counted down).
// Blocks for the whole walk of a folder, whose sub-folders readAhead's
// threads read ahead (one set of them for all the input paths of a run).
void ExpandInput(const std::string& path, PathSink& sink, std::size_t& skip,
                 FolderReadAhead& readAhead);

// An input path that no system call accepts (longer than PATH_MAX) and is too
// long to be kept: framed by BeginInput and EndInput with no path between.
void ExpandOverlongInput(PathSink& sink);

}  // namespace kelvaron
