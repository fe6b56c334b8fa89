// The folder of MPEG audio files made at test time (made_files.h) with
// commands run inside it, and the seconds ffmpeg's decoder outputs for one
// of them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "media/formats/made_files.h"

namespace kelvaron::mpeg_test {

class Folder : public testing::MadeFiles {
protected:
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

private:
    // The shell line that runs command in the folder, through bash.
    static std::string Line(const std::string& command) {
        return testing::BashLine("set -eo pipefail; cd '" + dir_->string() + "'; " + command);
    }
};

}  // namespace kelvaron::mpeg_test
