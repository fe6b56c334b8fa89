// The probe library's machine mode (records, heartbeats) and its giving up on
// a measurement past its limit, with a stand-in for the media probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/probe_run.h"
#include "probe_run_fixture.h"

namespace kelvaron {
namespace {

using namespace kelvaron::testing;

using namespace std::chrono_literals;

TEST(ProbeHeartbeat, DueWhenSilentAndPendingUnlessTheHeadOverranItsLimit) {
    const struct {
        std::chrono::steady_clock::duration silentFor;
        bool pending;
        std::optional<HeadOfLine> head;
        bool due;
    } cases[] = {
        {600ms, true, std::nullopt, true},  // the walk or a quick file: nothing runs long
        {499ms, true, std::nullopt, false},
        {10s, false, std::nullopt, false},  // every input path finished: waiting for input
        {600ms, true, HeadOfLine{24s, 20s}, true},
        {600ms, true, HeadOfLine{25s, 20s}, true},  // the grace is inclusive
        {600ms, true, HeadOfLine{25s + 1ms, 20s}, false},
        {600ms, true, HeadOfLine{40s, 40s}, true},  // a large file's longer limit
        {600ms, true, HeadOfLine{1000h, std::chrono::steady_clock::duration::max()}, true},
        {10s, false, HeadOfLine{1h, 20s}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(HeartbeatDue(c.silentFor, c.pending, c.head), c.due) << "case " << i;
    }
    EXPECT_TRUE(HeartbeatDue(0ms, true, std::nullopt, 0ms));
}

TEST(ProbeHeartbeat, CarriesTheHeadsTimeLimitInWholeSecondsRoundedUp) {
    const struct {
        std::optional<HeadOfLine> head;
        std::string_view record;  // without its NUL
    } cases[] = {
        {std::nullopt, "."},  // the walk, or no measurement started yet
        {HeadOfLine{1s, 20s}, ".20"},
        {HeadOfLine{1s, 20s + 1ms}, ".21"},
        {HeadOfLine{30s, 84s}, ".84"},
        {HeadOfLine{1s, std::chrono::steady_clock::duration::max()}, "."},  // no limit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeartbeatRecord(c.head), std::string(c.record) + '\0');
    }
}

TEST(ProbeHeartbeat, TheTimeLimitGrowsWithTheBytesOnDiskNotTheHoles) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    EXPECT_EQ(ProbeTimeLimit(std::int64_t{0}), 20s);
    EXPECT_EQ(ProbeTimeLimit(50 * kMiB - 1), 20s);
    EXPECT_EQ(ProbeTimeLimit(50 * kMiB), 21s);
    EXPECT_EQ(ProbeTimeLimit(1024 * kMiB), 40s);

    std::string pattern = (fs::temp_directory_path() / "kelvaron-probe-limit-XXXXXX").native();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // A sparse file of 4 GiB holds next to nothing on disk.
    const fs::path sparse = dir / "sparse.bin";
    std::ofstream(sparse) << "x";
    fs::resize_file(sparse, 4096 * static_cast<std::uintmax_t>(kMiB));
    struct stat info {};
    ASSERT_EQ(::stat(sparse.c_str(), &info), 0);
    if (info.st_blocks * 512 < 50 * kMiB) {
        EXPECT_EQ(ProbeTimeLimit(sparse), 20s);
    }
    EXPECT_EQ(ProbeTimeLimit(dir / "missing"), 20s);
    EXPECT_EQ(ProbeTimeLimit(dir), 20s);
    fs::remove_all(dir);
}

// The records RunProbeRecords wrote, heartbeats left out: a quick file can
// still meet one on a busy machine.
std::vector<std::string> Records(const std::string& text, std::size_t* heartbeats = nullptr) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
        std::string record = text.substr(start, nul - start);
        if (!record.empty() && record.front() == '.') {
            if (heartbeats != nullptr) {
                ++*heartbeats;
            }
        } else {
            records.push_back(std::move(record));
        }
    }
    EXPECT_EQ(start, text.size()) << "the output ends inside a record";
    return records;
}

// Reads from fd until its bytes end with tail; false at the end of the input
// or after a minute without a byte, which only a hanging program takes.
bool ReadUntil(int fd, std::string& text, std::string_view tail) {
    while (!std::string_view(text).ends_with(tail)) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 60'000) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST_F(ProbeRunTest, RecordsAnInputPathBeforeTheInputEnds) {
    File("d/1.wav");
    File("d/2.wav");
    File("3.wav");
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    std::FILE* outFile = ::fdopen(out[1], "w");
    ASSERT_NE(outFile, nullptr);
    int status = -1;
    std::thread probe([&] {
        ProbeRecordOptions options;
        options.jobs = 3;
        status = RunProbeRecords(in[0], LengthFromName, options, outFile).readFailure;
        std::fclose(outFile);
    });
    const auto send = [&](const std::string& bytes) {
        EXPECT_EQ(::write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    const std::string d = (root_ / "d").native();
    std::string text;
    // The first path in two pieces and the second without its NUL: nothing
    // but the end of the input completes it.
    send(d.substr(0, 3));
    send(d.substr(3) + std::string(1, '\0'));
    const bool first = ReadUntil(out[0], text, std::string_view("\0\0", 2));
    send(std::string(1, '\0') + (root_ / "3.wav").native());
    ::close(in[1]);
    if (first) {
        ReadUntil(out[0], text, "never");  // to the end
    }
    probe.join();
    ::close(in[0]);
    ::close(out[0]);
    ASSERT_TRUE(first) << "no records before the input ended";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Records(text),
              (std::vector<std::string>{"1.0000\t" + d + "/1.wav", "2.0000\t" + d + "/2.wav", "",
                                        "3.0000\t" + (root_ / "3.wav").native(), ""}));
}

TEST_F(ProbeRunTest, HeartbeatsWhileTheHeadRunsAndNotOnceItOverranItsLimit) {
    File("slow.wav");
    File("stuck.wav");
    const fs::path input = root_ / "input";
    std::ofstream(input) << (root_ / "slow.wav").native() << '\0' << (root_ / "stuck.wav").native();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const auto written = [&] {
        std::ifstream in("/proc/self/fd/" + std::to_string(::fileno(out)), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::atomic<bool> stuckAsked{false};
    bool heartbeatSeen = false;
    bool silentOnceOverrun = false;
    ProbeRecordOptions options;
    options.jobs = 1;
    options.heartbeatInterval = 0ms;  // a heartbeat at every look of the writer
    options.timeLimit = [&](const fs::path& path) -> std::chrono::steady_clock::duration {
        if (path.filename() == "stuck.wav") {
            stuckAsked = true;
            return -1h;  // long overrun from the start
        }
        return 1h;
    };
    const auto measure = [&](const fs::path& path, KnownKind) {
        if (path.filename() == "slow.wav") {
            // Waits (boundedly) for a heartbeat with this measurement's limit
            // to reach the file.
            for (int i = 0; i < 6000 && !heartbeatSeen; ++i) {
                heartbeatSeen = written().find(std::string_view(".3600\0", 6)) != std::string::npos;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else {
            // Once this measurement's limit is known, no heartbeat follows,
            // however often the writer looks.
            for (int i = 0; i < 6000 && !stuckAsked; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const auto heartbeats = [&] {
                std::size_t count = 0;
                Records(written(), &count);
                return count;
            };
            const std::size_t before = heartbeats();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            silentOnceOverrun = stuckAsked && heartbeats() == before;
        }
        return Fixed4::FromRaw(Fixed4::kScale);
    };
    const int fd = ::open(input.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RunProbeRecords(fd, measure, options, out).readFailure, 0);
    ::close(fd);
    std::size_t heartbeats = 0;
    EXPECT_EQ(Records(written(), &heartbeats),
              (std::vector<std::string>{"1.0000\t" + (root_ / "slow.wav").native(), "",
                                        "1.0000\t" + (root_ / "stuck.wav").native(), ""}));
    std::fclose(out);
    EXPECT_TRUE(heartbeatSeen);
    EXPECT_GE(heartbeats, 1u);
    EXPECT_TRUE(stuckAsked);
    EXPECT_TRUE(silentOnceOverrun);
}

// A measurement that never returns by itself (a read stalled in the kernel):
// past its limit it counts 0 and the rest of the run goes on: on the other
// workers and a replacement (also the paths claimed with it in one batch), or
// with one job, on a thread that takes over from the stuck calling thread
// and, at the end, calls endedElsewhere (here: lets the stuck one come back).
// The limit comes from a TimeLimitFunction, or is told by the measuring
// function itself.
TEST_F(ProbeRunTest, GivesUpOnAMeasurementPastItsLimitAndGoesOn) {
    for (int i = 1; i <= 40; ++i) {
        File(std::to_string(i) + ".wav");
    }
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> stuckReturned{0};
    bool told = false;
    const auto measure = [&](const fs::path& path, KnownKind) {
        if (told) {
            ReportTimeLimit(path.stem() == "7" ? 0s : 1h);
        }
        if (path.stem() == "7") {
            {
                // Bounded: should it never be given up on, the test fails
                // instead of hanging.
                std::unique_lock lock(mutex);
                released.wait_for(lock, 60s, [&] { return release; });
            }
            const Fixed4 length = LengthFromName(path);
            ++stuckReturned;  // the last this thread does with the test's state
            return length;
        }
        return LengthFromName(path);
    };
    const auto letItReturn = [&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    std::string expected;
    for (int i = 1; i <= 40; ++i) {
        expected += (i == 7 ? std::string("0") : std::to_string(i)) + ".0000\t" +
                    (root_ / (std::to_string(i) + ".wav")).native() + "\n";
    }
    expected += "total\t813.0000\t00:13:33\n";  // 1 + ... + 40, less the 7 given up on
    for (const auto& [jobs, tellsLimit] : std::vector<std::pair<unsigned, bool>>{
             {1, false}, {2, false}, {3, false}, {1, true}, {3, true}}) {
        told = tellsLimit;
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ProbeRunOptions options;
        options.jobs = jobs;
        options.pendingTimeLimit = 1h;
        if (!told) {
            options.timeLimit = [](const fs::path& path) -> std::chrono::steady_clock::duration {
                return path.stem() == "7" ? 0s : 1h;
            };
        }
        options.giveUpAfter = 50ms;
        int endedElsewhere = 0;
        options.endedElsewhere = [&](const ProbeRunResult& result) {
            ++endedElsewhere;
            EXPECT_EQ(result.paths, 40u);
            letItReturn();
        };
        const ProbeRunResult result = RunProbe({root_}, measure, options, out, stderr);
        EXPECT_EQ(result.paths, 40u);
        EXPECT_EQ(result.abandoned, 1u);
        EXPECT_EQ(result.writeFailure, 0);
        EXPECT_EQ(endedElsewhere, jobs == 1 ? 1 : 0);
        std::rewind(out);
        std::string text(4096, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::fclose(out);
        EXPECT_EQ(text, expected) << jobs << " jobs, limit told: " << told;
        letItReturn();
        // The stuck worker comes back to a map that outlived the run.
        for (int i = 0; i < 6000 && stuckReturned == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(stuckReturned, 1);
        stuckReturned = 0;
        release = false;
    }
}

// Input paths longer than any the system opens are answered with their end
// record alone; up to the bound, a path is kept and measured as any other.
TEST_F(ProbeRunTest, AnOverlongInputPathGetsItsEndRecordAlone) {
    File("3.wav");
    const std::string kept(kLongestInputPath, 'a');
    const std::string three = (root_ / "3.wav").native();
    const fs::path input = root_ / "input";
    std::ofstream(input, std::ios::binary)
        << kept << '\0' << std::string(kLongestInputPath + 1, 'b') << '\0' << three << '\0'
        << std::string(3 * kLongestInputPath, 'c');  // the last, with no NUL after it
    for (const unsigned jobs : {1u, 4u}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const int fd = ::open(input.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ProbeRecordOptions options;
        options.jobs = jobs;
        const ProbeRecordResult result = RunProbeRecords(fd, LengthFromName, options, out);
        ::close(fd);
        EXPECT_EQ(result.readFailure, 0);
        EXPECT_EQ(result.writeFailure, 0);
        std::rewind(out);
        std::string text(2 * kLongestInputPath, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::fclose(out);
        EXPECT_EQ(Records(text),
                  (std::vector<std::string>{"0.0000\t" + kept, "", "", "3.0000\t" + three, "", ""}))
            << jobs << " jobs";
    }
}

}  // namespace
}  // namespace kelvaron
