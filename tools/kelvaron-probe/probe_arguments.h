// kelvaron-probe's command line: its options and its usage text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {

inline constexpr unsigned kMaxProbeJobs = 1024;

struct ProbeArguments {
    unsigned jobs = 0;  // 0: one per core
    std::vector<std::string> paths;
    bool help = false;
    bool version = false;  // --version: the program's version, nothing measured
    bool records = false;  // -0: paths on standard input, records on standard output
    std::size_t skip = 0;  // with -0: accounted paths of the first input path left out
};

// Reads "[--jobs N] [--] PATH..." or "-0 [--jobs N] [--skip M]" (also
// "--jobs=N", "--skip=M", "--null", "-h", "--help", "--version"). nullopt with error set
// for bad arguments: no PATH without -0, a PATH with -0, --skip without -0, an
// unknown option, a job count that is not a whole number from 1 to
// kMaxProbeJobs, a skip count that is not a whole number from 0.
std::optional<ProbeArguments> ParseProbeArguments(const std::vector<std::string>& args,
                                                  std::string& error);

std::string ProbeUsage();

}  // namespace kelvaron
