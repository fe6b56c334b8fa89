/*
 * Turns the command line of kelvaron-probe into a ProbeArguments and supplies its usage text. One
 * pass over the words fills the result and stops at the first bad one; rules about combinations
 * are checked after that pass, so the order in which options and paths are given doesn't matter to
 * them. Numbers go through one strict parser. Nothing is printed here: failures come back as
 * nullopt plus a message, which main prints followed by the usage text.
 */
#include "probe_arguments.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

namespace kelvaron {
namespace {

// A whole number of digits alone, from min to max.
template <typename Number>
std::optional<Number> ParseCount(std::string_view text, Number min, Number max) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end check is what refuses
    // "12x". Empty text and values too large for Number come back as an error, and so does "-1"
    // for the unsigned types used here.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Expects args without the program name. A repeated option overwrites the earlier value, so
// "--jobs 2 --jobs 8" gives 8. error is written just before a nullopt return and is left alone on
// success.
std::optional<ProbeArguments> ParseProbeArguments(const std::vector<std::string>& args,
                                                  std::string& error) {
    ProbeArguments result;
    bool options = true;
    bool skipGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            // From here on each word is a path, even "-0" or a second "--", which lets names that
            // begin with a dash be measured.
            options = false;
        } else if (options && (arg == "-h" || arg == "--help")) {
            result.help = true;
        } else if (options && arg == "--version") {
            result.version = true;
        } else if (options && (arg == "-0" || arg == "--null")) {
            result.records = true;
        } else if (options && (arg == "--jobs" || arg.starts_with("--jobs=") || arg == "--skip" ||
                               arg.starts_with("--skip="))) {
            // Both names are six characters long, so this cut serves "--jobs" and "--jobs=8"
            // alike; in the second form the value starts at index 7, past the "=".
            const std::string name = arg.substr(0, 6);
            std::string_view value;
            if (arg.size() == 6) {
                if (i + 1 == args.size()) {
                    error = name + " needs a number";
                    return std::nullopt;
                }
                // Advancing i consumes the number, so the loop doesn't take it for a path. An
                // option in its place is consumed too: "--jobs --skip" fails with '--skip' as the
                // bad number.
                value = args[++i];
            } else {
                value = std::string_view(arg).substr(7);
            }
            if (name == "--jobs") {
                // The minimum of 1 keeps 0 free to mean that no count was given, which main
                // replaces with its default.
                const auto jobs = ParseCount<unsigned>(value, 1, kMaxProbeJobs);
                if (!jobs) {
                    error = "--jobs takes a whole number from 1 to " +
                            std::to_string(kMaxProbeJobs) + ", not '" + std::string(value) + "'";
                    return std::nullopt;
                }
                result.jobs = *jobs;
            } else {
                const auto skip =
                    ParseCount<std::size_t>(value, 0, std::numeric_limits<std::size_t>::max());
                if (!skip) {
                    error = "--skip takes a whole number from 0, not '" + std::string(value) + "'";
                    return std::nullopt;
                }
                result.skip = *skip;
                // Kept apart from the value because "--skip 0" equals the default yet must still
                // be refused without -0.
                skipGiven = true;
            }
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            // A lone "-" is one character long, so it doesn't reach this branch and counts as a
            // path.
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else {
            result.paths.push_back(arg);
        }
    }
    // Returning before the combination checks lets "--help" work with no PATH. A bad word anywhere
    // in the arguments has already failed in the loop, so "--help --bogus" is still an error.
    if (result.help || result.version) {
        return result;
    }
    if (result.records && !result.paths.empty()) {
        error = "-0 reads the paths from standard input, not from arguments";
        return std::nullopt;
    }
    if (!result.records && skipGiven) {
        error = "--skip goes with -0";
        return std::nullopt;
    }
    if (!result.records && result.paths.empty()) {
        error = "no PATH given";
        return std::nullopt;
    }
    return result;
}

std::string ProbeUsage() {
    return "usage: kelvaron-probe [--jobs N] [--] PATH...\n"
           "       kelvaron-probe -0 [--jobs N] [--skip M]\n"
           "Measures the playing length of each PATH as a drop on Kelvaron does: a folder\n"
           "with entries stands for every path beneath it. Prints one line per measured\n"
           "path (seconds with four decimals, a tab, the path), then a line 'total', a\n"
           "tab, the sum in seconds, a tab, the sum as hours:minutes:seconds.\n"
           "  --jobs N    measure on N threads (default: one per core)\n"
           "  -0, --null  machine mode: read the paths from standard input instead, each\n"
           "              ended by a NUL byte (as find -print0 writes them; a last path\n"
           "              without one counts too, empty ones are ignored), and write\n"
           "              records ended by a NUL byte, in walk order, each as soon as it\n"
           "              and all before it are known:\n"
           "                SECONDS TAB PATH  a measured path: seconds with four decimals,\n"
           "                                  a tab, the path's bytes as they are\n"
           "                (empty)           the end of one input path's records\n"
           "                .  or  .LIMIT     a heartbeat, at least once a second while an\n"
           "                                  input path is unfinished and nothing else\n"
           "                                  was written; LIMIT: the time limit in whole\n"
           "                                  seconds of the measurement holding up the\n"
           "                                  output (20 s, and 1 s more for each 50 MiB\n"
           "                                  the file holds on disk), while one runs;\n"
           "                                  none once it has run 5 s past that limit\n"
           "              No total line. Exits 0 once standard input has ended and every\n"
           "              record is written.\n"
           "  --skip M    with -0: the first M paths the first input path stands for\n"
           "              are neither measured nor written (its end record still is)\n"
           "  --version   print the program's version and exit\n";
}
}  // namespace kelvaron
