// ProbeMediaLength over a generated corpus with known lengths, the files that
// must measure 0 (and must not hang), and several threads probing at once.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "probe_corpus.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;
using namespace probe_corpus;

TEST_F(ProbeCorpus, EveryFileMeasuresItsTrueLength) {
    ASSERT_GE(cases_->size(), 30u) << "the corpus came out short";
    for (const Case& c : *cases_) {
        SCOPED_TRACE(c.label + ": " + c.name);
        const Fixed4 length = ProbeMediaLength(*dir_ / c.name);
        // Always whole milliseconds.
        EXPECT_EQ(length.Raw() % 10, 0);
        if (c.seconds == 0) {
            EXPECT_EQ(length.Raw(), 0);
        } else {
            EXPECT_NEAR(length.ToDouble(), c.seconds, c.tolerance + 0.0005);
        }
    }
}

// libavformat complains about broken files on stderr; the probe keeps it quiet.
TEST_F(ProbeCorpus, NothingReachesTheTerminal) {
    const fs::path log = *dir_ / "stderr.txt";
    const int saved = dup(STDERR_FILENO);
    const int sink = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(sink, 0);
    dup2(sink, STDERR_FILENO);
    for (const Case& c : *cases_) {
        ProbeMediaLength(*dir_ / c.name);
    }
    dup2(saved, STDERR_FILENO);
    close(sink);
    close(saved);
    EXPECT_EQ(fs::file_size(log), 0u);
}

// Opening a device could block or read forever; it is refused unopened.
TEST_F(ProbeCorpus, DevicesMeasureZero) {
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(ProbeMediaLength(device).Raw(), 0);
    }
}

// The time limit a watching caller is told, once the file is open: the base
// for a small file, a second more per 50 MiB on disk (none for holes), and
// nothing at all for what is not a regular file.
std::optional<std::chrono::seconds> toldLimit;

TEST_F(ProbeCorpus, TellsTheTimeLimitOfTheFileItOpened) {
    const fs::path dense = *dir_ / "dense 51 MiB.bin";
    WriteBytes(dense, std::vector<std::uint8_t>(51 * 1024 * 1024, 0x55));
    const fs::path sparse = *dir_ / "sparse 1 GiB.bin";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, std::uintmax_t{1} << 30);
    const struct {
        fs::path path;
        std::optional<std::chrono::seconds> limit;
    } rows[] = {{*dir_ / "plain tone.wav", std::chrono::seconds(20)},
                {dense, std::chrono::seconds(21)},
                {sparse, std::chrono::seconds(20)},
                {*dir_ / "pipe.wav", std::nullopt},
                {"/dev/zero", std::nullopt},
                {*dir_ / "no such file.wav", std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.native());
        toldLimit.reset();
        ProbeMediaLength(row.path, [](std::chrono::seconds limit) noexcept { toldLimit = limit; });
        EXPECT_EQ(toldLimit, row.limit);
    }
    fs::remove(dense);
    fs::remove(sparse);
}

// A read that runs past the time limit gives nothing, where without the limit
// the same file has a length.
TEST_F(ProbeCorpus, PacketReadingStopsAtTheDeadline) {
    for (const char* name : {"no header.mp3"}) {
        SCOPED_TRACE(name);
        auto file = MediaFile::OpenRegular(*dir_ / name);
        ASSERT_TRUE(file);
        const auto now = std::chrono::steady_clock::now();
        file->SetDeadline(now + std::chrono::hours(1));
        EXPECT_TRUE(AvformatLengthMilliseconds(*file, *dir_ / name, nullptr));
        file->SetDeadline(now);
        EXPECT_FALSE(AvformatLengthMilliseconds(*file, *dir_ / name, nullptr));
    }
}

// A short header and gigabytes of holes: libavformat's demuxers read the
// holes chunk header after chunk header while opening the file, where only our
// own reads can tell that the time is up (they ran for 30 s to minutes, longer
// the larger the file). With a deadline 1 s away each measures nothing within
// a hard limit of 10 s of processor time.
TEST_F(ProbeCorpus, SparseFilesEndAtTheDeadlineWhileTheHeaderIsRead) {
    const std::vector<std::uint8_t> pcm{'f',  'm',  't', ' ', 16,   0,    0,    0, 1, 0, 2,  0,
                                        0x44, 0xAC, 0,   0,   0x10, 0xB1, 0x02, 0, 4, 0, 16, 0};
    const auto riff = [](std::vector<std::uint8_t> chunks) {
        std::vector<std::uint8_t> b{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
        b.insert(b.end(), chunks.begin(), chunks.end());
        return b;
    };
    std::vector<std::uint8_t> list = pcm;
    list.insert(list.end(), {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0xFF, 'I', 'N', 'F', 'O'});
    std::ifstream avi(*dir_ / "motion.avi", std::ios::binary);
    std::vector<std::uint8_t> aviHead(2048);
    avi.read(reinterpret_cast<char*>(aviHead.data()), std::ssize(aviHead));
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    const struct {
        const char* name;
        std::vector<std::uint8_t> head;
        std::int64_t size;
    } rows[] = {
        {"fmt chunk alone.wav", riff(pcm), 16 * kGiB},
        {"riff header alone.wav", riff({}), 4 * kGiB},
        {"list of unknown size.wav", riff(list), 8 * kGiB},
        {"avi header alone.avi", aviHead, 4 * kGiB},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = *dir_ / row.name;
        if (!WriteSparse(path, row.head, row.size)) {
            fs::remove(path);
            GTEST_SKIP() << "the temporary folder cannot hold a sparse file of " << row.size;
        }
        auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        ASSERT_LT(file->StoredSize(), std::int64_t{1} << 20);
        const char* demuxer = DemuxerForHead(row.head.data(), row.head.size());
        EXPECT_TRUE(InChildWithinCpuSeconds(10, [&] {
            file->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(1));
            return !AvformatLengthMilliseconds(*file, path, demuxer ? demuxer : "wav");
        }));
        fs::remove(path);
    }
}

// Every reader, by hand or through libavformat, gives up once the deadline
// has passed: a file of each kind measures 0 at once (the MIDI reader read a
// 16 MB file for a minute on a slow mount with no deadline).
TEST_F(ProbeCorpus, EveryReaderGivesUpPastTheDeadline) {
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const auto future = std::chrono::steady_clock::now() + std::chrono::hours(1);
    std::size_t media = 0;
    for (const Case& c : *cases_) {
        SCOPED_TRACE(c.label + ": " + c.name);
        EXPECT_EQ(ProbeMediaLengthUntil(*dir_ / c.name, past).Raw(), 0);
        if (c.seconds != 0) {
            ++media;
            EXPECT_NEAR(ProbeMediaLengthUntil(*dir_ / c.name, future).ToDouble(), c.seconds,
                        c.tolerance + 0.0005);
        }
    }
    EXPECT_GE(media, 25u);
}

// A stream whose parser finds no frame in a long stretch keeps all of it in
// memory (FFmpeg's MP3 parser held 4 GB of a 20 GB file of zeros and read it
// for minutes). 65 MiB without a packet ends the reading: the frames after
// such a hole (sparse: nothing is written) are not counted, where they would
// double the length if the whole file were read.
TEST_F(ProbeCorpus, LongStretchWithoutPacketsEndsTheReading) {
    const fs::path source = *dir_ / "no header.mp3";
    const fs::path path = *dir_ / "frames, hole, frames.mp3";
    const auto size = static_cast<off_t>(fs::file_size(source));
    fs::copy_file(source, path);
    ASSERT_EQ(truncate(path.c_str(), size + (off_t{65} << 20)), 0);
    std::ifstream in(source, std::ios::binary);
    std::ofstream(path, std::ios::binary | std::ios::app) << in.rdbuf();
    const auto file = MediaFile::OpenRegular(path);
    ASSERT_TRUE(file);
    // Holes take no room on disk and earn no extra reading time.
    EXPECT_LT(file->StoredSize(), std::int64_t{4} << 20);
    EXPECT_EQ(file->Size(), 2 * size + (std::int64_t{65} << 20));
    // Within two frames of the source alone: the parser may hand over what it
    // held at the end as one more frame.
    EXPECT_NEAR(ProbeMediaLength(path).ToDouble(), ProbeMediaLength(source).ToDouble(), 0.053);
    fs::remove(path);
}

// An MP3 whose Xing/Info header counts more than the file holds: a download
// cut short (the header's byte count), or a count no file of that size could
// hold (2^32 - 1 frames in 1.7 kB, which libavformat takes for 3.5 years).
// What plays is measured instead.
TEST_F(ProbeCorpus, Mp3HeaderCountingMoreThanTheFileHolds) {
    const fs::path cut = *dir_ / "cut in half.mp3";
    std::ifstream in(*dir_ / "lame cbr.mp3", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(bytes.size() / 2);
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::ssize(bytes));
    // 64 kbit/s at 32 kHz: 3.125 s in all, about half of it kept.
    EXPECT_NEAR(ProbeMediaLength(cut).ToDouble(), 3.125 / 2, 0.08);

    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: frames of 417 bytes.
    std::vector<std::uint8_t> frame{0xFF, 0xFB, 0x90, 0x00};
    frame.resize(417);
    std::vector<std::uint8_t> lying = frame;
    const std::uint8_t info[] = {'I', 'n', 'f', 'o', 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(info), std::end(info), lying.begin() + 36);
    for (int i = 0; i < 3; ++i) {
        lying.insert(lying.end(), frame.begin(), frame.end());
    }
    const fs::path huge = *dir_ / "counts 2^32 frames.mp3";
    WriteBytes(huge, lying);
    EXPECT_LT(ProbeMediaLength(huge).ToDouble(), 0.2);
    fs::remove(cut);
    fs::remove(huge);
}

TEST_F(ProbeCorpus, ThreadsProbingAtOnceAgreeWithOneThread) {
    std::vector<std::int64_t> expected;
    for (const Case& c : *cases_) {
        expected.push_back(ProbeMediaLength(*dir_ / c.name).Raw());
    }
    constexpr int kThreads = 8;
    std::vector<std::vector<std::int64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Each thread starts at another file, so different formats overlap.
                for (std::size_t i = 0; i < cases_->size(); ++i) {
                    const std::size_t k = (i + static_cast<std::size_t>(t) * 5) % cases_->size();
                    seen[static_cast<std::size_t>(t)].push_back(
                        ProbeMediaLength(*dir_ / (*cases_)[k].name).Raw() - expected[k]);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& differences : seen) {
        for (const std::int64_t difference : differences) {
            ASSERT_EQ(difference, 0);
        }
    }
}

}  // namespace
}  // namespace kelvaron
