// A table of media files as people have them, for the readers' tests: each
// row is made in a temporary folder by the tools that write such files (sox,
// ffmpeg through the fixtures' ff, flac, gstreamer), joined with cat or cut
// with head, maybe patched, and measured against what plays: the samples
// encoded where the file states them, or what ffmpeg decodes of it.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/made_files.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron::shapes {

// What a row expects: a length in seconds, or a decode of the file by ffmpeg.
inline constexpr double kDecoded = -1;

struct Shape {
    const char* name;
    std::string command;  // bash, run in the folder (with ff defined); writes name
    double seconds;       // or kDecoded
    double tolerance;
    std::function<void(std::vector<std::uint8_t>&)> patch = nullptr;
};

class ShapeTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvaron-shapes-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // What command prints, run by bash in the folder; the test fails when it fails.
    std::string Run(const std::string& command) const {
        const std::string quoted = testing::BashLine("cd '" + dir_.string() + "' && " + command);
        std::string out;
        FILE* pipe = popen(quoted.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << command;
            return out;
        }
        std::array<char, 256> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            out.append(buffer.data(), got);
        }
        EXPECT_EQ(pclose(pipe), 0) << command;
        return out;
    }

    // The seconds of the samples ffmpeg decodes from name, at its own rate.
    double Decoded(const std::string& name) const {
        const std::string quoted = "'" + name + "'";
        const double rate = std::stod(
            Run("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + quoted));
        const double bytes =
            std::stod(Run("ffmpeg -v quiet -nostdin -i " + quoted + " -f s16le -ac 1 - | wc -c"));
        return bytes / 2 / rate;
    }

    void Measure(const std::vector<Shape>& shapes) const {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.name);
            Run(shape.command);
            const std::filesystem::path path = dir_ / shape.name;
            if (shape.patch) {
                std::vector<std::uint8_t> bytes = test_bytes::ReadBytes(path);
                shape.patch(bytes);
                test_bytes::WriteBytes(path, bytes);
            }
            const double plays = shape.seconds == kDecoded ? Decoded(shape.name) : shape.seconds;
            EXPECT_NEAR(ProbeMediaLength(path).ToDouble(), plays, shape.tolerance + 0.0005);
        }
    }

    std::filesystem::path dir_;
};

}  // namespace kelvaron::shapes
