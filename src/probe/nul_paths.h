// Paths read from a descriptor, each ended by a NUL byte, as find -print0
// writes them.
//
// In: a descriptor (standard input in machine mode). Out: each path as soon as
// its NUL arrives, and a last one without a NUL at the end of the input. Empty
// paths are skipped. A path longer than kLongestInputPath is not kept: its
// bytes are dropped as they arrive, so memory stays bounded whatever the input
// holds, and it is reported as overlong once its NUL (or the end) comes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kelvaron {

// Far beyond PATH_MAX (4096 on Linux): no system call opens a path this long,
// so nothing is lost by not keeping it.
inline constexpr std::size_t kLongestInputPath = 64 * 1024;

struct NulPathHandlers {
    std::function<void(const std::string&)> path;
    std::function<void()> overlong;
    // Before each read after the first, which may wait for the writer of
    // the input (optional).
    std::function<void()> beforeRead;
};

// Reads in to its end, calling the handlers in input order. Returns 0 at the
// end of the input, the errno of a failed read (what came before was still
// handed on), or 0 at once when stop says so after a path.
int ReadNulPaths(int in, const NulPathHandlers& handlers,
                 const std::function<bool()>& stop = nullptr);

}  // namespace kelvaron
