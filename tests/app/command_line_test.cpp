// The command line of the built `kelvaron`, run as a process.
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../tools/run_program.h"
#include "app/command_line.h"
#include "silent_x_display.h"

namespace kelvaron::app {
namespace {

namespace fs = std::filesystem;
using kelvaron::testing::ProgramResult;
using kelvaron::testing::RunProgram;

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() / ("kelvaron-cli-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
        // Never the user's settings, whatever the program gets to.
        ::setenv("XDG_CONFIG_HOME", scratch_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(scratch_); }
    ProgramResult Run(std::vector<std::string> args) {
        return RunProgram(KELVARON_PROGRAM, std::move(args), "/dev/null", scratch_);
    }
    fs::path scratch_;
};

TEST_F(CommandLineTest, HelpAndVersionAnswerWithoutADisplay) {
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const ProgramResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    const ProgramResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelvaron " KELVARON_VERSION "\n");
}

TEST_F(CommandLineTest, NoDisplayIsSaidInOneLine) {
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const ProgramResult result = Run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kelvaron: no graphical display found (DISPLAY / WAYLAND_DISPLAY not set)\n");
}

// A display that is set but cannot be reached: one line and status 1, not
// Qt's plugin messages and an abort. A platform the user chose is still Qt's.
TEST_F(CommandLineTest, AnUnreachableDisplayIsSaidInOneLine) {
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("DISPLAY", ":987", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("WAYLAND_SOCKET");
    const ProgramResult x11 = Run({});
    EXPECT_EQ(x11.status, 1);
    EXPECT_EQ(x11.err, "kelvaron: cannot connect to X display :987\n");
    const std::string socket = (scratch_ / "wayland-987").string();
    ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    const ProgramResult both = Run({});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err,
              "kelvaron: cannot connect to X display :987 nor to Wayland display " + socket + "\n");
    ::unsetenv("DISPLAY");
    const ProgramResult wayland = Run({});
    EXPECT_EQ(wayland.status, 1);
    EXPECT_EQ(wayland.err, "kelvaron: cannot connect to Wayland display " + socket + "\n");

    ::setenv("DISPLAY", ":987", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const ProgramResult chosen = RunProgram(KELVARON_SHOWN_PROGRAM, {}, "/dev/null", scratch_);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(chosen.out, "shown\n");
    ::unsetenv("QT_QPA_PLATFORM");
    const ProgramResult argument =
        RunProgram(KELVARON_SHOWN_PROGRAM, {"-platform", "offscreen"}, "/dev/null", scratch_);
    EXPECT_EQ(argument.status, 0);
    EXPECT_EQ(argument.out, "shown\n");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

// An X server that accepts and never answers (stopped, or a socket nobody
// serves): given up on after a few seconds, with the line and status 1
// (run under timeout(1), which would end a start that hangs with 124).
TEST_F(CommandLineTest, ASilentDisplayIsSaidInOneLineAndNotWaitedForEver) {
    const SilentXDisplay silent;
    ASSERT_FALSE(silent.Display().empty());
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("DISPLAY", silent.Display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("WAYLAND_SOCKET");
    const ProgramResult x11 =
        RunProgram("/usr/bin/timeout", {"20", KELVARON_PROGRAM, "a.wav"}, "/dev/null", scratch_);
    EXPECT_EQ(x11.status, 1);
    EXPECT_EQ(x11.err, "kelvaron: cannot connect to X display " + silent.Display() + "\n");
    ::unsetenv("DISPLAY");
}

TEST_F(CommandLineTest, AnUnknownOptionIsAUsageError) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* arg : {"--bogus", "-x"}) {
        const ProgramResult result = Run({arg});
        EXPECT_EQ(result.status, 2) << arg;
        EXPECT_NE(result.err.find("Usage:"), std::string::npos) << arg;
    }
    // Qt's own options are Qt's: the window starts, here in the build of the
    // program that leaves once it is shown.
    const ProgramResult styled =
        RunProgram(KELVARON_SHOWN_PROGRAM, {"-style", "fusion"}, "/dev/null", scratch_);
    EXPECT_EQ(styled.status, 0);
    EXPECT_EQ(styled.out, "shown\n");
}

TEST(FilesOfArguments, PathsAndFileUrlsBecomeTheLinesOfADropAndOthersAreRefused) {
    const struct {
        std::string arg;
        const char* line;  // nullptr: refused
    } cases[] = {
        {"a.wav", "file:///work/a.wav"},
        {"./sub/../b c.wav", "file:///work/sub/../b%20c.wav"},  // ".." kept: links
        {"Music/", "file:///work/Music"},
        {"/abs/-x.mp3", "file:///abs/-x.mp3"},
        {"-", "file:///work/-"},
        {"\xE9t\xE9.wav", "file:///work/%E9t%E9.wav"},  // bytes, not UTF-8
        {"100%#?.wav", "file:///work/100%25%23%3F.wav"},
        {"file:///m/%E9t%E9.wav", "file:///m/%E9t%E9.wav"},
        {"FILE://localhost/m/a%20b.wav", "file://localhost/m/a%20b.wav"},
        {"file:///m/a b.wav", "file:///m/a%20b.wav"},
        {"http://example.org/a.mp3", nullptr},
        {"smb://server/share/a.mp3", nullptr},
        {"file://otherhost/a.mp3", nullptr},
        {"file:relative.wav", nullptr},
        {"file:///a%00b.wav", nullptr},
        {"file:///a\nfile:///etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const CommandLineFiles files = FilesOfArguments({c.arg}, "/work");
        if (c.line == nullptr) {
            EXPECT_TRUE(files.uriList.isEmpty()) << c.arg << " gave " << files.uriList.data();
            ASSERT_EQ(files.refused.size(), 1) << c.arg;
            EXPECT_TRUE(files.refused.front().contains(QString::fromLocal8Bit(c.arg) + u':'));
        } else {
            EXPECT_EQ(files.uriList, QByteArray(c.line) + "\r\n") << c.arg;
            EXPECT_TRUE(files.refused.isEmpty()) << c.arg;
        }
    }
    // A name that looks like a URL but is a file here is that file; the order
    // of the arguments is kept, refused ones left out.
    const fs::path here =
        fs::temp_directory_path() / ("kelvaron-args-" + std::to_string(::getpid()));
    fs::create_directories(here);
    std::ofstream(here / "ab:c.wav").put('x');
    const CommandLineFiles files = FilesOfArguments({"ab:c.wav", "http://x/y", "z.wav"}, here);
    EXPECT_EQ(files.uriList.toStdString(),
              "file://" + here.string() + "/ab%3Ac.wav\r\nfile://" + here.string() + "/z.wav\r\n");
    EXPECT_EQ(files.refused.size(), 1);
    // Without a working folder a relative path cannot be placed.
    EXPECT_EQ(FilesOfArguments({"a.wav"}, {}).refused.size(), 1);
    fs::remove_all(here);
}

}  // namespace
}  // namespace kelvaron::app
