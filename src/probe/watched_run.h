// The command line on one thread (--jobs 1): each path measured on the
// calling thread as the walk finds it, with no writer thread and no hand-over
// per path, yet no read that never returns holds it up for good.
//
// In: the input paths, a measuring function, time limits, a LineWriter. Out:
// the lines, in walk order. A watchdog thread sleeps until the measurement
// under way is past its limit; then it counts that path 0 and goes on with the
// rest on a fresh thread (the walk of the input path is made again from the
// next path on). Should the calling thread never come back, the thread that
// ends the run calls endedElsewhere, which ends the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "probe/line_writer.h"
#include "probe/ordered_map.h"

namespace kelvaron {

struct WatchedRunOptions {
    TimeLimitFunction timeLimit;  // none: no path is ever given up on
    std::chrono::steady_clock::duration pendingTimeLimit =
        std::chrono::steady_clock::duration::max();
    std::chrono::steady_clock::duration giveUpAfter = std::chrono::seconds(1);
    // Called on the thread that ends the run while the calling thread is
    // still stuck, with the paths written and the number given up on.
    std::function<void(std::size_t paths, std::size_t abandoned)> endedElsewhere;
};

struct WatchedRunResult {
    std::size_t paths = 0;
    std::size_t abandoned = 0;
    bool endedElsewhere = false;  // endedElsewhere was called (and returned)
};

// Returns once the run is over and the calling thread is back.
WatchedRunResult RunWatched(const std::vector<std::string>& inputs, const MeasureFunction& measure,
                            const WatchedRunOptions& options, LineWriter& writer);

}  // namespace kelvaron
