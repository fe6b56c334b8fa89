// Starts of the built program handing files to one another, as real
// processes on the offscreen platform, measured by a helper that logs which
// calculator asked it for which path: every file measured once, by one
// calculator, whatever the running one does (stopped, killed, busy), and the
// sender's exit telling whether it handed its files over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tools/run_program.h"

namespace kelvaron::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvaron::testing::ProgramResult;
using kelvaron::testing::ReadAll;
using kelvaron::testing::RunProgram;

// The helper: each path measures 1 s and is logged as "PID PATH", PID the
// calculator's; /m/big stands for a folder of 100,000 files, given out in
// batches over a few seconds.
constexpr char kHelper[] = R"(#!/bin/bash
exec 3>>"$0.log"
while IFS= read -r -d '' p; do
  if [ "$p" = /m/big ]; then
    for ((b = 0; b < 100; b++)); do
      for ((i = b * 1000; i < b * 1000 + 1000; i++)); do
        printf '%s /m/big/%d\n' "$PPID" "$i" >&3
        printf '1\t/m/big/%d\0' "$i"
      done
      sleep 0.05
    done
    printf '\0'
  else
    printf '%s %s\n' "$PPID" "$p" >&3
    printf '1\t%s\0\0' "$p"
  fi
done
)";

class HandOverProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() / ("kelvaron-ho-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
        ::setenv("XDG_CONFIG_HOME", scratch_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        runtime_ = scratch_ / "run";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        const fs::path helper = scratch_ / "helper";
        std::ofstream(helper) << kHelper;
        fs::permissions(helper, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("KELVARON_PROBE", helper.c_str(), 1);
        log_ = scratch_ / "helper.log";
    }
    void TearDown() override {
        for (const pid_t pid : started_) {
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("KELVARON_PROBE");
        fs::remove_all(scratch_);
    }
    // The calculator, left running; its output goes to scratch/NAME.
    pid_t Start(std::vector<std::string> args, const std::string& name = "started") {
        std::string program = KELVARON_PROGRAM;
        std::vector<char*> argv = {program.data()};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const std::string out = (scratch_ / name).string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        started_.push_back(pid);
        return pid;
    }
    ProgramResult Run(std::vector<std::string> args) {
        return RunProgram(KELVARON_PROGRAM, std::move(args), "/dev/null", scratch_);
    }
    // Who measured which path: the log read as PATH -> the PIDs that asked.
    std::multimap<std::string, pid_t> Measured() const {
        std::multimap<std::string, pid_t> measured;
        std::istringstream lines(ReadAll(log_));
        pid_t pid = 0;
        std::string path;
        while (lines >> pid >> path) {
            measured.emplace(path, pid);
        }
        return measured;
    }
    // Waits (up to 120 s) until the log holds count lines; true when it
    // holds that many, or at least that many when not exact.
    bool LogHasLines(std::size_t count, bool exact = true) {
        std::size_t lines = 0;
        for (int i = 0; i < 2400; ++i) {
            const std::string text = ReadAll(log_);
            lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            if (lines >= count) {
                return !exact || lines == count;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << lines << " lines, not " << count << ":\n" << ReadAll(log_);
        return false;
    }
    // Each path measured exactly once, by the calculator given.
    void ExpectMeasuredOnceBy(const std::map<std::string, pid_t>& expected) {
        const std::multimap<std::string, pid_t> measured = Measured();
        EXPECT_EQ(measured.size(), expected.size());
        for (const auto& [path, pid] : expected) {
            const auto [first, last] = measured.equal_range(path);
            ASSERT_EQ(std::distance(first, last), 1) << path;
            EXPECT_EQ(first->second, pid) << path;
        }
    }
    static int End(pid_t pid) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

    fs::path scratch_;
    fs::path runtime_;
    fs::path log_;
    std::vector<pid_t> started_;
};

TEST_F(HandOverProcessTest, ASecondStartHandsItsFilesOverAndExits) {
    const pid_t first = Start({"/m/a.wav", "/m/b.wav"});
    ASSERT_TRUE(LogHasLines(2));
    const ProgramResult second = Run({"/m/c.wav", "http://example.org/x.mp3", "--", "/m/--d.wav"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("kelvaron: http://example.org/x.mp3: "), std::string::npos)
        << second.err;
    ASSERT_TRUE(LogHasLines(4));
    ExpectMeasuredOnceBy(
        {{"/m/a.wav", first}, {"/m/b.wav", first}, {"/m/c.wav", first}, {"/m/--d.wav", first}});
    // A start without files opens a calculator of its own (here the build
    // that leaves once its window is shown).
    const ProgramResult plain = RunProgram(KELVARON_SHOWN_PROGRAM, {}, "/dev/null", scratch_);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "shown\n");
    EXPECT_EQ(End(first), 0);
    started_.clear();
    EXPECT_FALSE(fs::exists(runtime_ / "kelvaron-handover"));  // gone with its copy
}

TEST_F(HandOverProcessTest, APlainStartListensOnceItsWindowIsShown) {
    const pid_t plain = Start({});
    for (int i = 0; i < 400 && !fs::is_socket(runtime_ / "kelvaron-handover"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    const ProgramResult handed = Run({"/m/z.wav"});
    EXPECT_EQ(handed.status, 0) << handed.err;
    ASSERT_TRUE(LogHasLines(1));
    ExpectMeasuredOnceBy({{"/m/z.wav", plain}});
    EXPECT_EQ(End(plain), 0);
    started_.clear();
}

TEST_F(HandOverProcessTest, AStaleSocketOfAKilledCopyDoesNotStopAStart) {
    const pid_t crashed = Start({"/m/a.wav"});
    ASSERT_TRUE(LogHasLines(1));
    ::kill(crashed, SIGKILL);
    ::waitpid(crashed, nullptr, 0);
    started_.clear();
    ASSERT_TRUE(fs::is_socket(runtime_ / "kelvaron-handover"));
    const pid_t next = Start({"/m/b.wav"});  // starts its own calculator
    ASSERT_TRUE(LogHasLines(2));
    const ProgramResult handed = Run({"/m/c.wav"});  // and listens
    EXPECT_EQ(handed.status, 0) << handed.err;
    ASSERT_TRUE(LogHasLines(3));
    ExpectMeasuredOnceBy({{"/m/a.wav", crashed}, {"/m/b.wav", next}, {"/m/c.wav", next}});
    EXPECT_EQ(End(next), 0);
    started_.clear();
}

// A folder where the socket or its lock file goes: every start runs alone,
// and says so once (a start with files and a plain one alike).
TEST_F(HandOverProcessTest, AFolderAtTheSocketOrLockPathIsSaidOnce) {
    for (const char* name : {"kelvaron-handover", "kelvaron-handover.lock"}) {
        SCOPED_TRACE(name);
        fs::create_directory(runtime_ / name);
        const pid_t withFiles = Start({"/m/a.wav"}, "with-files");
        const pid_t plain = Start({}, "plain");
        for (const std::string output : {"with-files", "plain"}) {
            std::string text;
            for (int i = 0; i < 400 && text.find("kelvaron: ") == std::string::npos; ++i) {
                std::this_thread::sleep_for(50ms);
                text = ReadAll(scratch_ / output);
            }
            std::this_thread::sleep_for(200ms);
            text = ReadAll(scratch_ / output);
            std::size_t said = 0;
            for (std::size_t at = text.find("kelvaron: "); at != std::string::npos;
                 at = text.find("kelvaron: ", at + 1)) {
                ++said;
            }
            EXPECT_EQ(said, 1u) << output << ": " << text;
            EXPECT_NE(text.find(std::string("kelvaron: ") + (runtime_ / name).string()),
                      std::string::npos)
                << output << ": " << text;
        }
        EXPECT_EQ(End(withFiles), 0);
        EXPECT_EQ(End(plain), 0);
        started_.clear();
        fs::remove(runtime_ / name);
        fs::remove(log_);
    }
}

// Files given that are all refused open no calculator: status 2, the
// reasons on a terminal in the user's language, or, from the desktop (no
// terminal), in the running calculator's window.
TEST_F(HandOverProcessTest, EveryFileRefusedOpensNoCalculatorAndSaysWhy) {
    const pid_t first = Start({});
    for (int i = 0; i < 400 && !fs::is_socket(runtime_ / "kelvaron-handover"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string command = std::string(KELVARON_PROGRAM) + " http://example.org/a.mp3";
    const struct {
        const char* language;
        const char* said;
    } languages[] = {
        {"en", "kelvaron: http://example.org/a.mp3: Not a file on this computer"},
        {"ja", "kelvaron: http://example.org/a.mp3: このコンピューターのファイルではない"},
    };
    for (const auto& language : languages) {
        ::setenv("LANGUAGE", language.language, 1);
        // script(1) gives the start a terminal.
        const ProgramResult terminal =
            RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, "/dev/null", scratch_);
        EXPECT_EQ(terminal.status, 2) << terminal.out;
        EXPECT_NE(terminal.out.find(language.said), std::string::npos) << terminal.out;
    }
    ::unsetenv("LANGUAGE");
    const ProgramResult desktop = Run({"http://example.org/a.mp3", "ftp://example.org/b.mp3"});
    EXPECT_EQ(desktop.status, 2) << desktop.err;
    EXPECT_FALSE(fs::exists(log_));  // nothing measured anywhere
    EXPECT_EQ(End(first), 0);
    started_.clear();
}

// A calculator stopped (SIGSTOP) when a start hands it a file: the start
// gives up, measures the file in a window of its own and says so; the
// stopped one, continued, reads the frame left in its socket and does not
// measure it, since no confirmation follows it. A later start hands over to
// it again; killed while stopped, it leaves the next start to listen.
TEST_F(HandOverProcessTest, AStoppedCopyMeasuresNothingItsSenderGaveUpOn) {
    const pid_t first = Start({"/m/a.wav"});
    ASSERT_TRUE(LogHasLines(1));
    ::kill(first, SIGSTOP);
    const pid_t second = Start({"/m/b.wav"}, "second");
    ASSERT_TRUE(LogHasLines(2));  // measured by the second, after its wait
    EXPECT_TRUE(Running(second));
    EXPECT_NE(ReadAll(scratch_ / "second").find("ここで測ります"), std::string::npos);
    ::kill(first, SIGCONT);
    // The first, continued, serves the next start; by then it has read the
    // stale frame before it.
    const ProgramResult third = Run({"/m/c.wav"});
    EXPECT_EQ(third.status, 0) << third.err;
    ASSERT_TRUE(LogHasLines(3));
    ExpectMeasuredOnceBy({{"/m/a.wav", first}, {"/m/b.wav", second}, {"/m/c.wav", first}});

    ::kill(first, SIGSTOP);
    const pid_t fourth = Start({"/m/d.wav"}, "fourth");
    ASSERT_TRUE(LogHasLines(4));
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    // Nobody listens now (the second and fourth run alone): the next start
    // listens itself, and the one after hands over to it.
    const pid_t fifth = Start({"/m/e.wav"}, "fifth");
    ASSERT_TRUE(LogHasLines(5));
    const ProgramResult sixth = Run({"/m/f.wav"});
    EXPECT_EQ(sixth.status, 0) << sixth.err;
    ASSERT_TRUE(LogHasLines(6));
    ExpectMeasuredOnceBy({{"/m/a.wav", first},
                          {"/m/b.wav", second},
                          {"/m/c.wav", first},
                          {"/m/d.wav", fourth},
                          {"/m/e.wav", fifth},
                          {"/m/f.wav", fifth}});
    for (const pid_t pid : {second, fourth, fifth}) {
        EXPECT_EQ(End(pid), 0);
    }
    started_.clear();
}

// 600 starts, 24 at a time, each handing one file to a calculator that
// measures a drop of 100,000 files meanwhile: every start exits 0 within its
// time (a start that kept its file would open a calculator and be ended by
// timeout(1) with 124), and every file is measured once, by that calculator.
TEST_F(HandOverProcessTest, SixHundredHandOversDuringALongDropAreAllMeasuredThere) {
    constexpr int kSenders = 600;
    constexpr int kAtOnce = 24;
    const pid_t first = Start({"/m/big"});
    ASSERT_TRUE(LogHasLines(1, false));  // the drop is under way
    std::vector<int> status(kSenders, -1);
    for (int batch = 0; batch < kSenders; batch += kAtOnce) {
        std::vector<pid_t> pids;
        for (int i = batch; i < batch + kAtOnce; ++i) {
            std::string timeout = "timeout";
            std::string limit = "60";
            std::string program = KELVARON_PROGRAM;
            std::string file = "/m/h" + std::to_string(i) + ".wav";
            char* argv[] = {timeout.data(), limit.data(), program.data(), file.data(), nullptr};
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            EXPECT_EQ(posix_spawnp(&pid, "timeout", &files, nullptr, argv, environ), 0);
            posix_spawn_file_actions_destroy(&files);
            pids.push_back(pid);
        }
        for (std::size_t i = 0; i < pids.size(); ++i) {
            int wstatus = 0;
            ::waitpid(pids[i], &wstatus, 0);
            status[static_cast<std::size_t>(batch) + i] =
                WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        }
    }
    EXPECT_EQ(std::count(status.begin(), status.end(), 0), kSenders);
    ASSERT_TRUE(LogHasLines(100'000 + kSenders));
    std::map<std::string, pid_t> expected;
    for (int i = 0; i < 100'000; ++i) {
        expected.emplace("/m/big/" + std::to_string(i), first);
    }
    for (int i = 0; i < kSenders; ++i) {
        expected.emplace("/m/h" + std::to_string(i) + ".wav", first);
    }
    ExpectMeasuredOnceBy(expected);
    EXPECT_EQ(End(first), 0);
    started_.clear();
}

}  // namespace
}  // namespace kelvaron::app
