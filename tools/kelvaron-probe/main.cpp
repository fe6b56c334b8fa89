// kelvaron-probe [--jobs N] PATH...: measures paths and folders as a drop on
// the calculator does and prints each length and the total. With -0 it reads
// the paths from standard input and writes NUL-ended records, for the
// calculator's helper process and for find -print0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/probe.h"
#include "probe_run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto parsed = kelvaron::ParseProbeArguments(args, error);
    if (!parsed) {
        std::fprintf(stderr, "kelvaron-probe: %s\n%s", error.c_str(),
                     kelvaron::ProbeUsage().c_str());
        return 2;
    }
    if (parsed->help) {
        std::fputs(kelvaron::ProbeUsage().c_str(), stdout);
        return 0;
    }
    if (parsed->version) {
        std::fputs("kelvaron-probe " KELVARON_VERSION "\n", stdout);
        return 0;
    }
    const unsigned jobs =
        parsed->jobs != 0 ? parsed->jobs : std::max(1u, std::thread::hardware_concurrency());
    if (parsed->records) {
        kelvaron::ProbeRecordOptions options;
        options.jobs = jobs;
        options.skip = parsed->skip;
        options.timeLimit = [](const std::filesystem::path& path) {
            return std::chrono::steady_clock::duration(kelvaron::ProbeTimeLimit(path));
        };
        const int failure =
            kelvaron::RunProbeRecords(STDIN_FILENO, kelvaron::ProbeMediaLength, options, stdout);
        if (failure != 0) {
            std::fprintf(stderr, "kelvaron-probe: reading standard input: %s\n",
                         std::strerror(failure));
            return 1;
        }
        return 0;
    }
    kelvaron::ProbeRunOptions options;
    options.jobs = jobs;
    options.progress = ::isatty(STDERR_FILENO) == 1;
    options.outputOnTerminal = ::isatty(STDOUT_FILENO) == 1;
    kelvaron::RunProbe(parsed->paths, kelvaron::ProbeMediaLength, options, stdout, stderr);
    return 0;
}
