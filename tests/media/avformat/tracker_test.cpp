// Tracker modules measure the length of their song, as libavformat states it
// through libopenmpt: a few kilobytes of notes that play for seconds, which
// the module takes without rendering them.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// A ProTracker module ("M.K.", four channels) of one 32-byte sample that
// plays orders (each an index into the patterns, of which there are as many
// as the highest index needs) of 64 rows. Row 0 of pattern 0 strikes the
// sample; speed, when not 0, sets the ticks a row there (6 by default, at
// 125 beats a minute a tick is 20 ms: 7.68 s a pattern).
std::vector<std::uint8_t> Module(const std::vector<std::uint8_t>& orders, int speed) {
    std::vector<std::uint8_t> bytes(20, 0);  // the title
    const char name[] = "tone";
    for (int sample = 0; sample < 31; ++sample) {
        std::vector<std::uint8_t> header(30, 0);
        if (sample == 0) {
            std::copy(name, name + 4, header.begin());
            header[23] = 16;  // length in words
            header[25] = 64;  // volume
        }
        header[29] = 1;  // repeat length: one word (no loop)
        bytes.insert(bytes.end(), header.begin(), header.end());
    }
    bytes.push_back(static_cast<std::uint8_t>(orders.size()));
    bytes.push_back(127);
    std::uint8_t patterns = 0;
    for (std::size_t i = 0; i < 128; ++i) {
        const std::uint8_t order = i < orders.size() ? orders[i] : 0;
        patterns = std::max<std::uint8_t>(patterns, static_cast<std::uint8_t>(order + 1));
        bytes.push_back(order);
    }
    for (const char c : std::string("M.K.")) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    for (std::uint8_t pattern = 0; pattern < patterns; ++pattern) {
        std::vector<std::uint8_t> rows(64 * 4 * 4, 0);
        if (pattern == 0) {
            // Sample 1 at period 428 (C-2), and effect F (set speed).
            rows[0] = 0x01;
            rows[1] = 0xAC;
            rows[2] = speed != 0 ? 0x1F : 0x10;
            rows[3] = static_cast<std::uint8_t>(speed);
        }
        bytes.insert(bytes.end(), rows.begin(), rows.end());
    }
    for (int i = 0; i < 16; ++i) {
        bytes.push_back(i == 0 ? 0 : 64);
        bytes.push_back(i == 0 ? 0 : 0xC0);
    }
    return bytes;
}

class Tracker : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-tracker-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

// The song's length, whatever the few bytes it takes: one pattern at the
// default speed, at speed 3 (half the time a row), two orders of the same
// pattern, and two patterns.
TEST_F(Tracker, MeasuresTheLengthOfItsSong) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> orders;
        int speed;
        std::int64_t ms;
    } rows[] = {
        {"one pattern.mod", {0}, 0, 7680},
        {"speed 3.mod", {0}, 3, 3840},
        {"one pattern twice.mod", {0, 0}, 0, 15360},
        {"two patterns.mod", {0, 1}, 0, 15360},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = dir_ / row.name;
        test_bytes::WriteBytes(path, Module(row.orders, row.speed));
        EXPECT_EQ(ProbeMediaLength(path).Raw(), row.ms * 10);
    }
}

}  // namespace
}  // namespace kelvaron
