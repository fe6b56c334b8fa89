// The corpus the probe's tests measure: files generated with known lengths
// (tests/media/make-fixtures, its expected.tsv), and links, a FIFO, a socket,
// a folder and CD track files beside them; and the helpers of its tests.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace kelvaron::probe_corpus {

namespace fs = std::filesystem;
using namespace test_bytes;

struct Case {
    std::string name;  // raw bytes
    double seconds = 0;
    double tolerance = 0;
    std::string label;
};

// A Windows CD track file: RIFF "CDDA", "fmt " of 24 bytes, track, first sector
// and length in sectors (75 a second), then both as minute:second:frame.
inline std::vector<std::uint8_t> CdaBytes(std::uint16_t track, std::uint32_t first,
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
inline bool InChildWithinCpuSeconds(rlim_t cpuSeconds, const std::function<bool()>& body) {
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
inline bool WriteSparse(const fs::path& path, const std::vector<std::uint8_t>& head,
                        std::int64_t size) {
    WriteBytes(path, head);
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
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

    static inline fs::path* dir_ = nullptr;
    static inline std::vector<Case>* cases_ = nullptr;
};

}  // namespace kelvaron::probe_corpus
