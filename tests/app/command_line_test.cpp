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
