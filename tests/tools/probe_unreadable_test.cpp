// kelvaron-probe on paths that cannot be read: told as du tells them, one
// line each on standard error with the system's reason, the line still
// printed with 0, exit status 1. A file that is read and is not media stays a
// silent 0; machine mode is unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;

using Result = kelvaron::testing::ProgramResult;

class KelvaronProbeUnreadable : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvaron-probe-unreadable-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Open to the other user below.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Wav(const std::string& name, std::uint32_t milliseconds) {
        return kelvaron::testing::WriteWav(dir_ / name, milliseconds);
    }

    // kelvaron-probe as a user who may not read what root made unreadable:
    // root reads every file whatever its mode.
    Result RunLines(std::vector<std::string> args) {
        if (::geteuid() != 0) {
            return kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM, std::move(args),
                                                 "/dev/null", dir_);
        }
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                   KELVARON_PROBE_PROGRAM});
        return kelvaron::testing::RunProgram("/usr/bin/setpriv", std::move(args), "/dev/null",
                                             dir_);
    }

    fs::path dir_;
};

TEST_F(KelvaronProbeUnreadable, EachIsToldOnStandardErrorCountsZeroAndTheStatusIsOne) {
    const std::string first = Wav("first.wav", 1500);
    const std::string missing = (dir_ / "missing.wav").native();
    const std::string locked = Wav("locked.wav", 2000);
    fs::permissions(locked, fs::perms::none);
    const std::string dangling = (dir_ / "dangling.wav").native();
    fs::create_symlink(dir_ / "gone.wav", dangling);
    const std::string loop = (dir_ / "loop.wav").native();
    fs::create_symlink(loop, loop);
    const std::string text = (dir_ / "notes.txt").native();
    std::ofstream(text) << "not media\n";
    const std::string fifo = (dir_ / "pipe").native();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string last = Wav("last.wav", 250);

    for (const char* jobs : {"1", "4"}) {
        const Result r =
            RunLines({"--jobs", jobs, first, missing, locked, dangling, loop, text, fifo, last});
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.out, "1.5000\t" + first + "\n0.0000\t" + missing + "\n0.0000\t" + locked +
                             "\n0.0000\t" + dangling + "\n0.0000\t" + loop + "\n0.0000\t" + text +
                             "\n0.0000\t" + fifo + "\n0.2500\t" + last +
                             "\ntotal\t1.7500\t00:00:01.75\n")
            << jobs;
        // Not media (a text file, a FIFO, which is never opened): no word.
        EXPECT_EQ(r.err, "kelvaron-probe: cannot read '" + missing +
                             "': No such file or directory\n"
                             "kelvaron-probe: cannot read '" +
                             locked +
                             "': Permission denied\n"
                             "kelvaron-probe: cannot read '" +
                             dangling +
                             "': No such file or directory\n"
                             "kelvaron-probe: cannot read '" +
                             loop + "': Too many levels of symbolic links\n")
            << jobs;
    }
    // Everything read: status 0 and nothing on standard error.
    const Result fine = RunLines({first, text});
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.err, "");
}

// A folder that cannot be listed, given or met in a walk, is told as du
// tells it; an empty folder is read and counts 0 without a word.
TEST_F(KelvaronProbeUnreadable, AFolderThatCannotBeListedIsTold) {
    const std::string album = (dir_ / "album").native();
    const std::string tone = Wav("album/1 tone.wav", 500);
    const std::string shut = (dir_ / "album" / "2 shut").native();
    Wav("album/2 shut/inside.wav", 700);
    const std::string empty = (dir_ / "album" / "3 empty").native();
    fs::create_directory(empty);
    fs::permissions(shut, fs::perms::none);
    const std::string alone = (dir_ / "alone").native();
    fs::create_directory(alone);
    Wav("alone/x.wav", 100);
    fs::permissions(alone, fs::perms::none);

    const Result r = RunLines({album, alone});
    fs::permissions(shut, fs::perms::owner_all);
    fs::permissions(alone, fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0.5000\t" + tone + "\n0.0000\t" + shut + "\n0.0000\t" + empty + "\n0.0000\t" +
                         alone + "\ntotal\t0.5000\t00:00:00.5\n");
    EXPECT_EQ(r.err, "kelvaron-probe: cannot read '" + shut +
                         "': Permission denied\n"
                         "kelvaron-probe: cannot read '" +
                         alone + "': Permission denied\n");
}

// Machine mode, the window's helper, records such a path as 0 as before and
// says nothing.
TEST_F(KelvaronProbeUnreadable, MachineModeRecordsZeroAndSaysNothing) {
    const std::string missing = (dir_ / "missing.wav").native();
    const fs::path in = dir_ / "stdin";
    std::ofstream(in, std::ios::binary) << missing << '\0';
    const Result r = kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM, {"-0"}, in, dir_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0.0000\t" + missing + std::string("\0\0", 2));
}

}  // namespace
