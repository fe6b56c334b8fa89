// kelvaron-probe's command line, read in process.
#include "probe_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Feeds argument lists to ParseProbeArguments and compares the parsed fields, or checks that a
// refused list yields no result and an error text. Paths come either from the arguments or, with
// -0 or --null, from records, and the two exclude each other. --skip is accepted only together
// with records.
TEST(ProbeArguments, ReadsJobsAndPaths) {
    // Members left out of a row keep their defaults. jobs 0 means that the option was not given,
    // and "--" makes the arguments after it paths, even "--jobs".
    const struct {
        std::vector<std::string> args;
        unsigned jobs;
        std::vector<std::string> paths;
        bool records = false;
        std::size_t skip = 0;
    } good[] = {
        {{"a"}, 0, {"a"}},
        {{"--jobs", "3", "a", "b"}, 3, {"a", "b"}},
        {{"a", "--jobs=1024"}, 1024, {"a"}},
        {{"--", "--jobs", "-x"}, 0, {"--jobs", "-x"}},
        {{"-", ""}, 0, {"-", ""}},
        {{"-0"}, 0, {}, true},
        {{"--jobs", "2", "--null", "--skip", "7"}, 2, {}, true, 7},
        {{"--skip=18446744073709551615", "-0", "--"}, 0, {}, true, 18446744073709551615u},
        {{"-0", "--skip=0"}, 0, {}, true, 0},
    };
    for (const auto& c : good) {
        std::string error;
        const auto parsed = ParseProbeArguments(c.args, error);
        ASSERT_TRUE(parsed) << c.args.front() << ": " << error;
        EXPECT_EQ(parsed->jobs, c.jobs);
        EXPECT_EQ(parsed->paths, c.paths);
        EXPECT_EQ(parsed->records, c.records) << c.args.front();
        EXPECT_EQ(parsed->skip, c.skip) << c.args.front();
    }
    // Several rows sit one step outside an accepted value: 1025 jobs against 1024, and a skip of
    // 18446744073709551616 against the largest 64-bit number, 18446744073709551615.
    const std::vector<std::string> bad[] = {
        {},
        {"--jobs", "2"},
        {"--jobs"},
        {"a", "--jobs"},
        {"--jobs", "0", "a"},
        {"--jobs", "-1", "a"},
        {"--jobs", "1025", "a"},
        {"--jobs", "2x", "a"},
        {"--jobs=", "a"},
        {"--jobs", "99999999999999999999", "a"},
        {"-j", "2", "a"},
        {"--verbose", "a"},
        {"-0", "a"},
        {"-0", "--", "a"},
        {"--skip", "1", "a"},
        {"-0", "--skip"},
        {"-0", "--skip", "-1"},
        {"-0", "--skip", "+1"},
        {"-0", "--skip", "1x"},
        {"-0", "--skip=18446744073709551616"},
        {"-00"},
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(ParseProbeArguments(args, error)) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // Help is accepted without a path, although an empty list is refused.
    EXPECT_TRUE(ParseProbeArguments({"--help"}, error)->help);
    EXPECT_TRUE(ParseProbeArguments({"-0", "--help"}, error)->help);
}

}  // namespace
}  // namespace kelvaron
