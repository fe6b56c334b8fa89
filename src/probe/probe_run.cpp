#include "probe/probe_run.h"

#include "probe/input_expansion.h"
#include "probe/nul_paths.h"
#include "probe/watched_run.h"

namespace kelvaron {

namespace {

// The probe's workers each open, read and close their files on their own
// table of descriptors. Checked that no descriptor crosses threads: a
// MediaFile is opened, read (by the FFmpeg module too, through
// MediaFile::Borrow, within the same call) and closed by the measuring
// worker; loading the module opens and closes its libraries on the loading
// thread, and what stays is mapped memory, which all threads share; the
// walk's folder descriptors live within one folder's read on one thread;
// standard input is read by the producer and standard output written by the
// writer, neither of which is a worker.
constexpr bool kPrivateDescriptorTables = true;

ProbeRunResult RunOnOneThread(const std::vector<std::string>& paths, const MeasureFunction& measure,
                              const ProbeRunOptions& options, LineWriter& writer) {
    WatchedRunOptions watched;
    watched.timeLimit = options.timeLimit;
    watched.pendingTimeLimit = options.pendingTimeLimit;
    watched.giveUpAfter = options.giveUpAfter;
    watched.endedElsewhere = [&](std::size_t count, std::size_t abandoned) {
        writer.WriteTotal();
        if (options.endedElsewhere) {
            options.endedElsewhere({count, abandoned, writer.Unreadable(), writer.Failure()});
        }
    };
    const WatchedRunResult done = RunWatched(paths, measure, watched, writer);
    if (!done.endedElsewhere) {
        writer.WriteTotal();
    }
    return {done.paths, done.abandoned, writer.Unreadable(), writer.Failure()};
}

}  // namespace

ProbeRunResult RunProbe(const std::vector<std::string>& paths, const MeasureFunction& measure,
                        const ProbeRunOptions& options, std::FILE* out, std::FILE* messagesOut) {
    LineWriter writer(out, messagesOut, {options.progress, options.outputOnTerminal});
    if (options.jobs <= 1) {
        return RunOnOneThread(paths, measure, options, writer);
    }
    OrderedMapSettings settings;
    settings.jobs = options.jobs;
    settings.timeLimit = options.timeLimit;
    settings.pendingTimeLimit = options.pendingTimeLimit;
    settings.giveUpAfter = options.giveUpAfter;
    settings.privateDescriptorTables = kPrivateDescriptorTables;
    const OrderedMapResult done = RunOrderedMap(
        [&](PathSink& sink) {
            InputExpansion expansion;
            for (const std::string& path : paths) {
                if (sink.Stopped()) {
                    break;
                }
                std::size_t skip = 0;
                expansion.Expand(path, sink, skip);
            }
        },
        measure, std::move(settings), writer);
    writer.WriteTotal();
    return {done.paths, done.abandoned, writer.Unreadable(), writer.Failure()};
}

ProbeRecordResult RunProbeRecords(int in, const MeasureFunction& measure,
                                  const ProbeRecordOptions& options, std::FILE* out) {
    OrderedMapSettings settings;
    settings.jobs = options.jobs;
    settings.markInputs = true;
    settings.privateDescriptorTables = kPrivateDescriptorTables;
    settings.timeLimit = options.timeLimit;
    settings.pendingTimeLimit = options.pendingTimeLimit;
    RecordWriter writer(out, options.heartbeatInterval);
    ProbeRecordResult result;
    RunOrderedMap(
        [&](PathSink& sink) {
            std::size_t skip = options.skip;  // the first input path's alone
            InputExpansion expansion;
            const NulPathHandlers handlers{[&](const std::string& path) {
                                               expansion.Expand(path, sink, skip);
                                               skip = 0;
                                           },
                                           [&] {
                                               ExpandOverlongInput(sink);
                                               skip = 0;
                                           },
                                           [&] { sink.Flush(); }};
            result.readFailure = ReadNulPaths(in, handlers, [&] { return sink.Stopped(); });
        },
        measure, std::move(settings), writer);
    writer.Flush();
    result.writeFailure = writer.Failure();
    return result;
}

}  // namespace kelvaron
