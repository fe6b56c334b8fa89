// The media files the readers' tests make at test time with the tools people
// use (ffmpeg through the one fixture script's ff, sox, lame, gst-launch-1.0,
// ...), in a folder of the test suite's own that goes with it. A command that
// fails fails the test: the setup installs every tool.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ffmpeg_fixtures.h"
#include "media/bounds.h"

namespace kelvaron::testing {

// A reader's sample count in milliseconds, as the probe rounds it.
inline std::optional<std::int64_t> Ms(std::optional<SampleCount> samples) {
    if (!samples) {
        return std::nullopt;
    }
    return RoundedMilliseconds(samples->count, samples->rate);
}

class MadeFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvaron-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new std::filesystem::path(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*dir_, ignored);
        delete dir_;
        dir_ = nullptr;
    }

    static std::filesystem::path Folder() { return *dir_; }

    // Runs command through bash with OUT (where it says OUT) replaced by the
    // quoted path of name in the folder, and gives that path.
    static std::filesystem::path Run(const std::string& name, std::string command) {
        const std::filesystem::path path = *dir_ / name;
        if (const auto at = command.find("OUT"); at != std::string::npos) {
            command.replace(at, 3, "'" + path.string() + "'");
        }
        EXPECT_EQ(std::system(BashLine(command).c_str()), 0) << command;
        return path;
    }

    // Writes name with the ffmpeg command line (its output options last).
    static std::filesystem::path Make(const std::string& name, const std::string& arguments) {
        return Run(name, "ff " + arguments + " OUT");
    }

    static inline std::filesystem::path* dir_ = nullptr;
};

}  // namespace kelvaron::testing
