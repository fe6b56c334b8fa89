// The ordered parallel map behind kelvaron-probe: paths in, lengths out in the
// order the paths came.
//
// In: paths from a producer on the calling thread (the expansion of the
// inputs), a measuring function. Out: each path's length handed to an
// OrderedOutput on one writer thread, in input order, each as soon as it and
// all before it are measured. Workers claim paths in batches sized to a
// fraction of a millisecond of work, and the writer is woken once a batch, so
// that a tree of quick files costs few wake-ups. A measurement that runs past
// its time limit (a read that never returns) can be given up: it counts 0,
// the rest goes on, and the worker stuck in it is left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "duration/fixed4.h"
#include "probe/path_sink.h"

namespace kelvaron {

// What measuring a path gave: its length, and the errno of the failure to
// read it (a missing file, no permission, an I/O error), 0 when it was read,
// media or not. A path that could not be read has the length 0.
struct Measurement {
    Fixed4 length;
    int readError = 0;

    Measurement() = default;
    // A length read without a failure.
    Measurement(Fixed4 measured) : length(measured) {}  // NOLINT(google-explicit-constructor)
    static Measurement Unreadable(int error) {
        Measurement measured;
        measured.readError = error;
        return measured;
    }
};

// Measures a path, told what its folder's listing said of it.
using MeasureFunction = std::function<Measurement(const std::filesystem::path&, KnownKind)>;
using TimeLimitFunction =
    std::function<std::chrono::steady_clock::duration(const std::filesystem::path&)>;

// The measurement that holds up the ordered output, while it runs.
struct HeadOfLine {
    std::chrono::steady_clock::duration running{};
    std::chrono::steady_clock::duration timeLimit{};
};

// Where the ordered map writes, always on one thread at a time.
class OrderedOutput {
public:
    virtual void Write(std::string_view path, const Measurement& measured) = 0;
    // The end of one input path's paths (only where the producer marks them).
    virtual void WriteEndOfInput() = 0;
    // A pause in the writing: called before the writer waits for a result,
    // about ten times a second while it waits, and (with no writer thread)
    // about ten times a second between results; a place to flush. written of
    // known paths are written; walkDone when no more follow; inputPending
    // while an input path is unfinished; head is the measurement the writer
    // waits for, if one runs.
    virtual void Pause(std::size_t written, std::size_t known, bool walkDone, bool inputPending,
                       const std::optional<HeadOfLine>& head) = 0;
    // Once the output failed, no more paths are worth measuring.
    virtual bool Failed() const = 0;

protected:
    ~OrderedOutput() = default;
};

struct OrderedMapSettings {
    unsigned jobs = 1;  // worker threads
    // No threads at all: each path is measured and written as it is added,
    // on the calling thread (no pauses with a head, nothing given up).
    bool onCallingThread = false;
    // Each path's time limit, asked on the worker before it measures, so that
    // the writer never waits on the file system itself. None: no limit.
    TimeLimitFunction timeLimit;
    // The limit of a path whose own limit is not known yet (its worker is
    // still asking the file system).
    std::chrono::steady_clock::duration pendingTimeLimit =
        std::chrono::steady_clock::duration::max();
    // Give up on a measurement this long past its limit: it counts 0 and the
    // worker inside it is replaced. None: wait for every measurement.
    std::optional<std::chrono::steady_clock::duration> giveUpAfter;
    // Whether the producer frames input paths (BeginInput/EndInput) in the
    // output.
    bool markInputs = false;
    // Each worker has a descriptor table of its own (walk/descriptor_table.h):
    // only for a measuring function whose descriptors never cross threads.
    bool privateDescriptorTables = false;
};

struct OrderedMapResult {
    std::size_t paths = 0;      // paths measured (or given up on) and written
    std::size_t abandoned = 0;  // measurements given up on, still running
};

// Runs produce on the calling thread, handing it a sink; measures what it
// adds on settings.jobs workers and writes the results to output in order.
// Returns once everything is written; a worker stuck in a measurement that was
// given up on is not waited for (it keeps what it needs alive), so a caller
// that sees abandoned > 0 should end the process without running destructors
// of what the measuring function uses. A measuring function that throws counts
// as 0, read. An exception from produce is rethrown once the threads are done.
OrderedMapResult RunOrderedMap(const std::function<void(PathSink&)>& produce,
                               const MeasureFunction& measure, OrderedMapSettings settings,
                               OrderedOutput& output);

}  // namespace kelvaron
