// kelvaron-probe's work, apart from its main(): the arguments, the ordered
// pipeline of measurements and the output lines.
//
// In: the command-line arguments and a measuring function. Out: one line per
// measured path ("<length with four decimals>\t<path bytes>") in walk order,
// streamed as the results arrive, and a last "total" line; an optional
// progress line for a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duration/fixed4.h"

namespace kelvaron {

inline constexpr unsigned kMaxProbeJobs = 1024;

struct ProbeArguments {
    unsigned jobs = 0;  // 0: one per core
    std::vector<std::string> paths;
    bool help = false;
};

// Reads "[--jobs N] [--] PATH..." (also "--jobs=N", "-h", "--help"). nullopt
// with error set for bad arguments: no PATH, an unknown option, a job count
// that is not a whole number from 1 to kMaxProbeJobs.
std::optional<ProbeArguments> ParseProbeArguments(const std::vector<std::string>& args,
                                                  std::string& error);

std::string ProbeUsage();

// "<length with four decimals>\t<path>\n".
std::string LengthLine(Fixed4 length, std::string_view path);

// The running sum of the measured lengths. An overflow (a sum beyond about
// 29 million years) does not stop the run: every length is still printed,
// and the total line shows the calculator's error display in place of both
// numbers.
class ProbeTotal {
public:
    void Add(Fixed4 length) noexcept;
    bool Overflowed() const noexcept { return overflowed_; }
    // "total\t<sum with four decimals>\t<sum in display format 0>\n".
    std::string Line() const;

private:
    Fixed4 sum_;
    bool overflowed_ = false;
};

using MeasureFunction = std::function<Fixed4(const std::filesystem::path&)>;

struct ProbeRunOptions {
    unsigned jobs = 1;      // worker threads measuring at the same time
    bool progress = false;  // a progress line on progressOut
    // The progress line is cleared before each output line, for output and
    // progress on one terminal.
    bool outputOnTerminal = false;
};

// Expands every path as a drop does (a folder with entries becomes the walk's
// paths, anything else stands for itself), measures each on the workers and
// writes the lines to out in walk order, each as soon as it and all before it
// are measured. A measuring function that throws counts as 0. Returns the
// number of measured paths.
std::size_t RunProbe(const std::vector<std::string>& paths, const MeasureFunction& measure,
                     const ProbeRunOptions& options, std::FILE* out, std::FILE* progressOut);

}  // namespace kelvaron
