// kelvaron-probe [--jobs N] PATH...: measures paths and folders as a drop on
// the calculator does and prints each length and the total. With -0 it reads
// the paths from standard input and writes NUL-ended records, for the
// calculator's helper process and for find -print0.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/probe.h"
#include "probe/limit_report.h"
#include "probe/probe_run.h"
#include "probe_arguments.h"

namespace {

// Exit statuses, as the manual lists them.
constexpr int kReadFailed = 1;  // a path, or standard input with -0, could not be read
constexpr int kBadArguments = 2;
constexpr int kWriteFailed = 3;

// Measures path, telling the run its time limit from the file it opened:
// a separate look-up per path (a stat) was 3.6% of a one-thread run.
kelvaron::Measurement Measure(const std::filesystem::path& path, kelvaron::KnownKind kind) {
    const kelvaron::ProbeMediaResult result = kelvaron::ProbeMedia(
        path, [](std::chrono::seconds limit) noexcept { kelvaron::ReportTimeLimit(limit); }, kind);
    return result.readError != 0 ? kelvaron::Measurement::Unreadable(result.readError)
                                 : kelvaron::Measurement(result.length);
}

// With a worker still stuck in a read that was given up on, the process ends
// without running destructors or joining it: what it uses must stay as it is.
[[noreturn]] void EndLeavingStuckWorkers(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

int WriteFailed(int failure) {
    std::fprintf(stderr, "kelvaron-probe: writing the output: %s\n", std::strerror(failure));
    return kWriteFailed;
}

int RunRecords(const kelvaron::ProbeArguments& arguments, unsigned jobs) {
    kelvaron::ProbeRecordOptions options;
    options.jobs = jobs;
    options.skip = arguments.skip;
    options.pendingTimeLimit = kelvaron::ProbeTimeLimit(std::int64_t{0});
    const auto result = kelvaron::RunProbeRecords(STDIN_FILENO, Measure, options, stdout);
    if (result.writeFailure != 0) {
        return WriteFailed(result.writeFailure);
    }
    if (result.readFailure != 0) {
        std::fprintf(stderr, "kelvaron-probe: reading standard input: %s\n",
                     std::strerror(result.readFailure));
        return kReadFailed;
    }
    return 0;
}

// A failed write of the output first, then any path that could not be read.
int LinesStatus(const kelvaron::ProbeRunResult& result) {
    if (result.writeFailure != 0) {
        return WriteFailed(result.writeFailure);
    }
    return result.unreadable > 0 ? kReadFailed : 0;
}

int RunLines(const kelvaron::ProbeArguments& arguments, unsigned jobs) {
    kelvaron::ProbeRunOptions options;
    options.jobs = jobs;
    options.progress = ::isatty(STDERR_FILENO) == 1;
    options.outputOnTerminal = ::isatty(STDOUT_FILENO) == 1;
    options.pendingTimeLimit = kelvaron::ProbeTimeLimit(std::int64_t{0});
    // With one job, the thread that goes on past a stuck read ends the process.
    options.endedElsewhere = [](const kelvaron::ProbeRunResult& result) {
        EndLeavingStuckWorkers(LinesStatus(result));
    };
    const auto result = kelvaron::RunProbe(arguments.paths, Measure, options, stdout, stderr);
    const int status = LinesStatus(result);
    if (result.abandoned > 0) {
        EndLeavingStuckWorkers(status);
    }
    return status;
}

// Fixed heap thresholds in place of glibc's sliding ones. By default a freed
// block of more than 128 KiB moves the mmap threshold up to its size and the
// trim threshold to twice that; then the top of the heap is given back to the
// kernel and taken again over and over (about 160 KiB at a time in a mixed
// run), and what libavformat zeroes on opening a file comes back as fresh
// pages: three quarters of the page faults of 10,000 mixed files on one
// thread (9,800; 2,200 with these, at the same peak memory within 1 MB).
void KeepFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

// One per core; one file alone is measured on the calling thread, since
// starting workers and a writer costs more than it can save there (a third
// of a non-media file's whole run).
unsigned DefaultJobs(const kelvaron::ProbeArguments& arguments) {
    if (!arguments.records && arguments.paths.size() == 1) {
        std::error_code error;
        if (!std::filesystem::is_directory(arguments.paths.front(), error)) {
            return 1;
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemory();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto parsed = kelvaron::ParseProbeArguments(args, error);
    if (!parsed) {
        std::fprintf(stderr, "kelvaron-probe: %s\n%s", error.c_str(),
                     kelvaron::ProbeUsage().c_str());
        return kBadArguments;
    }
    if (parsed->help || parsed->version) {
        const std::string text =
            parsed->help ? kelvaron::ProbeUsage() : "kelvaron-probe " KELVARON_VERSION "\n";
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : WriteFailed(errno);
    }
    const unsigned jobs = parsed->jobs != 0 ? parsed->jobs : DefaultJobs(*parsed);
    return parsed->records ? RunRecords(*parsed, jobs) : RunLines(*parsed, jobs);
}
