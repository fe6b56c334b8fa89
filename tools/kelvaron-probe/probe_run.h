// kelvaron-probe's work, apart from its main(): the arguments, the ordered
// pipeline of measurements and the output lines.
//
// In: the command-line arguments and a measuring function. Out: one line per
// measured path ("<length with four decimals>\t<path bytes>") in walk order,
// streamed as the results arrive, and a last "total" line; an optional
// progress line for a terminal. In machine mode (-0) the paths come from
// standard input and the output is NUL-ended records for another program.
#pragma once

#include <chrono>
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

// "<length with four decimals>\t<path>\n".
std::string LengthLine(Fixed4 length, std::string_view path);

// The machine mode's record of one accounted path: LengthLine ended by a NUL
// byte in place of the newline.
std::string LengthRecord(Fixed4 length, std::string_view path);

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

// Machine mode: the time limit the measuring function gives one path.
using TimeLimitFunction =
    std::function<std::chrono::steady_clock::duration(const std::filesystem::path&)>;

// A heartbeat goes out when nothing else was written for this long; the
// writer looks every 0.1 s, so the reader hears something every second.
inline constexpr std::chrono::milliseconds kHeartbeatInterval{500};
// How long the measurement that holds up the output may overrun its time
// limit before the heartbeats stop.
inline constexpr std::chrono::seconds kHeartbeatGrace{5};

// The measurement that holds up the ordered output, while it runs.
struct HeadOfLine {
    std::chrono::steady_clock::duration running{};
    std::chrono::steady_clock::duration timeLimit{};
};

// Whether machine mode writes a heartbeat now: an input path is unfinished,
// nothing was written for interval, and the head-of-line measurement (if one
// runs) has not overrun its time limit by more than kHeartbeatGrace. A helper
// stuck in a read that never returns thus goes silent, and its reader can
// tell it from one that is merely slow.
bool HeartbeatDue(std::chrono::steady_clock::duration silentFor, bool inputPending,
                  const std::optional<HeadOfLine>& head,
                  std::chrono::steady_clock::duration interval = kHeartbeatInterval) noexcept;

// The heartbeat record: "." and, while a measurement with a time limit holds
// up the output, that limit in whole seconds (rounded up), ended by a NUL:
// ".\0", ".27\0". The reader can then tell a measurement that is merely long
// from a helper that sends heartbeats and gets nowhere.
std::string HeartbeatRecord(const std::optional<HeadOfLine>& head);

struct ProbeRecordOptions {
    unsigned jobs = 1;
    std::size_t skip = 0;  // accounted paths of the first input path neither measured nor written
    TimeLimitFunction timeLimit;  // none: no measurement ever overruns
    std::chrono::steady_clock::duration heartbeatInterval = kHeartbeatInterval;
};

// Machine mode. Reads NUL-ended paths from the descriptor in as they come (a
// last path without its NUL counts too, empty paths are ignored), expands and
// measures each as RunProbe does, and writes to out, in walk order and flushed
// as soon as known:
//   "<length with four decimals>\t<path bytes>\0" for every accounted path,
//   "\0" after the last record of each input path,
//   ".\0" or ".<seconds>\0" as a heartbeat (see HeartbeatDue, HeartbeatRecord).
// Returns 0 once the input has ended and everything is written; the errno of
// a failed read (what came before it is still measured and written).
int RunProbeRecords(int in, const MeasureFunction& measure, const ProbeRecordOptions& options,
                    std::FILE* out);

}  // namespace kelvaron
