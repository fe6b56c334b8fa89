// kelvaron-probe's arguments, total line and ordered pipeline, with a stand-in
// for the media probe.
#include "probe_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "duration/duration_text.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// Checks argument parsing, the total line and the RunProbe pipeline, which walks the given paths,
// measures them on several workers and writes one line per path followed by the total. The
// pipeline tests build real files but pass their own measure function, so lengths are known and
// delays or exceptions can be provoked. Output goes to a temporary file that is read back and
// compared as a whole. Whatever order the workers finish in, lines must follow the order of the
// walk.
TEST(ProbeArguments, ReadsJobsAndPaths) {
    const struct {
        std::vector<std::string> args;
        unsigned jobs;
        std::vector<std::string> paths;
    } good[] = {
        {{"a"}, 0, {"a"}},
        {{"--jobs", "3", "a", "b"}, 3, {"a", "b"}},
        {{"a", "--jobs=1024"}, 1024, {"a"}},
        {{"--", "--jobs", "-x"}, 0, {"--jobs", "-x"}},
        {{"-", ""}, 0, {"-", ""}},
    };
    for (const auto& c : good) {
        std::string error;
        const auto parsed = ParseProbeArguments(c.args, error);
        ASSERT_TRUE(parsed) << c.args.front() << ": " << error;
        EXPECT_EQ(parsed->jobs, c.jobs);
        EXPECT_EQ(parsed->paths, c.paths);
    }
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
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(ParseProbeArguments(args, error)) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_TRUE(ParseProbeArguments({"--help"}, error)->help);
}

// Raw values count ten-thousandths of a second: 900000, 305000 and 36000000 are 90, 30.5 and 3600
// seconds, together 3720.5 or 01:02:00.5. LengthLine passes a tab or a non-UTF-8 byte in a path
// through unchanged.
TEST(ProbeTotalLine, SumsInFixedAndDisplayFormat) {
    ProbeTotal total;
    EXPECT_EQ(total.Line(), "total\t0.0000\t" +
                                FormatDuration(ZeroDuration(), DisplayFormat::HoursMinutesSeconds) +
                                "\n");
    total.Add(Fixed4::FromRaw(900000));
    total.Add(Fixed4::FromRaw(305000));
    total.Add(Fixed4::FromRaw(36000000));
    EXPECT_EQ(total.Line(), "total\t3720.5000\t01:02:00.5\n");
    EXPECT_EQ(LengthLine(Fixed4::FromRaw(1), "a\tb\xff"), "0.0001\ta\tb\xff\n");
}

// The exact sum, Max - 4 raw units, would fit again, so the last Add shows that the overflow is
// remembered and not recomputed. Both columns then carry the error text.
TEST(ProbeTotalLine, OverflowShowsTheErrorDisplayAndKeepsGoing) {
    ProbeTotal total;
    total.Add(Fixed4::Max());
    total.Add(Fixed4::FromRaw(1));
    total.Add(Fixed4::FromRaw(-5));  // an overflowed total stays overflowed
    EXPECT_TRUE(total.Overflowed());
    const std::string shown = ErrorDisplay(ArithmeticErrorKind::Overflow);
    EXPECT_EQ(total.Line(), "total\t" + shown + "\t" + shown + "\n");
}

// A folder tree made by the test; lengths are taken from the names.
class ProbeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-probe-run-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Creates the parent folders first, since an ofstream cannot open a file in a folder that does
    // not exist.
    void File(const std::string& relative) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }

    // Runs the pipeline and returns what it wrote.
    std::string Run(const std::vector<std::string>& paths, const MeasureFunction& measure,
                    unsigned jobs) {
        std::FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        ProbeRunOptions options;
        options.jobs = jobs;
        // Kept in the fixture, because Run already returns the text; it holds the count of the
        // latest run.
        count_ = RunProbe(paths, measure, options, out, stderr);
        // Besides going back to the start, this is the repositioning that C requires between
        // writing to a stream and reading from it.
        std::rewind(out);
        std::string text;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(out);
        return text;
    }

    fs::path root_;
    std::size_t count_ = 0;
};

// "<n>.wav" measures n seconds, after a short random delay so that workers
// finish out of order; folders and anything else measure 0.
Fixed4 LengthFromName(const fs::path& path) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 200));
    if (path.extension() != ".wav") {
        return Fixed4();
    }
    return Fixed4::FromRaw(std::stoll(path.stem().native()) * Fixed4::kScale);
}

// All names within a folder have four digits, so name order and number order agree and the
// expected text can be built while counting up. The 2103 paths are 3 * 700 files plus 7.wav, the
// empty folder and the missing path.
TEST_F(ProbeRunTest, KeepsWalkOrderWhateverTheWorkers) {
    std::string expected;
    long long sum = 0;
    for (int folder = 1; folder <= 3; ++folder) {
        const std::string name = "d" + std::to_string(folder);
        // More paths than the pipeline holds at once, so that the walk waits
        // for the writer.
        for (int i = 1; i <= 700; ++i) {
            const int seconds = folder * 1000 + i;
            File(name + "/" + std::to_string(seconds) + ".wav");
            expected += std::to_string(seconds) + ".0000\t" +
                        (root_ / name / (std::to_string(seconds) + ".wav")).native() + "\n";
            sum += seconds;
        }
    }
    File("single/7.wav");
    fs::create_directory(root_ / "empty");
    // An empty folder and a path that does not exist each get a line of their own with length 0;
    // neither stops the run.
    const std::vector<std::string> paths = {root_ / "d1",    (root_ / "d2").native() + "/",
                                            root_ / "d3",    root_ / "single" / "7.wav",
                                            root_ / "empty", root_ / "missing"};
    // d2 is given with a trailing separator: its paths have no doubled one.
    expected += "7.0000\t" + (root_ / "single" / "7.wav").native() + "\n";
    expected += "0.0000\t" + (root_ / "empty").native() + "\n";
    expected += "0.0000\t" + (root_ / "missing").native() + "\n";
    sum += 7;
    const std::string totalLine =
        "total\t" + std::to_string(sum) + ".0000\t" +
        FormatDuration(SecondsToDuration(Fixed4::FromRaw(sum * Fixed4::kScale)),
                       DisplayFormat::HoursMinutesSeconds) +
        "\n";
    // One worker gives the plain sequence; 3 and 16 must produce the same bytes although the
    // random delays shuffle their results.
    for (const unsigned jobs : {1u, 3u, 16u}) {
        EXPECT_EQ(Run(paths, LengthFromName, jobs), expected + totalLine) << jobs;
        EXPECT_EQ(count_, 2103u);
    }
}

// An exception from the measure function must not leave the worker: 1.wav keeps its place with
// length 0, and 2.wav is still measured and summed.
TEST_F(ProbeRunTest, AThrowingProbeCountsAsZero) {
    File("1.wav");
    File("2.wav");
    const auto measure = [](const fs::path& path) {
        if (path.filename() == "1.wav") {
            throw std::runtime_error("broken");
        }
        return Fixed4::FromRaw(20000);
    };
    EXPECT_EQ(Run({root_}, measure, 2), "0.0000\t" + (root_ / "1.wav").native() + "\n" +
                                            "2.0000\t" + (root_ / "2.wav").native() + "\n" +
                                            "total\t2.0000\t00:00:02\n");
}

// One worker is held in 300.wav until the line of 1.wav can be read from the output. A pipeline
// that wrote only after measuring everything would never show it; the wait then runs out after
// about 10 s and the test fails instead of hanging.
TEST_F(ProbeRunTest, WritesLinesBeforeAllAreMeasured) {
    for (int i = 1; i <= 300; ++i) {
        File(std::to_string(i) + ".wav");
    }
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const std::string firstLine = "1.0000\t" + (root_ / "1.wav").native() + "\n";
    // Atomic because a worker thread sets it inside measure while the test's thread reads it at
    // the end.
    std::atomic<bool> seenEarly{false};
    const auto measure = [&](const fs::path& path) {
        if (path.filename() == "300.wav") {
            // Waits (boundedly) for the first line to reach the file.
            for (int i = 0; i < 1000 && !seenEarly; ++i) {
                // Opening the /proc entry reaches the file although tmpfile gives it no usable
                // name, and with a read position of its own, so the writer's position does not
                // move. Only flushed text is visible this way.
                std::ifstream in("/proc/self/fd/" + std::to_string(::fileno(out)));
                std::string line;
                // A line that has been written only in part does not compare equal, so the loop
                // tries again.
                seenEarly = std::getline(in, line) && line + "\n" == firstLine;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return Fixed4::FromRaw(std::stoll(path.stem().native()) * Fixed4::kScale);
    };
    ProbeRunOptions options;
    options.jobs = 2;
    RunProbe({root_}, measure, options, out, stderr);
    std::fclose(out);
    EXPECT_TRUE(seenEarly);
}

}  // namespace
}  // namespace kelvaron
