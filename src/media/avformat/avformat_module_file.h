// Where the libavformat module lies, and how it is loaded and checked before
// anything of it is used.
//
// The module is looked for in one place only: the folder that
// KELVARON_AVFORMAT_MODULE_DIR names relative to the folder of the running
// program, found through /proc/self/exe. Never in the current folder, never
// through LD_LIBRARY_PATH or a path in the input: no code from elsewhere runs
// in the probe.
#pragma once

#include <filesystem>
#include <string>

#include "media/avformat/avformat_module_interface.h"

namespace kelvaron {

// The module's table, or nullptr and why not (one line naming the file).
struct AvformatInterfaceFound {
    const KelvaronAvformatInterface* interface = nullptr;
    std::string failure;
};

// The module's file beside the running program's install folder; empty when
// /proc/self/exe cannot be read.
std::filesystem::path AvformatModulePath();

// Loads the module at file and checks it: a regular file (a FIFO or a device
// would block or mislead the loader), that dlopen takes with every symbol
// resolved, exporting KELVARON_AVFORMAT_ENTRY, whose table has this
// interface version. A module refused once loaded is unloaded again.
AvformatInterfaceFound OpenAvformatModule(const std::filesystem::path& file);

// This process's module: OpenAvformatModule(AvformatModulePath()), or the
// module's code itself in a build that links it in (the fuzz targets).
AvformatInterfaceFound FindAvformatInterface();

}  // namespace kelvaron
