// The command line of the built `kelvaron`, run as a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../tools/run_program.h"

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

TEST_F(CommandLineTest, AnUnknownOptionOrAnArgumentIsAUsageError) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* arg : {"--bogus", "-x", "song.mp3"}) {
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

}  // namespace
}  // namespace kelvaron::app
