// A folder of MPEG audio files made at test time by the tools people use
// (lame, twolame, sox, ffmpeg through the one fixture script's ff), and the
// seconds ffmpeg's decoder outputs for one of them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace kelvaron::mpeg_test {

class Folder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvaron-mpeg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new std::filesystem::path(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*dir_, ignored);
        delete dir_;
    }

    // command, a line of bash, run in the folder with ff (ffmpeg, quiet) at
    // hand; the test fails when it fails (the setup installs every tool).
    static void Run(const std::string& command) {
        ASSERT_EQ(std::system(Line(command).c_str()), 0) << command;
    }

    // Writes name with ffmpeg's arguments and gives its path.
    static std::filesystem::path Make(const std::string& name, const std::string& arguments) {
        Run("ff " + arguments + " '" + name + "'");
        return *dir_ / name;
    }

    // The first line command prints, run as Run runs it.
    static std::string Output(const std::string& command) {
        FILE* pipe = popen(Line(command).c_str(), "r");
        std::string out;
        if (pipe == nullptr) {
            return out;
        }
        char buffer[256];
        if (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out = buffer;
        }
        pclose(pipe);
        return out;
    }

    // The seconds ffmpeg's decoder outputs for name: its samples of one
    // channel over its rate.
    static double Decoded(const std::string& name) {
        const double samples = std::stod(Output("ffmpeg -v error -nostdin -i '" + name +
                                                "' -f s16le -ac 1 - | wc -c")) /
                               2;
        const double rate = std::stod(
            Output("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 '" + name + "'"));
        return samples / rate;
    }

    static std::filesystem::path* dir_;

private:
    // The shell line that runs command in the folder, through bash.
    static std::string Line(const std::string& command) {
        const std::string script = "set -eo pipefail; . '" KELVARON_FFMPEG_FIXTURES "'; cd '" +
                                   dir_->string() + "'; " + command;
        std::string quoted = "'";
        for (const char c : script) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return "bash -c " + quoted + "'";
    }
};

inline std::filesystem::path* Folder::dir_ = nullptr;

}  // namespace kelvaron::mpeg_test
