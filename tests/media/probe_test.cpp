// ProbeMediaLength over a generated corpus with known lengths, the files that
// must measure 0 (and must not hang), and several threads probing at once.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_fixtures.h"
#include "media/avformat/media_avformat.h"
#include "media/formats/midi/midi_length.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

struct Case {
    std::string name;  // raw bytes
    double seconds = 0;
    double tolerance = 0;
    std::string label;
};

// The reader's length alone, or nothing when it cannot read the bytes.
std::optional<std::int64_t> MidiLengthMilliseconds(std::span<const std::uint8_t> bytes) {
    const auto timing = ReadMidiTiming(bytes);
    return timing ? std::optional(timing->milliseconds) : std::nullopt;
}

// A Windows CD track file: RIFF "CDDA", "fmt " of 24 bytes, track, first sector
// and length in sectors (75 a second), then both as minute:second:frame.
std::vector<std::uint8_t> CdaBytes(std::uint16_t track, std::uint32_t first,
                                   std::uint32_t sectors) {
    std::vector<std::uint8_t> b;
    const auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<std::uint8_t>(t[i]));
        }
    };
    const auto msf = [&](std::uint32_t s) {
        b.push_back(static_cast<std::uint8_t>(s % 75));
        b.push_back(static_cast<std::uint8_t>(s / 75 % 60));
        b.push_back(static_cast<std::uint8_t>(s / 75 / 60));
        b.push_back(0);
    };
    tag("RIFF");
    u32(36);
    tag("CDDA");
    tag("fmt ");
    u32(24);
    u16(1);
    u16(track);
    u32(0x12345678);
    u32(first);
    u32(sectors);
    msf(first + 150);
    msf(sectors);
    return b;
}

// Runs body in a child process that may use cpuSeconds of processor time and
// is killed past them; whether it ended in time and body returned true.
bool InChildWithinCpuSeconds(rlim_t cpuSeconds, const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{cpuSeconds, cpuSeconds};
        setrlimit(RLIMIT_CPU, &limit);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A sparse file: head, then holes up to size. False when the folder's file
// system cannot hold it.
bool WriteSparse(const fs::path& path, const std::vector<std::uint8_t>& head, std::int64_t size) {
    WriteBytes(path, head);
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// The offset of the first occurrence of what in bytes; the test fails without one.
std::size_t Find(const std::vector<std::uint8_t>& bytes, std::string_view what) {
    const auto at =
        std::search(bytes.begin(), bytes.end(), what.begin(), what.end(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    EXPECT_NE(at, bytes.end()) << "no " << what;
    return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin());
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void PutBytes(std::vector<std::uint8_t>& bytes, std::size_t at, std::vector<std::uint8_t> value) {
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

class ProbeCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-probe-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
        const std::string command =
            std::string("bash '") + KELVARON_MAKE_FIXTURES + "' '" + dir_->string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        std::ifstream tsv(*dir_ / "expected.tsv", std::ios::binary);
        cases_ = new std::vector<Case>;
        for (std::string line; std::getline(tsv, line);) {
            std::istringstream fields(line);
            Case c;
            std::string seconds, tolerance;
            std::getline(fields, c.name, '\t');
            std::getline(fields, seconds, '\t');
            std::getline(fields, tolerance, '\t');
            std::getline(fields, c.label);
            c.seconds = std::stod(seconds);
            c.tolerance = std::stod(tolerance);
            cases_->push_back(c);
        }
        AddSpecialFiles();
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
        delete cases_;
    }

    // Files the generator does not make: links, a FIFO, a socket, a folder,
    // CD track files, each with what it must measure.
    static void AddSpecialFiles() {
        const fs::path& d = *dir_;
        const auto add = [](std::string name, double seconds, double tolerance, std::string label) {
            cases_->push_back({std::move(name), seconds, tolerance, std::move(label)});
        };
        fs::create_symlink("plain tone.wav", d / "link to tone");
        add("link to tone", 2.335601, 0.001, "link to a wav file");
        fs::create_symlink("no such file.wav", d / "dangling.wav");
        add("dangling.wav", 0, 0, "dangling link");
        fs::create_symlink("loop b.mp3", d / "loop a.mp3");
        fs::create_symlink("loop a.mp3", d / "loop b.mp3");
        add("loop a.mp3", 0, 0, "link loop");
        ASSERT_EQ(mkfifo((d / "pipe.wav").c_str(), 0600), 0);
        add("pipe.wav", 0, 0, "fifo");
        fs::create_directory(d / "folder.mp3");
        add("folder.mp3", 0, 0, "folder");
        const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (d / "socket.ogg").string();
        if (sock >= 0 && socketPath.size() < sizeof(address.sun_path)) {
            socketPath.copy(address.sun_path, socketPath.size());
            if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                add("socket.ogg", 0, 0, "socket");
            }
        }
        if (sock >= 0) {
            close(sock);
        }
        // 13,000 sectors of 1/75 s: 173.333 s.
        WriteBytes(d / "Track01.cda", CdaBytes(1, 0, 13000));
        add("Track01.cda", 173.333, 0.0005, "cda");
        WriteBytes(d / "TRACK12.CDA", CdaBytes(12, 99000, 75 * 60 * 4 + 1));
        add("TRACK12.CDA", 240.013, 0.0005, "cda (upper-case name)");
        auto cut = CdaBytes(2, 0, 7500);
        cut.resize(30);
        WriteBytes(d / "Track02.cda", cut);
        add("Track02.cda", 0, 0, "cda without a readable header");
        fs::copy_file(d / "plain tone.wav", d / "Track03.cda");
        add("Track03.cda", 0, 0, "cda holding wav audio");
    }

    static fs::path* dir_;
    static std::vector<Case>* cases_;
};

fs::path* ProbeCorpus::dir_ = nullptr;
std::vector<Case>* ProbeCorpus::cases_ = nullptr;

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

// Damaged copies of the fixtures, each with one field as a corrupt file has
// it. A length is believed only when the file's bytes can hold it: otherwise
// the packets are read (the true length), or nothing sound is left (0). Each
// measured days to millions of years.
TEST_F(ProbeCorpus, DamagedHeadersMeasureWhatTheBytesHold) {
    const fs::path& d = *dir_;
    const auto patched = [&](const char* fixture,
                             const std::function<void(std::vector<std::uint8_t>&)>& damage) {
        std::vector<std::uint8_t> bytes = ReadBytes(d / fixture);
        damage(bytes);
        return bytes;
    };
    const auto cda = [](std::uint32_t sectors, std::uint32_t msfSectors) {
        auto bytes = CdaBytes(1, 0, msfSectors);
        PutLe32(bytes, 32, sectors);
        return bytes;
    };
    const std::string fileProperties(
        "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
    const std::vector<std::uint8_t> ones(8, 0xFF);
    // A 3-second song whose note lasts 2^28 - 1 ticks: 77 hours.
    const std::vector<std::uint8_t> midi{'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,
                                         0,    1,    0x01, 0xE0, 'M',  'T',  'r',  'k',  0,    0,
                                         0,    15,   0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F,
                                         0x80, 0x3C, 0,    0x00, 0xFF, 0x2F, 0x00};
    std::vector<std::uint8_t> headersOnly;
    for (int i = 0; i < 4000; ++i) {  // ADTS headers of 7-byte frames: no raw data block
        headersOnly.insert(headersOnly.end(), {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC});
    }
    const struct {
        const char* what;
        const char* name;
        std::vector<std::uint8_t> bytes;
        double seconds;
        double tolerance;
    } rows[] = {
        {"asf play and send durations of all ones", "damaged.wma",
         patched("windows media.wma",
                 [&](auto& b) {
                     const std::size_t at = Find(b, fileProperties) + 64;
                     PutBytes(b, at, ones);
                     PutBytes(b, at + 8, ones);
                 }),
         2.721088, 0.093},
        {"avi frame counts of 2^32 - 1", "damaged.avi",
         patched("motion.avi",
                 [](auto& b) {
                     PutLe32(b, Find(b, "avih") + 8 + 16, 0xFFFFFFFF);
                     PutLe32(b, Find(b, "strh") + 8 + 32, 0xFFFFFFFF);
                 }),
         2.5, 0.05},
        {"avi frame rate of one frame in 100 s", "slow.avi",
         patched("motion.avi",
                 [](auto& b) {
                     const std::size_t strh = Find(b, "strh") + 8;
                     PutLe32(b, strh + 20, 1000);  // scale over rate: 1000 / 10
                 }),
         0, 0},
        {"flac streaminfo block of 144 bytes", "long block.flac",
         patched("what?.flac", [](auto& b) { b.at(7) = 144; }), 0, 0},
        {"flac total of 2^36 - 1 samples", "total.flac",
         patched("what?.flac",
                 [](auto& b) {
                     b.at(8 + 13) |= 0x0F;
                     PutBytes(b, 8 + 14, {0xFF, 0xFF, 0xFF, 0xFF});
                 }),
         2.799478, 0.05},
        {"flac sample rate of 1 Hz", "slow.flac",
         patched("what?.flac",
                 [](auto& b) {
                     PutBytes(b, 8 + 10,
                              {0x00, 0x00, static_cast<std::uint8_t>(0x10 | (b[8 + 12] & 0x0F))});
                 }),
         0, 0},
        // Half a second that measured 5,512.5 s: libavformat took the rate
        // the hand reader refused for the time base.
        {"flac sample rate of 4 Hz (two bytes zeroed)", "4 hz.flac",
         patched("noise quad.flac",
                 [](auto& b) {
                     PutBytes(b, 8 + 10, {0x00, 0x00});
                 }),
         0, 0},
        // A total of 3,804 s that the largest block (65535) could just fit
        // in the bytes; the frames tell the truth.
        {"flac total of 10 x 2^24 samples in blocks of 65535", "thin total.flac",
         patched("what?.flac",
                 [](auto& b) {
                     PutBytes(b, 8 + 2, {0xFF, 0xFF});
                     b.at(8 + 13) &= 0xF0;
                     PutBytes(b, 8 + 14, {0x0A, 0x00, 0x00, 0x00});
                 }),
         2.799478, 0.05},
        {"wavpack total of 10 x 2^24 samples", "total.wv",
         patched("noise.wv", [](auto& b) { b.at(15) = 10; }), 0.5, 0.05},
        {"caf of 2^14 frames a packet of pcm", "frames.caf",
         patched("noise.caf", [](auto& b) { b.at(Find(b, "desc") + 32 + 2) = 0x40; }), 0, 0},
        {"wav sample rate of 1 Hz", "slow.wav",
         patched("plain tone.wav", [](auto& b) { PutLe32(b, Find(b, "fmt ") + 12, 1); }), 0, 0},
        {"aiff sample rate of 2 Hz", "slow.aiff",
         patched("#hash.aiff",
                 [](auto& b) {
                     PutBytes(b, Find(b, "COMM") + 16, {0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0});
                 }),
         0, 0},
        {"aiff count of 2^31 - 1 sample frames", "count.aiff",
         patched("#hash.aiff",
                 [](auto& b) {
                     PutBytes(b, Find(b, "COMM") + 10, {0x7F, 0xFF, 0xFF, 0xFF});
                 }),
         2.267574, 0.05},
        {"flv tag whose timestamp jumps 24 days ahead", "damaged.flv",
         patched("flash video.flv",
                 [](auto& b) {
                     // The header, then tags of 11 bytes and their data, each
                     // followed by its size; the timestamp is 3 bytes and a
                     // fourth, the highest, 4 bytes into a tag.
                     std::size_t tag = 9 + 4;
                     for (int i = 0; i < 20; ++i) {
                         const std::size_t size = std::size_t{b.at(tag + 1)} << 16 |
                                                  std::size_t{b.at(tag + 2)} << 8 | b.at(tag + 3);
                         tag += 11 + size + 4;
                     }
                     PutBytes(b, tag + 4, {0xFF, 0xFF, 0xFF, 0x7F});
                 }),
         2.4, 0.05},
        {"midi note of 2^28 - 1 ticks", "long note.mid", midi, 0, 0},
        {"adts frames of headers alone", "headers.aac", headersOnly, 0, 0},
        {"cda of 2^32 - 1 sectors", "Track04.cda", cda(0xFFFFFFFF, 13000), 0, 0},
        {"cda whose two lengths disagree", "Track05.cda", cda(14000, 13000), 0, 0},
        {"cda longer than a disc holds", "Track06.cda", cda(100 * 60 * 75 + 1, 100 * 60 * 75 + 1),
         0, 0},
        {"cda of 99 minutes", "Track07.cda", cda(99 * 60 * 75, 99 * 60 * 75), 5940, 0.0005},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WriteBytes(d / row.name, row.bytes);
        const Fixed4 length = ProbeMediaLength(d / row.name);
        if (row.seconds == 0) {
            EXPECT_EQ(length.Raw(), 0) << length.ToDouble();
        } else {
            EXPECT_NEAR(length.ToDouble(), row.seconds, row.tolerance + 0.0005);
        }
        fs::remove(d / row.name);
    }
    // The reader itself still tells the length: it is the probe that refuses it.
    EXPECT_EQ(MidiLengthMilliseconds(midi), std::int64_t{268435455} * 1000 / 960 + 1);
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

// MPEG transport streams as ffmpeg's muxer writes them (camcorder and
// broadcast recordings are such streams): H.264 at 24 fps and AAC at 48 kHz,
// several AAC frames to a PES packet, only the first with a timestamp and
// none with a duration. Measured from their packets within two frames; the
// audio's last frame, padded, ends 21 ms after the video.
TEST(TransportStream, MeasuredFromPacketsWithinTwoFrames) {
    std::string pattern = (fs::temp_directory_path() / "kelvaron-ts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    for (const double seconds : {0.5, 3.0, 600.0}) {
        SCOPED_TRACE(seconds);
        const fs::path path = dir / (std::to_string(seconds) + ".ts");
        const std::string command =
            "ff -f lavfi -i color=size=32x32:rate=24 "
            "-f lavfi -i anullsrc=r=48000:cl=mono -t " +
            std::to_string(seconds) +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts '" +
            path.string() + "'";
        ASSERT_EQ(std::system(testing::BashLine(command).c_str()), 0) << command;
        EXPECT_NEAR(ProbeMediaLength(path).ToDouble(), seconds, 0.05);
    }
    fs::remove_all(dir);
}

// A WAV file beyond 4 GiB (sparse: nothing is written) whose 32-bit data size
// has wrapped; at 1000 one-byte samples a second its length, some 4.3 million
// seconds, is also beyond a 32-bit count of milliseconds.
TEST(WavLength, BeyondFourGibibytes) {
    std::string pattern = (fs::temp_directory_path() / "kelvaron-wav-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path path = fs::path(pattern) / "huge.wav";
    constexpr std::int64_t kData = (std::int64_t{1} << 32) + 1'234'567;
    std::vector<std::uint8_t> header{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',
                                     'V', 'E', 'f', 'm', 't',  ' ',  16,   0,    0,    0,
                                     1,   0,   1,   0,   0xE8, 0x03, 0,    0,    0xE8, 0x03,
                                     0,   0,   1,   0,   8,    0,    'd',  'a',  't',  'a'};
    for (int shift = 0; shift < 32; shift += 8) {
        header.push_back(static_cast<std::uint8_t>(kData >> shift));  // wraps: the low 32 bits
    }
    WriteBytes(path, header);
    const bool sized = truncate(path.c_str(), static_cast<off_t>(header.size()) + kData) == 0;
    if (sized) {
        EXPECT_EQ(ProbeMediaLength(path).Raw(), kData * 10);  // kData ms
    }
    fs::remove_all(pattern);
    if (!sized) {
        GTEST_SKIP() << "the temporary folder cannot hold a sparse file of 4 GiB";
    }
}

// MIDI files beyond the generated two: time codes, running status, and
// malformed files that must give nothing rather than a made-up length.
TEST(MidiLength, TableOfFiles) {
    const auto file = [](std::uint16_t format, std::uint16_t division,
                         std::vector<std::vector<std::uint8_t>> tracks) {
        std::vector<std::uint8_t> b{'M', 'T', 'h', 'd', 0, 0, 0, 6};
        const auto be16 = [&](std::uint32_t v) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        };
        be16(format);
        be16(static_cast<std::uint16_t>(tracks.size()));
        be16(division);
        for (const auto& t : tracks) {
            b.insert(b.end(), {'M', 'T', 'r', 'k'});
            be16(0);
            be16(static_cast<std::uint32_t>(t.size()));
            b.insert(b.end(), t.begin(), t.end());
        }
        return b;
    };
    const std::vector<std::uint8_t> eot{0x00, 0xFF, 0x2F, 0x00};
    // A tempo of 2^24 - 1 us a quarter at 1 tick a quarter, then 2,100 events
    // of the longest delta time (2^28 - 1 ticks): 563,714,455,500 ticks, whose
    // microseconds (9.46e18) are beyond 64 bits while the length in
    // milliseconds is not.
    std::vector<std::uint8_t> slow{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 2100; ++i) {
        slow.insert(slow.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    }
    slow.insert(slow.end(), eot.begin(), eot.end());
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> ms;
    };
    const std::vector<Row> rows{
        // No tempo event: 120 bpm. 3 quarters of 480 ticks (0x8B 0x20 = 1440).
        {"default tempo",
         file(0, 480, {{0x00, 0x90, 0x3C, 0x40, 0x8B, 0x20, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}),
         1500},
        // 25 fps, 40 ticks a frame: 1000 ticks a second; 2500 ticks (0x93 0x44).
        {"smpte 25 fps", file(0, 0xE728, {{0x93, 0x44, 0xFF, 0x2F, 0x00}}), 2500},
        // 29.97 fps, 100 ticks a frame; 30000 ticks (0x81 0xEA 0x30): 300 frames, 10.01 s.
        {"smpte 29.97 fps", file(0, 0xE364, {{0x81, 0xEA, 0x30, 0xFF, 0x2F, 0x00}}), 10010},
        // A tempo of 1 us a quarter over 1 tick at 3 ticks a quarter: rounds to 0.
        {"sub-millisecond",
         file(0, 3, {{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01, 0x01, 0xFF, 0x2F, 0x00}}), 0},
        // Sysex and a text event between notes do not end the track.
        {"sysex and meta",
         file(1, 96,
              {eot,
               {0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x60, 0xFF, 0x01, 0x01, 'x', 0x60, 0x90, 0x3C, 0x40,
                0x00, 0xFF, 0x2F, 0x00}}),
         1000},
        {"type 2", file(2, 96, {eot}), std::nullopt},
        {"no tracks", file(0, 96, {}), std::nullopt},
        {"data byte without status", file(0, 96, {{0x00, 0x3C, 0x40}}), std::nullopt},
        {"event cut short", file(0, 96, {{0x00, 0xFF, 0x51, 0x09, 0x00}}), std::nullopt},
        {"five-byte length", file(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00}}),
         std::nullopt},
        {"header only", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, std::nullopt},
        {"longest delta times at the slowest tempo", file(0, 1, {slow}), 9457558618531433},
        // A RIFF wrapper whose last chunk is odd-sized with no pad byte after it.
        {"rmid ending in an odd chunk",
         {'R', 'I', 'F', 'F', 13, 0, 0, 0, 'R', 'M', 'I', 'D', 'j', 'u', 'n', 'k', 1, 0, 0, 0, 'x'},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MidiLengthMilliseconds(row.bytes), row.ms);
    }
}

}  // namespace
}  // namespace kelvaron
