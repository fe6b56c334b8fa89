// The probe library: the total line and the ordered map behind both modes,
// with a stand-in for the media probe.
#include "probe/probe_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe_run_fixture.h"

namespace kelvaron {
namespace {

using namespace kelvaron::testing;

TEST(ProbeTotalLine, SumsInFixedAndDisplayFormat) {
    ProbeTotal total;
    // With nothing added the line is still complete, with a zero in both formats.
    EXPECT_EQ(total.Line(), "total\t0.0000\t" +
                                FormatDuration(ZeroDuration(), DisplayFormat::HoursMinutesSeconds) +
                                "\n");
    // Raw values count ten-thousandths of a second: these are 90, 30.5 and 3600 seconds, together
    // 3720.5, which is 1 hour, 2 minutes and 0.5 seconds.
    total.Add(Fixed4::FromRaw(900000));
    total.Add(Fixed4::FromRaw(305000));
    total.Add(Fixed4::FromRaw(36000000));
    EXPECT_EQ(total.Line(), "total\t3720.5000\t01:02:00.5\n");
    // The smallest raw step shows as 0.0001. The tab and the byte that is not valid UTF-8 must
    // pass through the path unchanged.
    EXPECT_EQ(LengthLine(Fixed4::FromRaw(1), "a\tb\xff"), "0.0001\ta\tb\xff\n");
}

TEST(ProbeTotalLine, OverflowShowsTheErrorDisplayAndKeepsGoing) {
    ProbeTotal total;
    // The largest value plus one raw step overflows. Adding -5 afterwards would bring a plain sum
    // back into range, which is why it is tried.
    total.Add(Fixed4::Max());
    total.Add(Fixed4::FromRaw(1));
    total.Add(Fixed4::FromRaw(-5));  // an overflowed total stays overflowed
    EXPECT_TRUE(total.Overflowed());
    // The error text takes the place of both columns, the fixed one and the display one.
    const std::string shown = ErrorDisplay(ArithmeticErrorKind::Overflow);
    EXPECT_EQ(total.Line(), "total\t" + shown + "\t" + shown + "\n");
}

// LengthFromName sleeps for a random time, so with several workers measurements finish out of
// order. The text must still be identical for each number of jobs.
TEST_F(ProbeRunTest, KeepsWalkOrderWhateverTheWorkers) {
    std::string expected;
    long long sum = 0;
    for (int folder = 1; folder <= 3; ++folder) {
        const std::string name = "d" + std::to_string(folder);
        // More paths than the pipeline holds at once with three workers, so
        // that the walk waits for the writer.
        for (int i = 1; i <= 700; ++i) {
            // The names run from 1001 to 1700, 2001 to 2700 and 3001 to 3700. All have four
            // digits, so sorting them as text or as numbers gives the order in which expected is
            // built.
            const int seconds = folder * 1000 + i;
            File(name + "/" + std::to_string(seconds) + ".wav");
            expected += std::to_string(seconds) + ".0000\t" +
                        (root_ / name / (std::to_string(seconds) + ".wav")).native() + "\n";
            sum += seconds;
        }
    }
    File("single/7.wav");
    fs::create_directory(root_ / "empty");
    // The arguments are answered in the order given here, not sorted. The empty folder and the
    // path that does not exist each still get one line, with length 0.
    const std::vector<std::string> paths = {root_ / "d1",    (root_ / "d2").native() + "/",
                                            root_ / "d3",    root_ / "single" / "7.wav",
                                            root_ / "empty", root_ / "missing"};
    // d2 is given with a trailing separator: its paths have no doubled one.
    expected += "7.0000\t" + (root_ / "single" / "7.wav").native() + "\n";
    expected += "0.0000\t" + (root_ / "empty").native() + "\n";
    expected += "0.0000\t" + (root_ / "missing").native() + "\n";
    sum += 7;
    // The sum is 4936057 seconds: 700 times 6000, plus three times 245350 (1 to 700 added up),
    // plus 7. FromRaw takes ten-thousandths, hence the factor kScale.
    const std::string totalLine =
        "total\t" + std::to_string(sum) + ".0000\t" +
        FormatDuration(SecondsToDuration(Fixed4::FromRaw(sum * Fixed4::kScale)),
                       DisplayFormat::HoursMinutesSeconds) +
        "\n";
    for (const unsigned jobs : {1u, 3u, 16u}) {
        EXPECT_EQ(Run(paths, LengthFromName, jobs), expected + totalLine) << jobs;
        // Three folders of 700 files, then 7.wav, the empty folder and the missing path.
        EXPECT_EQ(count_, 2103u);
    }
}

TEST_F(ProbeRunTest, AThrowingProbeCountsAsZero) {
    File("1.wav");
    File("2.wav");
    // The exception must stay within its own path: 1.wav keeps its line, showing 0, and 2.wav is
    // still measured, so the total is 2 seconds.
    const auto measure = [](const fs::path& path, KnownKind) {
        if (path.filename() == "1.wav") {
            throw std::runtime_error("broken");
        }
        return Fixed4::FromRaw(20000);
    };
    EXPECT_EQ(Run({root_}, measure, 2), "0.0000\t" + (root_ / "1.wav").native() + "\n" +
                                            "2.0000\t" + (root_ / "2.wav").native() + "\n" +
                                            "total\t2.0000\t00:00:02\n");
}

// As du does: one line on the messages stream for each path that could not be
// read, in walk order beside its line, which shows 0; the total is still the
// sum of the lines, and the run tells how many there were.
TEST_F(ProbeRunTest, APathThatCouldNotBeReadIsToldAndCountsZero) {
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) {
        File(name);
    }
    const auto measure = [](const fs::path& path, KnownKind kind) {
        if (path.filename() == "2.wav") {
            return Measurement::Unreadable(EACCES);
        }
        if (path.filename() == "4.wav") {
            return Measurement::Unreadable(EIO);
        }
        // Wrapped explicitly, because all returns of a lambda without a declared return type must
        // have the same type.
        return Measurement(LengthFromName(path, kind));
    };
    const std::string missing = (root_ / "missing").native();
    for (const unsigned jobs : {1u, 3u}) {
        std::FILE* out = std::tmpfile();
        std::FILE* messages = std::tmpfile();
        ASSERT_TRUE(out != nullptr && messages != nullptr);
        ProbeRunOptions options;
        options.jobs = jobs;
        const ProbeRunResult result = RunProbe(
            {root_, missing},
            [&](const fs::path& path, KnownKind kind) {
                return path == missing ? Measurement::Unreadable(ENOENT) : measure(path, kind);
            },
            options, out, messages);
        // 2.wav, 4.wav and the missing path. They add nothing to the total below, which is 1 + 3 +
        // 5 = 9.
        EXPECT_EQ(result.unreadable, 3u);
        EXPECT_EQ(ReadAll(out), "1.0000\t" + (root_ / "1.wav").native() + "\n0.0000\t" +
                                    (root_ / "2.wav").native() + "\n3.0000\t" +
                                    (root_ / "3.wav").native() + "\n0.0000\t" +
                                    (root_ / "4.wav").native() + "\n5.0000\t" +
                                    (root_ / "5.wav").native() + "\n0.0000\t" + missing +
                                    "\ntotal\t9.0000\t00:00:09\n");
        // The messages follow the order of the lines with three workers too, and the missing path
        // comes last because it is the second argument. ReadAll closes both files, so each round
        // needs new ones.
        EXPECT_EQ(ReadAll(messages), "kelvaron-probe: cannot read '" + (root_ / "2.wav").native() +
                                         "': Permission denied\n"
                                         "kelvaron-probe: cannot read '" +
                                         (root_ / "4.wav").native() +
                                         "': Input/output error\n"
                                         "kelvaron-probe: cannot read '" +
                                         missing + "': No such file or directory\n");
    }
}

TEST_F(ProbeRunTest, WritesLinesBeforeAllAreMeasured) {
    for (int i = 1; i <= 300; ++i) {
        File(std::to_string(i) + ".wav");
    }
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const std::string firstLine = "1.0000\t" + (root_ / "1.wav").native() + "\n";
    // Atomic because it is set on a worker's thread and read by the test's.
    std::atomic<bool> seenEarly{false};
    const auto measure = [&](const fs::path& path, KnownKind) {
        if (path.filename() == "300.wav") {
            // Waits (boundedly) for the first line to reach the file.
            for (int i = 0; i < 1000 && !seenEarly; ++i) {
                // Opening the file anew through /proc gives a read position of its own, so the
                // writer's is not moved. It shows only what has left the buffer of out.
                std::ifstream in("/proc/self/fd/" + std::to_string(::fileno(out)));
                std::string line;
                // Compares the whole line, so one that has been written only in part does not
                // count; getline drops the newline, which is put back here.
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
