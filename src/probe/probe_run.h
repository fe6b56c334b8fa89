// kelvaron-probe's two ways of running, apart from its arguments.
//
// In: input paths (the command line's, or NUL-ended on a descriptor), a
// measuring function and options. Out: lines with a total (LineWriter), or
// machine mode's records (RecordWriter), written in walk order as the results
// arrive. The paths are expanded as a drop does (input_expansion.h) and
// measured on an ordered parallel map (ordered_map.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "probe/line_writer.h"
#include "probe/ordered_map.h"
#include "probe/record_writer.h"

namespace kelvaron {

struct ProbeRunResult;

struct ProbeRunOptions {
    // Worker threads measuring at the same time; with 1, each path is
    // measured on the calling thread, watched by a thread that sleeps until a
    // measurement is past its limit (watched_run.h).
    unsigned jobs = 1;
    bool progress = false;  // a progress line on messagesOut
    // The progress line is cleared before each output line, for output and
    // progress on one terminal.
    bool outputOnTerminal = false;
    // A measurement that runs giveUpAfter past its time limit (a read that
    // never returns) is given up on and counts 0; pendingTimeLimit stands
    // for a limit not known yet.
    TimeLimitFunction timeLimit;
    std::chrono::steady_clock::duration pendingTimeLimit =
        std::chrono::steady_clock::duration::max();
    std::chrono::steady_clock::duration giveUpAfter = std::chrono::seconds(1);
    // With one job, should the calling thread stay stuck in a read given up
    // on: called on the thread that ended the run, the total line written.
    // It should end the process; if it returns, RunProbe returns once the
    // calling thread is back.
    std::function<void(const ProbeRunResult&)> endedElsewhere;
};

struct ProbeRunResult {
    std::size_t paths = 0;       // lines written, the total line aside
    std::size_t abandoned = 0;   // measurements given up on (see RunOrderedMap)
    std::size_t unreadable = 0;  // paths that could not be read, each told on messagesOut
    int writeFailure = 0;        // the errno of a failed write of the output; 0 if none
};

// Expands every path as a drop does, measures each and writes the lines to out
// in walk order, each as soon as it and all before it are measured, then the
// total line. A path that could not be read is told on messagesOut and counts
// 0. A measuring function that throws counts as 0. Once a write of
// the output fails, nothing more is measured.
ProbeRunResult RunProbe(const std::vector<std::string>& paths, const MeasureFunction& measure,
                        const ProbeRunOptions& options, std::FILE* out, std::FILE* messagesOut);

struct ProbeRecordOptions {
    unsigned jobs = 1;     // worker threads; a writer thread always runs beside them for heartbeats
    std::size_t skip = 0;  // accounted paths of the first input path neither measured nor written
    TimeLimitFunction timeLimit;  // none: no measurement ever overruns
    // The limit while a worker has not yet learnt its path's own.
    std::chrono::steady_clock::duration pendingTimeLimit =
        std::chrono::steady_clock::duration::max();
    std::chrono::steady_clock::duration heartbeatInterval = kHeartbeatInterval;
};

struct ProbeRecordResult {
    int readFailure = 0;   // the errno of a failed read of the input
    int writeFailure = 0;  // the errno of a failed write of the output
};

// Machine mode. Reads NUL-ended paths from the descriptor in as they come (a
// last path without its NUL counts too, empty paths are ignored), expands and
// measures each as RunProbe does, and writes to out, in walk order and flushed
// as soon as known:
//   "<length with four decimals>\t<path bytes>\0" for every accounted path,
//   "\0" after the last record of each input path,
//   ".\0" or ".<seconds>\0" as a heartbeat (see HeartbeatDue, HeartbeatRecord).
// An input path longer than kLongestInputPath gets its end record alone. Once
// the input has ended and everything is written, returns no failure; after a
// failed read, what came before it is still measured and written; after a
// failed write, reading stops.
ProbeRecordResult RunProbeRecords(int in, const MeasureFunction& measure,
                                  const ProbeRecordOptions& options, std::FILE* out);

}  // namespace kelvaron
